/*
 * Holds one factory for the whole process and makes each row's buttons through it.
 */
#include "room/screen/MemberRowActions.h"

namespace {
// Built on first use, so it exists however early setFactory is called.
MemberRowActions::Factory &installed()
{
    static MemberRowActions::Factory factory;
    return factory;
}
} // namespace

// Replaces any earlier factory; lists already made keep their buttons.
void MemberRowActions::setFactory(Factory factory)
{
    installed() = std::move(factory);
}

QList<MemberRowActions::Button> MemberRowActions::create(RoomSession &session,
                                                         NoticeReporter &notices, QObject *screen,
                                                         const Json &member, Group group)
{
    // The host's row never carries actions.
    if (group == Group::Host || !installed())
        return {};
    return installed()(session, notices, screen, member, group);
}

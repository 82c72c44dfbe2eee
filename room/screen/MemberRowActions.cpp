#include "room/screen/MemberRowActions.h"

namespace {
MemberRowActions::Factory &installed()
{
    static MemberRowActions::Factory factory;
    return factory;
}
} // namespace

void MemberRowActions::setFactory(Factory factory)
{
    installed() = std::move(factory);
}

QWidget *MemberRowActions::create(RoomSession &session, NoticeReporter &notices, const Json &member,
                                  Group group, QWidget *parent)
{
    // The host's row never carries actions.
    if (group == Group::Host || !installed())
        return nullptr;
    return installed()(session, notices, member, group, parent);
}

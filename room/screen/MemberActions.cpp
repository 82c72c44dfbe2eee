/*
 * Decides which role changes the user may make on a member's row, offers them as icon buttons and
 * carries them out on the server. actionsFor() gives the actions for a group and the user's own
 * role; both the row widget built here and the factory set by installInMembersPanel() take their
 * buttons from it. A click ends in run(), which marks the member busy, sends the request, hands
 * the reply to the session as the new member list and shows a failure. Session and notice owner
 * are held in guarded pointers, since either may go while the request is under way.
 */
#include "room/screen/MemberActions.h"

#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/Locale.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/Icons.h"
#include "app/widgets/NoticeReporter.h"
#include "app/widgets/Page.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/MemberRowActions.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
constexpr int busySize = 20;
constexpr int iconGap = 10;

QString iconName(MemberActions::Action action)
{
    switch (action) {
    case MemberActions::Action::PromoteToCoHost:
        return u"gavel"_s;
    case MemberActions::Action::PromoteToSpeaker:
        return u"mic"_s;
    case MemberActions::Action::DemoteCoHost:
    case MemberActions::Action::DemoteSpeaker:
        return u"person_off"_s;
    }
    return {};
}

// Picks the API call for an action. DemoteSpeaker leaves the switch and reaches the last return,
// so a newly added action without its own case would also be sent as disallowMember.
QCoro::Task<Json> request(MemberActions::Action action, ServerAddress sfu, qint64 meetingId,
                          QString memberId)
{
    switch (action) {
    case MemberActions::Action::PromoteToCoHost:
        return Api::assignCoHost(sfu, meetingId, memberId);
    case MemberActions::Action::PromoteToSpeaker:
        return Api::allowMember(sfu, meetingId, memberId);
    case MemberActions::Action::DemoteCoHost:
        return Api::revokeCoHost(sfu, meetingId, memberId);
    case MemberActions::Action::DemoteSpeaker:
        break;
    }
    return Api::disallowMember(sfu, meetingId, memberId);
}

// The screen whose notices a row's failures go to: the page it is on (the
// session may outlive it), else its window.
QObject *noticesOwner(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w))
            return page;
    }
    return widget->window();
}

// The roster step of a reply, started without waiting: its failures (a
// reply without a member list) leave the roster as it was and are not shown.
QCoro::Task<> applyQuietly(QPointer<RoomSession> session, Json reply)
{
    try {
        if (session)
            co_await session->applyMemberList(std::move(reply));
    } catch (const std::exception &) {
    }
}
} // namespace

// The host can act on all groups but the host's own, a co-host only on speakers and audience, and
// only to move members between those two. A co-host looking at an audience row thus gets
// PromoteToSpeaker alone. Any other role, the empty one included, gets nothing.
QList<MemberActions::Action> MemberActions::actionsFor(Group group, const QString &selfRole)
{
    const bool host = selfRole == u"host"_s;
    const bool coHost = selfRole == u"co-host"_s;
    switch (group) {
    case Group::Host:
        return {};
    case Group::CoHosts:
        return host ? QList<Action>{Action::DemoteCoHost} : QList<Action>{};
    case Group::Speakers:
        if (host)
            return {Action::PromoteToCoHost, Action::DemoteSpeaker};
        return coHost ? QList<Action>{Action::DemoteSpeaker} : QList<Action>{};
    case Group::Audience:
        if (host)
            return {Action::PromoteToCoHost, Action::PromoteToSpeaker};
        return coHost ? QList<Action>{Action::PromoteToSpeaker} : QList<Action>{};
    }
    return {};
}

QString MemberActions::tooltip(Action action, bool chinese)
{
    switch (action) {
    case Action::PromoteToCoHost:
        return pickText(chinese, u"Promoted to co-host"_s, u"提升为联席主持人"_s);
    case Action::PromoteToSpeaker:
        return pickText(chinese, u"Promoted to speaker"_s, u"提升为发言人"_s);
    case Action::DemoteCoHost:
    case Action::DemoteSpeaker:
        break;
    }
    return pickText(chinese, u"Demoted to audience"_s, u"降为听众"_s);
}

// Builds the row's controls once from the given member and role; nothing here updates them later,
// so a change needs a new widget.
MemberActions::MemberActions(RoomSession &session, NoticeSink *notices, Group group,
                             const Json &member, const QString &selfRole, const QIcon &roleIcon,
                             QWidget *parent)
    : QWidget(parent), m_busy(jsonBool(member, "ing"))
{
    setObjectName(u"memberActions"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The member's "ing" field marks a running request. Returning here leaves m_buttons empty, so
    // no second request can be started from this row meanwhile.
    if (m_busy) {
        // The buttons and the icon give way to the busy mark.
        auto *indicator = new BusyIndicator(busySize, this);
        indicator->setObjectName(u"memberBusy"_s);
        row->addWidget(indicator);
        return;
    }
    const QString memberId = jsonString(member, "MemberID");
    const bool chinese = session.isChinese();
    const QList<Action> actions = actionsFor(group, selfRole);
    for (Action action : actions) {
        auto *button = new QToolButton(this);
        button->setObjectName(u"memberAction"_s);
        button->setIcon(Icons::get(iconName(action)));
        button->setToolTip(tooltip(action, chinese));
        button->setAccessibleName(button->toolTip());
        button->setAutoRaise(true);
        button->setIconSize(QSize(busySize, busySize));
        button->setFocusPolicy(Qt::StrongFocus);
        QPointer<RoomSession> guard = &session;
        // Looked up by walking the parents now, at construction, so the parent passed in must
        // already be on its page for the page to be found.
        QPointer<QObject> owner = noticesOwner(this);
        // Queued: the first step redraws the members panel, which replaces
        // this row (and the button still inside its click) with a new one.
        connect(
            button, &QToolButton::clicked, &session,
            [guard, notices, owner, action, memberId] {
                launch(run(guard, notices, owner, action, memberId), owner, notices);
            },
            Qt::QueuedConnection);
        row->addWidget(button);
        m_buttons.append(button);
    }
    if (!roleIcon.isNull()) {
        // A co-host row's demote button stands right before the icon.
        if (group == Group::Speakers || group == Group::Audience)
            row->addSpacing(iconGap);
        auto *icon = new QLabel(this);
        icon->setObjectName(u"memberRoleIcon"_s);
        icon->setPixmap(roleIcon.pixmap(busySize, busySize));
        row->addWidget(icon);
    }
}

// Each co_await may resume after the room has been left, so the session is tested again before
// every later use.
QCoro::Task<> MemberActions::run(QPointer<RoomSession> session, NoticeSink *notices,
                                 QPointer<QObject> noticesOwner, Action action, QString memberId)
{
    if (!session)
        co_return;
    // Set before the first wait, so the row shows as busy for the whole request.
    session->setMemberBusy(memberId, true);
    // Address and meeting ID are copied out up front, so the request does not depend on the
    // session staying alive.
    const ServerAddress sfu = session->sfuAddress();
    const qint64 meetingId = jsonInt(session->meeting(), "ID");
    // co_await is not allowed inside a catch handler, so the error is kept as text here and shown
    // after the try block.
    std::optional<QString> failure;
    try {
        Json reply = co_await request(action, sfu, meetingId, memberId);
        if (session)
            launch(applyQuietly(session, std::move(reply)), session, "applying the member list");
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!session)
        co_return;
    // After a success the member's map was replaced and is not marked;
    // after a failure the row's buttons return.
    session->setMemberBusy(memberId, false);
    // notices is a plain pointer that cannot tell whether its target still exists; the guarded
    // owner is tested in its place, so the owner must not outlive the notices.
    if (failure && notices && noticesOwner)
        co_await notices->showError(*failure);
}

// Registers a factory that returns button descriptions instead of widgets: icon, tooltip and a
// function that starts run(). It has to be called before the members panel builds the rows that
// should have these buttons.
void MemberActions::installInMembersPanel()
{
    MemberRowActions::setFactory([](RoomSession &session, NoticeReporter &notices, QObject *screen,
                                    const Json &member, MemberRowActions::Group rowGroup) {
        QList<MemberRowActions::Button> buttons;
        Group group = Group::Host;
        // Translates the panel's group type into this class's own. A host row ends here with no
        // buttons, so the initial value of group is never used for a lookup.
        switch (rowGroup) {
        case MemberRowActions::Group::Host:
            return buttons;
        case MemberRowActions::Group::CoHosts:
            group = Group::CoHosts;
            break;
        case MemberRowActions::Group::Speakers:
            group = Group::Speakers;
            break;
        case MemberRowActions::Group::Audience:
            group = Group::Audience;
            break;
        }
        // An unknown role becomes an empty string, for which actionsFor() returns no actions.
        const QString role = session.selfRole().value_or(QString());
        const QString memberId = jsonString(member, "MemberID");
        const QPointer<RoomSession> guard = &session;
        const QPointer<QObject> owner = screen;
        NoticeSink *sink = &notices;
        for (Action action : actionsFor(group, role)) {
            // One icon per action for every row: it takes the palette's
            // colour when drawn, so it follows a theme switch.
            static QHash<Action, QIcon> icons;
            auto icon = icons.find(action);
            if (icon == icons.end())
                icon = icons.insert(action, Icons::get(iconName(action)));
            buttons.append({*icon, tooltip(action, session.isChinese()),
                            [guard, sink, owner, action, memberId] {
                                launch(run(guard, sink, owner, action, memberId), owner, sink);
                            }});
        }
        return buttons;
    });
}

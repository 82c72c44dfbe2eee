#pragma once

#include "app/base/Json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class NoticeSink;
class QToolButton;
class RoomSession;

// The host actions of one member row: the buttons that the local role may
// use on the row's group, in their fixed order, then the row's role icon.
// While an action on the member runs (its "ing" mark), a busy indicator
// stands in their place. The widget is rebuilt with its row; the request
// itself belongs to the session, not to the widget.
class MemberActions : public QWidget
{
    Q_OBJECT
public:
    enum class Group
    {
        Host,
        CoHosts,
        Speakers,
        Audience
    };
    enum class Action
    {
        PromoteToCoHost,
        PromoteToSpeaker,
        DemoteCoHost,
        DemoteSpeaker
    };

    // selfRole: "host", "co-host" or "" (see RoomSession::selfRole). roleIcon
    // may be null (a row without an icon).
    MemberActions(RoomSession &session, NoticeSink *notices, Group group, const Json &member,
                  const QString &selfRole, const QIcon &roleIcon, QWidget *parent = nullptr);

    // The actions a role may take on a group, in the order they stand.
    static QList<Action> actionsFor(Group group, const QString &selfRole);
    static QString tooltip(Action action, bool chinese);

    QList<QToolButton *> buttons() const { return m_buttons; }
    bool busy() const { return m_busy; }

    // One press: marks the member busy, sends the request to the SFU, hands
    // the reply to the roster without waiting for it, shows a failure, and
    // always clears the mark. Runs on its own; the widget may go meanwhile.
    // A failure is shown only while noticesOwner (what owns notices) lives.
    static QCoro::Task<> run(QPointer<RoomSession> session, NoticeSink *notices,
                             QPointer<QObject> noticesOwner, Action action, QString memberId);

    // Makes the members panel's rows carry these actions.
    static void installInMembersPanel();

private:
    QList<QToolButton *> m_buttons;
    bool m_busy;
};

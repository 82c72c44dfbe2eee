#pragma once

#include "room/screen/MemberRowActions.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class NoticeReporter;
class QHBoxLayout;
class QLabel;
class RoomSession;

// One member's row in the members panel: the name, then the host actions
// (or the busy mark while an action on the member runs), then the role
// icon. A row stays for as long as its member stays in its group and is
// updated in place: the name label changes its text, and the part after it
// is built again only when the busy mark or the local role changed.
class MemberRow : public QWidget
{
    Q_OBJECT
public:
    using Group = MemberRowActions::Group;

    // roleIcon: the group's icon, drawn in the current theme.
    MemberRow(RoomSession &session, NoticeReporter &notices, Group group, const QPixmap &roleIcon,
              QWidget *parent);

    // Shows member as the local participant with selfRole sees it. Returns
    // whether the part after the name was built anew.
    bool apply(const Json &member, const QString &selfRole);

    Group group() const { return m_group; }

    // Takes a widget out of the panel at once (hidden, unparented) and
    // deletes it later: it may still be inside one of its own events.
    static void discard(QWidget *widget);

private:
    void rebuildTail(const Json &member, bool busy);

    RoomSession &m_session;
    NoticeReporter &m_notices;
    Group m_group;
    QPixmap m_roleIcon;
    QHBoxLayout *m_layout;
    QLabel *m_name;
    bool m_built = false;
    bool m_busy = false;
    QString m_selfRole;
};

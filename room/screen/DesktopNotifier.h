#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class RoomSession;

// Desktop notifications for a room whose window is in the background: a
// chat line and a joining participant are sent to the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
// Nothing is sent while the room's window is the active one; without a
// notification service nothing happens at all.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // room: a widget of the room screen; its window decides "active".
    DesktopNotifier(RoomSession &session, QWidget *room);

    // Sends one notification unless the room's window is active.
    void notify(const QString &summary, const QString &body);

private:
    QPointer<QWidget> m_room;
    bool m_chinese;
};

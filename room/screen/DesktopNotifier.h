#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class RoomSession;

// Desktop notifications for a room whose window is in the background: a
// chat line and a joining participant are sent to the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
// Nothing is sent while the room's window is the active one; without a
// notification service nothing happens at all. A service that reads markup
// in bodies (it says "body-markup" among its capabilities) gets the text
// escaped: a chat line's tags and links are shown, never followed.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // room: a widget of the room screen; its window decides "active".
    DesktopNotifier(RoomSession &session, QWidget *room);

    // Sends one notification unless the room's window is active.
    void notify(const QString &summary, const QString &body);

private:
    void askCapabilities();

    QPointer<QWidget> m_room;
    bool m_chinese;
    // Until the service has said, its bodies are taken as markup.
    bool m_bodyMarkup = true;
};

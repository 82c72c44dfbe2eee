#pragma once

#include "room/screen/SidePanel.h"

#include <QList>
#include <QPointer>

class ChatEntry;
class ChatInput;
class ChatList;
class NoticeSink;
class QPropertyAnimation;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class RoomSession;

// The room's chat: a side panel that slides in over the right edge of the
// room screen. It shows the session's chat lines, keeps their times current,
// and sends what is typed. It is open while the session says so; opening
// and closing go through the session, which keeps the unread count and the
// notices while it is closed.
class ChatPanel : public SidePanel
{
    Q_OBJECT
public:
    ChatPanel(RoomSession &session, NoticeSink *notices, QWidget *screen);

    void open();
    void close();

    // The send of the Send button and of Enter. Errors go to the error dialog.
    void send();

    ChatInput *input() const { return m_input; }
    QToolButton *sendButton() const { return m_sendButton; }
    QScrollArea *list() const { return m_scroll; }
    const QList<ChatEntry *> &entries() const;
    // The scroll to the end that the session asks for (300 ms, ease-out).
    QPropertyAnimation *scrollAnimation() const { return m_scrollAnimation; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the session: new lines, and open or closed.
    void refresh();
    void scrollToEnd();
    void refreshTimes();
    void fitListToViewport();

    QPointer<RoomSession> m_session;
    NoticeSink *m_notices;
    bool m_chinese;
    QScrollArea *m_scroll;
    ChatList *m_list;
    ChatInput *m_input;
    QToolButton *m_sendButton;
    QPropertyAnimation *m_scrollAnimation;
    QTimer *m_clock;
};

#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class ChatEntry;
class ChatInput;
class NoticeSink;
class QPropertyAnimation;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class RoomSession;

// The room's chat: a side panel that slides in over the right edge of its
// parent (the room screen). It shows the session's chat lines, keeps their
// times current, and sends what is typed. Opening and closing are reported
// to the session, which keeps the unread count and the notices while closed.
class ChatPanel : public QWidget
{
    Q_OBJECT
public:
    ChatPanel(RoomSession &session, NoticeSink *notices, QWidget *parent);

    void open();
    void close();
    bool isOpen() const { return m_open; }

    // The send of the Send button and of Enter. Errors go to the error dialog.
    void send();

    ChatInput *input() const { return m_input; }
    QToolButton *sendButton() const { return m_sendButton; }
    QScrollArea *list() const { return m_scroll; }
    const QList<ChatEntry *> &entries() const { return m_entries; }
    // The scroll to the end that the session asks for (300 ms, ease-out).
    QPropertyAnimation *scrollAnimation() const { return m_scrollAnimation; }

    static constexpr int panelWidth = 360;

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void appendNewEntries();
    void scrollToEnd();
    void placeInParent();
    QRect openGeometry() const;
    QRect closedGeometry() const;
    void refreshTimes();

    QPointer<RoomSession> m_session;
    NoticeSink *m_notices;
    bool m_chinese;
    bool m_open = false;
    QScrollArea *m_scroll;
    QVBoxLayout *m_entriesLayout;
    QList<ChatEntry *> m_entries;
    ChatInput *m_input;
    QToolButton *m_sendButton;
    QToolButton *m_closeButton;
    QPropertyAnimation *m_slide;
    QPropertyAnimation *m_scrollAnimation;
    QTimer *m_clock;
};

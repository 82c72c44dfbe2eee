#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class BusyIndicator;
class IconButton;
class NoticeReporter;
class QFrame;
class QHBoxLayout;
class RoomSession;

// The in-meeting controls of the top bar, in their order: Audio, Video,
// Screen share, a divider, Sync screen for everyone, Raise hand, Hide small
// screen, Chat, a divider, Leave. A control the local role cannot use is
// absent; a busy one gives way to a small progress indicator. Every guarded
// control does nothing until the room is ready (connected, local capture
// present).
class RoomControls : public QWidget
{
    Q_OBJECT
public:
    RoomControls(RoomSession &session, NoticeReporter &notices, QWidget *parent = nullptr);

    // Shows, hides and re-iconises the controls from the session.
    void refresh();

    // The handlers, also reached by the keyboard shortcuts.
    void toggleAudio();
    QCoro::Task<> toggleVideo();
    QCoro::Task<> toggleScreenShare();
    QCoro::Task<> syncScreen();
    QCoro::Task<> raiseHand();
    void toggleSmallScreens();
    void openChat();

    IconButton *audioButton() const { return m_audio; }
    IconButton *videoButton() const { return m_video; }
    IconButton *screenShareButton() const { return m_screenShare; }
    IconButton *raiseHandButton() const { return m_raiseHand; }
    IconButton *chatButton() const { return m_chat; }
    IconButton *leaveButton() const { return m_leave; }
    // The controls in their order (for the Tab order and tests).
    QList<QWidget *> orderedControls() const;

Q_SIGNALS:
    void chatRequested();
    void leaveRequested();

private:
    bool ready() const;
    // One switch of the video source, shared by Video and Screen share.
    QCoro::Task<> switchVideo(bool newCamera, bool newScreenSharing, bool switchToScreen);
    IconButton *addButton(const char *name, const char *icon, const QString &english,
                          const QString &chinese);
    BusyIndicator *addBusy(const char *name);
    QFrame *addDivider();

    QPointer<RoomSession> m_session;
    NoticeReporter &m_notices;
    QHBoxLayout *m_layout;
    IconButton *m_audio;
    IconButton *m_video;
    BusyIndicator *m_videoBusy;
    IconButton *m_screenShare;
    QFrame *m_firstDivider;
    IconButton *m_syncScreen;
    BusyIndicator *m_syncBusy;
    IconButton *m_raiseHand;
    BusyIndicator *m_raiseBusy;
    IconButton *m_hideSmall;
    IconButton *m_chat;
    QFrame *m_secondDivider;
    IconButton *m_leave;
};

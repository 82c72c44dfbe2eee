/*
 * Builds the room's row of control buttons and turns presses into session changes, server calls or
 * signals. The state lives in the session, and refresh() copies it onto the buttons. The tasks
 * that call the server share one pattern: check that the action is allowed, set a busy flag in the
 * session, await the call, clear the flag and only then show a failure. The session or this widget
 * may go away during an await, so the tasks work on guarded pointers copied before it.
 */
#include "room/screen/RoomControls.h"

#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/Locale.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/NoticeReporter.h"
#include "room/engine/session/RoomSession.h"

#include <QFrame>
#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int busySide = 20;

bool isHostOrCoHost(const RoomSession &session)
{
    // Without a role yet the user counts as neither, so the managing controls stay hidden.
    const QString role = session.selfRole().value_or(QString());
    return role == u"host"_s || role == u"co-host"_s;
}
} // namespace

RoomControls::RoomControls(RoomSession &session, NoticeReporter &notices, QWidget *parent)
    : QWidget(parent), m_session(&session), m_notices(notices), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("roomControls"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);

    // The layout is filled in the order of these calls. Each busy indicator is added after the
    // button it stands in for, so it shows up in that button's place.
    m_audio = addButton("audioControl", "mic", u"Audio"_s, u"音频"_s);
    m_video = addButton("videoControl", "videocam_off", u"Video"_s, u"视频"_s);
    m_videoBusy = addBusy("videoBusy");
    m_screenShare =
        addButton("screenShareControl", "screen_share", u"Screen share"_s, u"分享屏幕"_s);
    m_firstDivider = addDivider();
    m_syncScreen = addButton("syncScreenControl", "sync", u"Sync screen for everyone"_s,
                             u"同步大屏给所有人"_s);
    m_syncBusy = addBusy("syncScreenBusy");
    m_raiseHand = addButton("raiseHandControl", "hand", u"Raise hand"_s, u"举手"_s);
    m_raiseBusy = addBusy("raiseHandBusy");
    m_hideSmall = addButton("hideSmallControl", "hide", u"Hide small screen"_s, u"隐藏小画面"_s);
    m_chat = addButton("chatControl", "chat", u"Chat"_s, u"聊天"_s);
    // Open at any time, also while connecting: a choice made then is what
    // the call starts with.
    m_devices = addButton("devicesControl", "headphones", u"Devices"_s, u"设备"_s);
    m_secondDivider = addDivider();
    m_leave = addButton("leaveControl", "call_end", u"Leave"_s, u"退出"_s);
    // Toggles: a screen reader hears on or off, not only the icon's change.
    // The session's state is the truth; refresh() sets the check from it.
    m_audio->setCheckable(true);
    m_hideSmall->setCheckable(true);

    // Each press starts one task; its failures are shown inside it.
    connect(m_audio, &IconButton::clicked, this, [this] {
        toggleAudio();
        // A checkable button flips its own check when pressed. This sets it back to the session's
        // state, which matters when toggleAudio() has refused.
        refresh();
    });
    connect(m_video, &IconButton::clicked, this,
            [this] { launch(toggleVideo(), this, &m_notices); });
    connect(m_screenShare, &IconButton::clicked, this,
            [this] { launch(toggleScreenShare(), this, &m_notices); });
    connect(m_syncScreen, &IconButton::clicked, this,
            [this] { launch(syncScreen(), this, &m_notices); });
    connect(m_raiseHand, &IconButton::clicked, this,
            [this] { launch(raiseHand(), this, &m_notices); });
    connect(m_hideSmall, &IconButton::clicked, this, [this] {
        toggleSmallScreens();
        refresh();
    });
    connect(m_chat, &IconButton::clicked, this, [this] { openChat(); });
    connect(m_devices, &IconButton::clicked, this, &RoomControls::devicesRequested);
    connect(m_leave, &IconButton::clicked, this, &RoomControls::leaveRequested);
    refresh();
}

IconButton *RoomControls::addButton(const char *name, const char *icon, const QString &english,
                                    const QString &chinese)
{
    auto *button = new IconButton(QLatin1String(name), QLatin1String(icon),
                                  pickText(m_session->isChinese(), english, chinese), this);
    m_layout->addWidget(button);
    return button;
}

BusyIndicator *RoomControls::addBusy(const char *name)
{
    auto *busy = new BusyIndicator(busySide, this);
    busy->setObjectName(QLatin1String(name));
    busy->hide();
    m_layout->addWidget(busy);
    return busy;
}

QFrame *RoomControls::addDivider()
{
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("controlDivider"));
    divider->setFixedSize(1, 20);
    divider->setStyleSheet(QStringLiteral("background: #9E9E9E;"));
    m_layout->addSpacing(4);
    m_layout->addWidget(divider);
    m_layout->addSpacing(4);
    return divider;
}

// The nine buttons in screen order, hidden ones included; busy indicators and dividers are left
// out.
QList<QWidget *> RoomControls::orderedControls() const
{
    return {m_audio,     m_video, m_screenShare, m_syncScreen, m_raiseHand,
            m_hideSmall, m_chat,  m_devices,     m_leave};
}

void RoomControls::refresh()
{
    if (!m_session)
        return;
    const RoomSession &s = *m_session;
    const bool managing = isHostOrCoHost(s);

    m_audio->setVisible(!s.hostedSfu());
    m_audio->setIconName(s.microphoneOn() ? u"mic"_s : u"mic_off"_s);
    m_audio->setChecked(s.microphoneOn());

    // The video and screen share buttons both give way to one indicator, because both actions run
    // through switchVideo().
    m_video->setVisible(managing && !s.switchingMedia());
    m_videoBusy->setVisible(managing && s.switchingMedia());
    m_video->setIconName(s.cameraOn() ? u"videocam"_s : u"videocam_off"_s);
    m_screenShare->setVisible(managing && !s.switchingMedia());
    m_screenShare->setIconName(s.screenSharing() ? u"stop_screen_share"_s : u"screen_share"_s);

    m_syncScreen->setVisible(managing && !s.syncScreenBusy());
    m_syncBusy->setVisible(managing && s.syncScreenBusy());
    // Hosts and co-hosts get the sync control and everyone else this one, so of these two buttons
    // and their two indicators exactly one is shown.
    m_raiseHand->setVisible(!managing && !s.raiseHandBusy());
    m_raiseBusy->setVisible(!managing && s.raiseHandBusy());
    m_hideSmall->setVisible(!s.smallRenderers().isEmpty());
    m_hideSmall->setChecked(s.hideSmallScreens());
    m_chat->setBadge(s.unreadCount());
}

// The common gate for actions that need a running call. Devices and Leave do not ask it, so they
// also work while connecting.
bool RoomControls::ready() const
{
    return m_session && !m_session->connecting() && m_session->localStream();
}

void RoomControls::toggleAudio()
{
    if (!ready() || m_session->hostedSfu())
        return;
    const bool on = !m_session->microphoneOn();
    // Only turning the microphone on asks for a device; turning it off must work without one. The
    // message is launched as a task of its own, since this method cannot await it.
    if (on && !m_session->useLocalDevice(TrackKind::Audio)) {
        launch(m_notices.showError(
                   pickText(m_session->isChinese(),
                            u"No microphone found. Connect a microphone to turn on your audio."_s,
                            u"未找到麦克风。请连接麦克风后再打开音频。"_s)),
               this, &m_notices);
        return;
    }
    m_session->setLocalAudioEnabled(on);
    m_session->setMicrophoneOn(on);
}

QCoro::Task<> RoomControls::toggleVideo()
{
    // The role and the busy flag are checked again although refresh() hides the button, because
    // the session may have changed since the last refresh. The switchingMedia() check also keeps a
    // camera switch and a screen share switch from overlapping.
    if (!ready() || !isHostOrCoHost(*m_session) || m_session->switchingMedia())
        co_return;
    const bool newCamera = !m_session->cameraOn();
    if (newCamera && !m_session->useLocalDevice(TrackKind::Video)) {
        // Nothing changes: no capture switch, no server call.
        co_await m_notices.showError(pickText(
            m_session->isChinese(), u"No camera found. Connect a camera to turn on your video."_s,
            u"未找到摄像头。请连接摄像头后再打开视频。"_s));
        co_return;
    }
    // Camera and screen share exclude each other. While sharing with the camera off, a press asks
    // for camera on and sharing off; turning the camera off leaves the sharing state as it is.
    const bool newScreenSharing = newCamera ? false : m_session->screenSharing();
    co_await switchVideo(newCamera, newScreenSharing, false);
}

QCoro::Task<> RoomControls::toggleScreenShare()
{
    if (!ready() || !isHostOrCoHost(*m_session) || m_session->switchingMedia())
        co_return;
    const bool newScreenSharing = !m_session->screenSharing();
    // The mirror of toggleVideo(): starting to share turns the camera off, and stopping keeps the
    // camera state the session has.
    const bool newCamera = newScreenSharing ? false : m_session->cameraOn();
    co_await switchVideo(newCamera, newScreenSharing, true);
}

// Switches the capture, tells the server if needed, then records the new state. The camera and
// sharing flags are written last, so that a failure on the way leaves them as they were. The
// callers have checked that the session exists and that no other switch is running.
QCoro::Task<> RoomControls::switchVideo(bool newCamera, bool newScreenSharing, bool fromScreenShare)
{
    // These locals live in the coroutine's frame and stay usable when this widget is destroyed
    // during an await; the members do not. The reporter is used later only if the widget is still
    // there.
    QPointer<RoomSession> session = m_session;
    QPointer<RoomControls> self = this;
    NoticeReporter &notices = m_notices;
    session->setSwitchingMedia(true);
    const bool oldDisabled = !session->cameraOn() && !session->screenSharing();
    const bool newDisabled = !newCamera && !newScreenSharing;
    std::optional<QString> failure;
    try {
        // Ending a share switches the capture too, back to the mode the camera branch below uses.
        // Turning the camera off takes neither branch: the capture stays and only the local video
        // is disabled further down.
        if (fromScreenShare) {
            const bool cancelled =
                co_await session->switchCapture(newScreenSharing ? u"environment"_s : u"user"_s);
            if (cancelled || !session) {
                // A closed picker changes nothing.
                if (session)
                    session->setSwitchingMedia(false);
                co_return;
            }
        } else if (newCamera) {
            co_await session->switchCapture(u"user"_s);
        }
        if (!session)
            co_return;
        // The server hears only of video as a whole going on or off. From camera to screen share
        // both values are false and no call is made; from nothing to camera they go from true to
        // false, so the call is made and the member list in its reply applied.
        if (newDisabled != oldDisabled) {
            const qint64 meetingId = jsonInt(session->meeting(), "ID");
            const Json reply =
                co_await Api::updateVideoDisabled(session->sfuAddress(), meetingId, newDisabled);
            if (!session)
                co_return;
            co_await session->applyMemberList(reply);
            if (!session)
                co_return;
        }
        session->setCameraOn(newCamera);
        session->setScreenSharing(newScreenSharing);
        session->setLocalVideoEnabled(!newDisabled);
    } catch (const std::exception &error) {
        // Kept for later, because C++ does not allow co_await inside a catch block.
        failure = errorText(error);
    }
    if (!session)
        co_return;
    // Reached after success and failure alike, and before the message is awaited, so the controls
    // are not held back while it is shown.
    session->setSwitchingMedia(false);
    if (failure && self)
        co_await notices.showError(*failure);
}

QCoro::Task<> RoomControls::syncScreen()
{
    if (!ready() || !isHostOrCoHost(*m_session) || m_session->syncScreenBusy())
        co_return;
    QPointer<RoomSession> session = m_session;
    QPointer<RoomControls> self = this;
    NoticeReporter &notices = m_notices;
    // Set before the first await, so that a second press meanwhile finds the flag and returns
    // above.
    session->setSyncScreenBusy(true);
    // The local stream is keyed "" here, but the others know it by its MemberID.
    const QString key = session->bigScreenKey();
    const QString memberId = key.isEmpty() ? session->selfMemberId() : key;
    std::optional<QString> failure;
    try {
        co_await Api::syncScreen(session->sfuAddress(), jsonInt(session->meeting(), "ID"),
                                 memberId);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!session)
        co_return;
    session->setSyncScreenBusy(false);
    if (failure && self)
        co_await notices.showError(*failure);
}

QCoro::Task<> RoomControls::raiseHand()
{
    // The role check is the reverse of the one in syncScreen(): a host or co-host has no hand to
    // raise.
    if (!ready() || isHostOrCoHost(*m_session) || m_session->raiseHandBusy())
        co_return;
    QPointer<RoomSession> session = m_session;
    QPointer<RoomControls> self = this;
    NoticeReporter &notices = m_notices;
    session->setRaiseHandBusy(true);
    std::optional<QString> failure;
    try {
        // The session can go away during this await or the next one, so it is tested before the
        // reply is handled and again after the try block.
        const QString reply =
            co_await Api::raiseHand(session->sfuAddress(), jsonInt(session->meeting(), "ID"));
        // The reply is a signal, handled as if it had come on the channel;
        // one that cannot be handled fails this control, not the room.
        if (session)
            co_await session->handleSignal(reply);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!session)
        co_return;
    // A failed call and a reply that could not be handled both come through here, so the control
    // can be used again after either.
    session->setRaiseHandBusy(false);
    if (failure && self)
        co_await notices.showError(*failure);
}

void RoomControls::toggleSmallScreens()
{
    // The setting stays as it was, and the refresh() that follows in the click handler undoes the
    // check the press had flipped.
    if (!ready())
        return;
    m_session->setHideSmallScreens(!m_session->hideSmallScreens());
}

void RoomControls::openChat()
{
    // A press before the call is ready is dropped, not kept for later.
    if (!ready())
        return;
    Q_EMIT chatRequested();
}

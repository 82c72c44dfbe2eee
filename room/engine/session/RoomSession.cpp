/*
 * Runs one visit to a meeting room from start-up to teardown. startRoom() fetches what the
 * connection needs, captures the local media, then opens the signalling channel while PeerLink
 * prepares its offer. Once the reader is attached, each text frame goes through handleFrame() to
 * the peer link, the roster, the layout or the chat. Failures meet in reportRoomError(), which
 * moves m_phase to Closing, shows the first error and asks for the room to be closed.
 * teardownRoom() then shuts things down in a fixed order. The coroutines can outlive the session,
 * so they hold a QPointer to it and test that after a wait before touching members.
 */
#include "room/engine/session/RoomSession.h"

#include "api/ApiClient.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/DisplayName.h"
#include "app/base/Launch.h"
#include "app/base/Locale.h"
#include "app/base/NoticeSink.h"
#include "app/base/SettingsStore.h"
#include "app/base/TextExcerpt.h"
#include "app/base/TimeDisplay.h"
#include "room/engine/session/HostedService.h"
#include "room/engine/session/KeepAwake.h"
#include "room/engine/session/LocalMedia.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/SignalChannel.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QCoro/QCoroSignal>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A notice shows the start of a chat message; the panel has the rest.
constexpr qsizetype chatNoticeLimit = 300;
constexpr auto raisedHandShown = 5s;
constexpr auto chatScrollDelay = 500ms;
// Teardown waits this long for a start-up still under way to notice it.
constexpr auto startWindDown = 15s;

// The error path of the room's own background steps: what escapes one ends
// the room, as a failed start-up or frame does.
auto endsRoom(RoomSession *session)
{
    // Several background steps may fail side by side: reportRoomError() accepts the first report
    // only, so the user sees one error.
    return [session](const std::exception &error) { session->reportRoomError(errorText(error)); };
}

// The error path of a start-up step that runs beside another one.
auto failsStart(RoomSession *session)
{
    // Uses the same "ri:" prefix as the catch in runStartUp(), so a failed offer reads alike
    // whether it was awaited or handed to launch().
    return [session](const std::exception &error) {
        session->reportRoomError(u"ri:"_s + errorText(error));
    };
}
} // namespace

// The member ID is made anew for each session. It goes into the signalling URL, and later frames
// are compared with it to recognise this participant.
RoomSession::RoomSession(Json meeting, Json user, NoticeSink *notices,
                         std::shared_ptr<CaptureSourceFactory> sources, QObject *parent)
    : QObject(parent), m_meeting(std::move(meeting)), m_user(std::move(user)), m_notices(notices),
      m_isChinese(::isChinese()), m_selfMemberId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // GStreamer must be initialised before any other use of it, so this comes before the engine is
    // made.
    WebRtcEngine::initializeGStreamer();
    m_engine = new WebRtcEngine(std::move(sources), this);
    LocalMediaHost &host = *this; // a private base: only we may hand it out
    m_localMedia = std::make_unique<LocalMedia>(m_engine, host);
    // A device problem is told, not fatal: the meeting goes on without it.
    connect(m_engine, &WebRtcEngine::captureDeviceSwitched, this, [this](TrackKind kind) {
        // Another device has taken over, so a silence told for the old one must not suppress the
        // same message for the new one. The "not found" fault stays told.
        forgetDeviceFaults(kind, false);
        showNoticeLater(
            kind == TrackKind::Audio
                ? pickText(m_isChinese,
                           u"Microphone disconnected; now using the default microphone"_s,
                           u"麦克风已断开，已改用默认麦克风"_s)
                : pickText(m_isChinese, u"Camera disconnected; now using the default camera"_s,
                           u"摄像头已断开，已改用默认摄像头"_s));
    });
    connect(m_engine, &WebRtcEngine::captureDeviceFound, this, [this](TrackKind kind) {
        // A device now exists, so "not found" is forgotten as well and can be told again if a
        // later capture lacks one.
        forgetDeviceFaults(kind, true);
        showNoticeLater(kind == TrackKind::Audio
                            ? pickText(m_isChinese, u"Microphone connected"_s, u"麦克风已连接"_s)
                            : pickText(m_isChinese, u"Camera connected"_s, u"摄像头已连接"_s));
    });
    connect(m_engine, &WebRtcEngine::microphoneSilent, this,
            [this] { tellDeviceFault(DeviceFault::SilentMicrophone); });
    connect(m_engine, &WebRtcEngine::cameraSilent, this,
            [this] { tellDeviceFault(DeviceFault::SilentCamera); });
    m_keepAwake = new KeepAwake(this);
}

// Defined here because the unique_ptr to LocalMedia needs the complete type to destroy it.
RoomSession::~RoomSession() = default;

// Out of line: inlined into a test, GCC's -O1 sanitizer build warns that an
// empty std::optional<ServerAddress> "may be used uninitialized".
void RoomSession::setHostedServiceForTesting(std::optional<ServerAddress> sfu, QString stunUrl)
{
    HostedService::setForTesting(std::move(sfu), std::move(stunUrl));
}

// --- Start-up ---------------------------------------------------------------

void RoomSession::startRoom()
{
    // The task is kept so that teardownRoom() can see whether the start-up is still running and
    // wait for it.
    m_startUp = runStartUp();
}

QCoro::Task<> RoomSession::runStartUp()
{
    // The session may be deleted while this coroutine is suspended. Its frame lives on, but `this`
    // would dangle; the QPointer turns null instead.
    QPointer<RoomSession> guard = this;
    // Teardown waits for this signal, so every way out of the start-up
    // (also a step that finds the visit over) sends it.
    const auto finished = qScopeGuard([guard] {
        if (guard)
            Q_EMIT guard->startFinished();
    });
    m_joinPhases.start();
    try {
        // The minutes are the screen's from the first moment: the recorder may
        // open them while the room still connects.
        update([&] {
            // A meeting that names no SFU uses the hosted one. That choice decides the server
            // address, whether a TURN credential is fetched, and whether onPeerConnected() sets
            // the microphone.
            m_minutesInput = jsonString(m_meeting, "Minutes");
            m_hostedSfu = jsonString(m_meeting, "SFU").isEmpty();
        });
        // A desktop without the facility goes on; a failing one ends the start ("ri:").
        co_await m_keepAwake->turnOn();
        // The order matters: abandoned() is a call on the session, so it may run only once guard
        // has shown that the session still exists.
        if (!guard || abandoned())
            co_return;

        const ServerAddress sfu = m_hostedSfu ? HostedService::sfuAddress()
                                              : ServerAddress::parse(jsonString(m_meeting, "SFU"));
        m_sfuHost = sfu.host;
        m_sfuPort = sfu.port;

        if (!m_hostedSfu) {
            // Held in a local first: the member may be written only after the check that the
            // session survived the request.
            const QString credential = co_await Api::getTurnCredential();
            if (!guard || abandoned())
                co_return;
            m_turnCredential = credential;
            m_joinPhases.mark(JoinPhases::Turn);
        }

        VideoRenderer *preview = m_engine->createVideoRenderer();
        co_await preview->initialize();
        // With the session gone, its child engine is gone too, so the preview is left untouched.
        // If the session lives but the visit is over, the preview has no other holder yet and is
        // disposed below.
        if (!guard)
            co_return;
        if (abandoned()) {
            preview->dispose();
            co_return;
        }

        MediaStream *stream = nullptr;
        try {
            stream = co_await m_localMedia->captureAtStart();
        } catch (...) {
            // The layout does not hold the preview yet, so it is released here; the rethrow lets
            // the outer catch report the capture failure with "ri:".
            if (guard)
                preview->dispose();
            throw;
        }
        if (!guard)
            co_return;
        if (abandoned()) {
            // Neither object has reached m_localStream or the layout, so teardown would not find
            // them and this step disposes both.
            stream->dispose();
            preview->dispose();
            co_return;
        }
        // Must be set before connectSignal(), which passes it to the first offer as the source of
        // the local tracks.
        m_localStream = stream;
        tellStandIns(stream);
        m_joinPhases.mark(JoinPhases::Capture);
        preview->setSource(stream);
        // From here the layout holds the preview, and releaseAll() in setPhase() lets it go at the
        // end of the visit.
        update([&] { m_layout.setBigScreenRenderer(preview); });

        co_await connectSignal();
    } catch (const std::exception &error) {
        if (guard)
            reportRoomError(u"ri:"_s + errorText(error));
    }
}

// Opens the channel and prepares the offer at the same time, then sends the offer once both are
// done. Exceptions pass to runStartUp(), which reports them as a failed start.
QCoro::Task<> RoomSession::connectSignal()
{
    QPointer<RoomSession> guard = this;
    const QString token = co_await SettingsStore::instance().readString(SettingsStore::tokenKey);
    if (!guard || abandoned())
        co_return;

    m_signal = new SignalChannel(this);
    // Connected before open(), so no event of the channel is missed. Each frame gets a task of its
    // own, and nothing here makes a frame wait for the previous one to finish.
    connect(m_signal, &SignalChannel::textReceived, this,
            [this](const QString &text) { launch(handleFrame(text), this, endsRoom(this)); });
    // The prefix tells where a room error arose: "riwl:" for a frame that could not be handled,
    // "riwe:" for a channel failure, "riwd:" for a channel that ended.
    connect(m_signal, &SignalChannel::binaryReceived, this,
            [this] { reportRoomError(u"riwl:"_s + u"received a frame that is not text"_s); });
    connect(m_signal, &SignalChannel::failed, this, [this](const QString &errorText) {
        reportRoomError(u"riwe:"_s + errorText + u':' + m_signal->reasonText());
    });
    // An end caused by teardown's own close() is not reported: the phase is past Closing by then,
    // so reportRoomError() returns at once.
    connect(m_signal, &SignalChannel::ended, this,
            [this] { reportRoomError(u"riwd:"_s + m_signal->reasonText()); });

    // Needs m_signal, and m_hostedSfu already decided, because the link keeps the mode it is given
    // for its whole life.
    m_peer = new PeerLink(m_engine, m_signal, m_hostedSfu, this);
    connect(m_peer, &PeerLink::offerSent, this, [this] { m_joinPhases.mark(JoinPhases::Offer); });
    connect(m_peer, &PeerLink::answerApplied, this,
            [this] { m_joinPhases.mark(JoinPhases::Answer); });
    connect(m_peer, &PeerLink::connected, this, &RoomSession::onPeerConnected);
    connect(m_peer, &PeerLink::iceClosed, this, [this] { reportRoomError(u"ice closed"_s); });
    connect(m_peer, &PeerLink::failed, this, &RoomSession::reportRoomError);
    connect(m_peer, &PeerLink::remoteVideo, this, [this](const QString &key, MediaStream *stream) {
        launch(showRemoteVideo(key, stream), this, endsRoom(this));
    });
    const Json configuration = PeerLink::peerConfiguration(
        m_hostedSfu, jsonString(m_meeting, "TURN"), m_turnCredential, HostedService::stunUrl());
    // The offer is made while the channel opens: neither waits for the other.
    // A way out before the offer is awaited hands it to launch(): a task
    // dropped unawaited would lose its failure.
    QCoro::Task<> offerPrepared = m_peer->prepareFirstOffer(configuration, m_localStream);

    try {
        co_await m_signal->open(
            SignalChannel::signalUrl(sfuAddress(), token, m_meeting, m_selfMemberId));
    } catch (...) {
        launch(std::move(offerPrepared), guard.data(), failsStart(this));
        throw;
    }
    if (!guard || abandoned()) {
        launch(std::move(offerPrepared), guard.data(), failsStart(this));
        co_return;
    }
    m_joinPhases.mark(JoinPhases::Signalling);

    // Rethrows a failure of the preparation, so the offer is sent only when it was made
    // successfully and the channel is open.
    co_await std::move(offerPrepared);
    if (!guard || abandoned())
        co_return;
    m_peer->sendFirstOffer();
    // Frames that came while the offer was made are handed over now, in order.
    m_signal->attachReader();
}

// --- Failure and teardown ------------------------------------------------------

bool RoomSession::setPhase(Phase next)
{
    // The phase only moves forward, which relies on the enum's order of Closing, TearingDown,
    // TornDown. A step that is already reached returns false; callers use that to run their work
    // once. For example, a second error finds Closing already set and is dropped.
    if (next <= m_phase)
        return false;
    m_phase = next;
    // The renderers and their streams go after the peer connection.
    if (next == Phase::TornDown)
        m_layout.releaseAll();
    return true;
}

// Only the first failure gets through. After leave() or the start of teardown the phase is at
// least Closing, so late errors stay silent.
void RoomSession::reportRoomError(const QString &message)
{
    if (!setPhase(Phase::Closing))
        return;
    // Shown after the current frame has been drawn.
    QTimer::singleShot(0, this, [this, message] {
        launch(showFatalError(message), this, "showing the room's error");
    });
}

QCoro::Task<> RoomSession::showFatalError(QString message)
{
    QPointer<RoomSession> guard = this;
    // Teardown may have begun between the report and this deferred call; then the room is already
    // going and no error is shown.
    if (m_phase >= Phase::TearingDown || !m_notices)
        co_return;
    co_await m_notices->showError(message);
    // The phase is tested again because teardown can start while the error is on screen, and the
    // close request would then come too late to mean anything.
    if (!guard || m_phase >= Phase::TearingDown)
        co_return;
    if (m_membersPanelOpen || m_chatPanelOpen) {
        update([&] {
            m_membersPanelOpen = false;
            m_chatPanelOpen = false;
        });
    }
    Q_EMIT closeRequested();
}

// Closing is set first so that failures caused by leaving are not shown as errors. The result of
// setPhase() is ignored: the user may also leave while an error has already put the room in
// Closing.
void RoomSession::leave()
{
    setPhase(Phase::Closing);
    Q_EMIT closeRequested();
}

// Shuts down from the outside in: keep-awake, signalling, peer connection, then the renderers. A
// second call returns at once without waiting for the first, so tornDown is what tells that the
// teardown is complete.
QCoro::Task<> RoomSession::teardownRoom()
{
    // Whatever the shutdowns below cause is not a room failure any more.
    if (!setPhase(Phase::TearingDown))
        co_return;
    QPointer<RoomSession> guard = this;

    co_await m_keepAwake->turnOff();
    if (!guard)
        co_return;
    // Null when the visit ended before connectSignal() made the channel; the same holds for m_peer
    // below.
    if (m_signal)
        co_await m_signal->close();
    if (!guard)
        co_return;
    if (m_peer)
        co_await m_peer->closeAndDispose();
    if (!guard)
        co_return;
    // Must follow closeAndDispose(): this phase releases the renderers and streams, which the
    // connection uses until it is closed.
    setPhase(Phase::TornDown);

    // A start-up still waiting on a step notices the teardown and stops;
    // let it finish before this object may go.
    if (!m_startUp.isReady())
        co_await qCoro(this, &RoomSession::startFinished, startWindDown);
    if (!guard)
        co_return;
    // Also sent when the start-up did not finish within startWindDown, since the wait then ends by
    // its time limit.
    Q_EMIT tornDown();
}

// --- Signals ------------------------------------------------------------------

QCoro::Task<> RoomSession::handleFrame(QString text)
{
    QPointer<RoomSession> guard = this;
    try {
        co_await handleSignal(text);
    } catch (const std::exception &error) {
        if (guard)
            reportRoomError(u"riwl:"_s + errorText(error));
    }
}

QCoro::Task<> RoomSession::handleSignal(QString text)
{
    // m_peer exists by now, because connectSignal() makes it before attachReader() lets frames
    // through. Most kinds carry their data in the payload, while "member-list" and "raise-hand"
    // use fields of the message itself, so those get the whole message.
    Json message = parseServerJson(text);
    const QString kind = jsonString(message, "Kind");
    if (kind == u"first-answer"_s)
        co_await m_peer->onFirstAnswer(SignalChannel::payloadObject(message));
    else if (kind == u"offer"_s)
        co_await m_peer->onOffer(SignalChannel::payloadObject(message));
    else if (kind == u"candidate"_s)
        co_await m_peer->onCandidate(SignalChannel::payloadText(message));
    else if (kind == u"cf-first-answer"_s || kind == u"cf-answer"_s)
        co_await m_peer->onRemoteAnswer(SignalChannel::payloadObject(message));
    else if (kind == u"cf-offer-senders"_s)
        co_await m_peer->onOfferSenders(SignalChannel::payloadObject(message));
    else if (kind == u"cf-remove-tracks"_s)
        co_await m_peer->onRemoveTracks(SignalChannel::payloadObject(message));
    else if (kind == u"member-list"_s)
        co_await applyMemberList(std::move(message));
    else if (kind == u"message"_s)
        receiveChat(message);
    else if (kind == u"sync-screen"_s)
        receiveSyncScreen(message);
    else if (kind == u"raise-hand"_s)
        receiveRaiseHand(message);
    // Any other kind is ignored.
}

void RoomSession::receiveChat(const Json &message)
{
    const Json line = SignalChannel::payloadObject(message);
    // The exception reaches handleFrame(), so a malformed chat message ends the room with "riwl:".
    if (!line.is_object())
        throw AppError(u"message: Payload is not a JSON object"_s);
    update([&] { m_chatMessages.append(line); });
    Q_EMIT chatMessageReceived(line);
    if (!m_chatPanelOpen) {
        update([&] { ++m_unreadCount; });
        showNoticeLater(DisplayName::display(jsonString(line, "Name"),
                                             pickText(m_isChinese, u"Guest"_s, u"访客"_s)) +
                        u": "_s + textExcerpt(jsonString(line, "Text"), chatNoticeLimit));
    } else {
        scrollChatLater();
    }
}

void RoomSession::receiveSyncScreen(const Json &message)
{
    QString key = SignalChannel::payloadText(message);
    // The payload is a MemberID, but the local preview is filed under the empty key, so our own ID
    // is translated first. A member without a small window is then ignored.
    if (key == m_selfMemberId)
        key = QString();
    if (key == m_layout.bigScreenKey() || !m_layout.smallRenderers().contains(key))
        return;
    swapIntoLargeView(key);
}

void RoomSession::receiveRaiseHand(const Json &message)
{
    QString name;
    if (auto hand = message.find("HandMember"); hand != message.end() && hand->is_object()) {
        // Drawn over the large view: a name that would draw as nothing (or
        // reorder the notice) is shown as the member's fallback.
        const QString given = jsonString(*hand, "Name");
        if (!given.isEmpty())
            name = DisplayName::display(
                given, DisplayName::guestName(jsonString(*hand, "MemberID"), m_isChinese));
    }
    // A message without a usable name sets an empty one, which also removes the name of an earlier
    // hand at once.
    update([&] { m_raisedHandName = name; });
    // Each message has its own timer: an earlier one may clear a later name.
    QTimer::singleShot(raisedHandShown, this,
                       [this] { update([&] { m_raisedHandName.clear(); }); });
}

// The phase is tested when the timer fires, not when the notice is queued. Notices still appear in
// Closing and stop at TearingDown.
void RoomSession::showNoticeLater(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] {
        if (m_notices && m_phase < Phase::TearingDown)
            m_notices->showNotice(text);
    });
}

// Stricter than showNoticeLater(): nothing appears from Closing on, so a device error does not
// compete with the room's fatal error or with leaving.
void RoomSession::showDeviceErrorLater(const QString &text)
{
    QTimer::singleShot(0, this, [this, text] {
        if (m_notices && m_phase < Phase::Closing)
            launch(m_notices->showError(text), this, "showing a device error");
    });
}

// Tells each fault once until forgetDeviceFaults() clears it, because the engine's signals and
// repeated captures can report the same one again. A missing device gets a passing notice, a
// silent one an error.
void RoomSession::tellDeviceFault(DeviceFault fault)
{
    if (m_toldDeviceFaults.contains(fault))
        return;
    m_toldDeviceFaults.append(fault);
    switch (fault) {
    case DeviceFault::NoCamera:
        showNoticeLater(pickText(m_isChinese, u"No camera found"_s, u"未找到摄像头"_s));
        break;
    case DeviceFault::NoMicrophone:
        showNoticeLater(pickText(m_isChinese, u"No microphone found"_s, u"未找到麦克风"_s));
        break;
    case DeviceFault::SilentCamera:
        showDeviceErrorLater(
            pickText(m_isChinese, u"The camera delivers no picture; check that it is connected"_s,
                     u"摄像头没有画面，请检查它是否已连接"_s));
        break;
    case DeviceFault::SilentMicrophone:
        showDeviceErrorLater(
            pickText(m_isChinese, u"The microphone delivers no sound; check that it is connected"_s,
                     u"麦克风没有声音，请检查它是否已连接"_s));
        break;
    }
}

// With missingToo, a camera forgets both SilentCamera and NoCamera; without it, only SilentCamera.
// Faults of the other kind are left alone.
void RoomSession::forgetDeviceFaults(TrackKind kind, bool missingToo)
{
    const bool audio = kind == TrackKind::Audio;
    m_toldDeviceFaults.removeAll(audio ? DeviceFault::SilentMicrophone : DeviceFault::SilentCamera);
    if (missingToo)
        m_toldDeviceFaults.removeAll(audio ? DeviceFault::NoMicrophone : DeviceFault::NoCamera);
}

void RoomSession::tellStandIns(const MediaStream *stream)
{
    if (!stream)
        return;
    if (const MediaTrack *video = stream->firstVideoTrack(); video && video->standIn())
        tellDeviceFault(DeviceFault::NoCamera);
    if (const MediaTrack *audio = stream->firstAudioTrack(); audio && audio->standIn())
        tellDeviceFault(DeviceFault::NoMicrophone);
}

void RoomSession::scrollChatLater()
{
    QTimer::singleShot(chatScrollDelay, this, [this] { Q_EMIT chatScrollRequested(); });
}

// --- What the peer link reports ---------------------------------------------------

void RoomSession::onPeerConnected()
{
    MediaStream *local = m_localStream;
    // Everyone starts with camera video off.
    if (local && local->firstVideoTrack())
        local->firstVideoTrack()->setEnabled(false);
    // Stays unused in hosted SFU mode, where neither the audio track nor m_microphoneOn is changed
    // here.
    bool microphone = false;
    if (!m_hostedSfu) {
        const bool owner = jsonInt(m_meeting, "UserID") == jsonInt(m_user, "ID");
        microphone = owner || jsonInt(m_meeting, "IsAudienceDefault") == 1;
        MediaTrack *audio = local ? local->firstAudioTrack() : nullptr;
        // Without a microphone the Audio control starts off: it shows what
        // the others hear (silence), and a microphone plugged in later is
        // not live before the user turns it on.
        if (audio && audio->standIn())
            microphone = false;
        if (audio)
            audio->setEnabled(microphone);
    }
    m_joinPhases.mark(JoinPhases::Connected);
    update([&] {
        if (!m_hostedSfu)
            m_microphoneOn = microphone;
    });
}

QCoro::Task<> RoomSession::showRemoteVideo(QString key, MediaStream *stream)
{
    QPointer<RoomSession> guard = this;
    // A participant who has left is never shown again in this visit.
    if (m_roster.hasLeft(key))
        co_return;
    // The stream is already on screen (its other track arrived first).
    if (m_layout.shows(key, stream))
        co_return;

    VideoRenderer *renderer = m_engine->createVideoRenderer();
    co_await renderer->initialize();
    if (!guard || abandoned())
        co_return;
    renderer->setSource(stream);
    // Single-shot, because frameChanged goes on firing and only this renderer's first frame
    // matters to the join timing.
    connect(
        renderer, &VideoRenderer::frameChanged, this,
        [this] { m_joinPhases.mark(JoinPhases::FirstFrame); }, Qt::SingleShotConnection);
    addRemoteRenderer(key, renderer);
}

// --- Roster -------------------------------------------------------------------

QCoro::Task<> RoomSession::applyMemberList(Json memberList)
{
    QPointer<RoomSession> guard = this;
    MemberRoster::Picture picture = MemberRoster::build(memberList);
    update([&] { m_roster.replace(std::move(picture)); });
    // Runs beside the rest of this method. It asks the roster again once a renderer is ready, so a
    // departure recorded below still counts.
    launch(restoreMemberWindows(), this, endsRoom(this));

    const std::optional<QString> left = MemberRoster::memberIdOf(memberList, "LeftMember");
    const std::optional<QString> demoted = MemberRoster::memberIdOf(memberList, "DowngradeMember");
    if (left)
        m_roster.recordLeft(*left);
    if (auto newMember = memberList.find("NewMember");
        newMember != memberList.end() && newMember->is_object()) {
        const QString memberId = jsonString(*newMember, "MemberID");
        const QString name = DisplayName::display(jsonString(*newMember, "Name"),
                                                  DisplayName::guestName(memberId, m_isChinese));
        showNoticeLater(name + u' ' +
                        pickText(m_isChinese, u"joined the meeting"_s, u"加入了会议"_s));
        // Our own joining shows the notice above but is not announced through the signal.
        if (memberId != m_selfMemberId)
            Q_EMIT memberJoined(memberId, name);
    }
    if (!demoted && !left)
        co_return;

    if (demoted && *demoted == m_selfMemberId && !m_switchingMedia) {
        // Back to the camera (when the screen was shared), with video off.
        co_await switchCapture(u"user"_s);
        if (!guard || abandoned())
            co_return;
        // Done after the switch, because setLocalVideoEnabled() looks up the current track and
        // must reach the camera's, not the one it replaced.
        update([&] {
            m_cameraOn = false;
            m_screenSharing = false;
            setLocalVideoEnabled(false);
        });
    }
    // When both are named, only the demoted member's window goes here.
    if (demoted)
        removeMemberWindow(*demoted, StreamFate::Keep);
    else
        removeMemberWindow(*left, StreamFate::Dispose);
}

// A demoted member's stream is kept, so restoreMemberWindows() can show it again after a
// promotion. The stream of a member who left is disposed, as that member is not shown again.
void RoomSession::removeMemberWindow(const QString &memberId, StreamFate fate)
{
    if (abandoned())
        return;
    update([&] { m_layout.removeMemberWindow(memberId, fate); });
}

// Gives a window back to the host, co-hosts and speakers whose stream still has live video but who
// have none, as after a demotion and a new promotion.
QCoro::Task<> RoomSession::restoreMemberWindows()
{
    QPointer<RoomSession> guard = this;
    if (!m_peer || abandoned())
        co_return;
    // The IDs are copied out first: a newer member list may replace the roster while a renderer is
    // initialised, which would invalidate a loop over its lists.
    QStringList keys;
    if (m_roster.hostMember())
        keys.append(jsonString(*m_roster.hostMember(), "MemberID"));
    for (const QList<Json> *list : {&m_roster.coHosts(), &m_roster.speakers()}) {
        for (const Json &member : *list)
            keys.append(jsonString(member, "MemberID"));
    }
    for (const QString &key : std::as_const(keys)) {
        // Our own video is the preview under the empty key, so it is not looked up here.
        // m_restoringWindows covers members whom another run is already working on.
        if (key == m_selfMemberId || m_roster.hasLeft(key) || m_layout.hasWindow(key) ||
            m_restoringWindows.contains(key))
            continue;
        MediaStream *stream = m_peer->memberStream(key);
        MediaTrack *video = stream && !stream->disposed() ? stream->firstVideoTrack() : nullptr;
        if (!video || video->ended())
            continue;
        // Each member list starts a run of its own. Marking the key before the wait keeps a second
        // run from making another window for the same member.
        m_restoringWindows.append(key);
        VideoRenderer *renderer = m_engine->createVideoRenderer();
        co_await renderer->initialize();
        if (!guard)
            co_return;
        // Cleared before the checks, so a member skipped now can be restored by a later run.
        m_restoringWindows.removeAll(key);
        // Demoted again, gone, or a window came meanwhile: nothing to restore.
        if (abandoned() || stream->disposed() || m_roster.hasLeft(key) || m_layout.hasWindow(key) ||
            !m_roster.mayBeHeard(key)) {
            renderer->dispose();
            continue;
        }
        renderer->setSource(stream);
        addRemoteRenderer(key, renderer);
    }
}

QString RoomSession::memberLabel(const QString &key)
{
    // The empty key stands for the local preview, as in RendererRow, while the roster knows us by
    // our MemberID.
    return m_roster.memberLabel(key.isEmpty() ? m_selfMemberId : key);
}

bool RoomSession::memberVideoDisabled(const QString &key) const
{
    return m_roster.memberVideoDisabled(key.isEmpty() ? m_selfMemberId : key);
}

// --- Local media and the screen's operations ------------------------------------

QCoro::Task<bool> RoomSession::switchCapture(QString mode)
{
    QPointer<RoomSession> guard = this;
    const bool cancelled = co_await m_localMedia->switchCapture(mode);
    if (guard && !cancelled)
        tellStandIns(m_localStream);
    co_return cancelled;
}

bool RoomSession::useLocalDevice(TrackKind kind)
{
    if (!m_localStream)
        return false;
    // In any mode but "user" the video track does not come from the camera, so it is left as it is
    // and the answer is only whether a camera is present.
    if (kind == TrackKind::Video && m_localMedia->captureMode() != u"user"_s)
        return m_engine->cameraPresent();
    return m_engine->useDevice(kind == TrackKind::Audio ? m_localStream->firstAudioTrack()
                                                        : m_localStream->firstVideoTrack());
}

// Changes the track alone, not m_microphoneOn, and does nothing while there is no local stream or
// audio track.
void RoomSession::setLocalAudioEnabled(bool enabled)
{
    if (m_localStream && m_localStream->firstAudioTrack())
        m_localStream->firstAudioTrack()->setEnabled(enabled);
}

void RoomSession::setLocalVideoEnabled(bool enabled)
{
    if (m_localStream && m_localStream->firstVideoTrack())
        m_localStream->firstVideoTrack()->setEnabled(enabled);
}

// Text is dropped while the room is still connecting. The line carries the fields that
// receiveChat() reads at the other end, and it is added to our own list here.
void RoomSession::sendChat(const QString &text)
{
    if (connecting() || text.isEmpty())
        return;
    Json line = Json::object();
    line["Name"] = toStd(jsonString(m_user, "Name"));
    line["CreatedAt"] = TimeDisplay::nowEpochSeconds();
    line["Text"] = toStd(text);
    update([&] { m_chatMessages.append(line); });
    scrollChatLater();
    if (!m_signal)
        throw AppError(u"signalling channel is closed"_s);
    m_signal->sendSignal(u"message"_s, line);
}

// Serves both the user's choice and "sync-screen". A key that is already large or has no small
// window changes nothing.
void RoomSession::swapIntoLargeView(const QString &key)
{
    if (key == m_layout.bigScreenKey() || !m_layout.smallRenderers().contains(key))
        return;
    update([&] { m_layout.swapIntoLargeView(key); });
}

void RoomSession::setChatPanelOpen(bool open)
{
    update([&] {
        m_chatPanelOpen = open;
        // Opening counts as reading everything. While the panel stays open receiveChat() does not
        // count, so after closing the number starts again from 0.
        if (open)
            m_unreadCount = 0;
    });
}

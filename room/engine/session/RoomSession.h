#pragma once

#include "api/ServerAddress.h"
#include "app/base/Json.h"
#include "room/engine/session/JoinPhases.h"
#include "room/engine/session/LocalMedia.h"
#include "room/engine/session/LocalMediaHost.h"
#include "room/engine/session/MemberRoster.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RendererRow.h"
#include "room/engine/session/VideoLayout.h"
#include "room/engine/webrtc/WebRtcTypes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CaptureSourceFactory;
class KeepAwake;
class MediaStream;
class NoticeSink;
class ScreenSourceChooser;
class SignalChannel;
class VideoRenderer;
class WebRtcEngine;

// The engine state of one joined meeting: the signalling channel, the one
// peer connection, the local capture, the roster, the chat and every flag the
// room screen shows. It owns the state machine of the visit: start-up, the
// single fatal-error path and the teardown.
//
// The room screen reads the fields, listens to changed() (emitted once per
// screen update) and calls the operations. Everything runs on the UI thread.
//
// The session is on top of its parts: it calls the peer link and the local
// media; they report back through the peer link's signals and the narrow
// LocalMediaHost interface.
class RoomSession : public QObject, private LocalMediaHost
{
    Q_OBJECT
public:
    using ScreenFit = VideoLayout::ScreenFit;

    // meeting: MeetingRecord; user: the signed-in UserRecord. notices: where
    // errors and notices go (the room screen). sources: capture devices;
    // nullptr means the machine's own.
    RoomSession(Json meeting, Json user, NoticeSink *notices,
                std::shared_ptr<CaptureSourceFactory> sources = {}, QObject *parent = nullptr);
    ~RoomSession() override;

    // Test-only: where hosted SFU mode goes instead of the built-in service
    // host on port 443 and its STUN server (a "stun:host:port" URL). Tests
    // point it at 127.0.0.1; the product never calls this.
    static void setHostedServiceForTesting(std::optional<ServerAddress> sfu, QString stunUrl = {});

    // Where the Screen share control asks for the source (the screen's picker).
    void setScreenSourceChooser(ScreenSourceChooser *chooser)
    {
        m_localMedia->setScreenSourceChooser(chooser);
    }

    // --- Operations -------------------------------------------------------
    // Starts the start-up, from keep-awake to the first offer. It runs in the
    // background and never fails outward: failures end the room with "ri:".
    // startFinished() tells when it is over.
    void startRoom();
    // The one path by which the room fails: only the first message of a
    // visit is shown, and then the screen is asked to close.
    void reportRoomError(const QString &message);
    // Leave: no error is reported from now on; the screen is asked to close.
    void leave();
    // Releases keep-awake, the channel, the peer connection, the renderers
    // and the streams, in that order. Runs once; call after the screen has
    // been disposed. Emits tornDown() at the end.
    QCoro::Task<> teardownRoom();

    // Handles one received signalling text (also the RaiseHand reply);
    // throws AppError when it cannot be handled.
    QCoro::Task<> handleSignal(QString text);
    // Rebuilds the roster from a member list (signal or in-room reply).
    QCoro::Task<> applyMemberList(Json memberList);
    // "user" (camera) or "environment" (screen). True when the user cancelled
    // the source choice. Throws on failure.
    QCoro::Task<bool> switchCapture(QString mode);
    // Enables or disables the first audio or video track of the local stream.
    void setLocalAudioEnabled(bool enabled);
    void setLocalVideoEnabled(bool enabled);
    // Makes the local capture of kind read a real device, picking up one
    // plugged in since it started (while the screen is shared: whether a
    // camera is there). False when there is none: the Audio and Video
    // controls then explain instead of switching.
    bool useLocalDevice(TrackKind kind);
    // Appends the line locally and sends it as "message". Does nothing while
    // connecting or for an empty text; throws when the channel is closed.
    void sendChat(const QString &text);
    // Exchanges the large view with the small window of key.
    void swapIntoLargeView(const QString &key);

    // Tile label and video state of a key ("" is the local participant).
    QString memberLabel(const QString &key);
    bool memberVideoDisabled(const QString &key) const;
    // Role of the local participant ("host", "co-host", ""); absent before the first list.
    std::optional<QString> selfRole() const { return m_roster.roleOf(m_selfMemberId); }

    // --- Screen-owned state, set by the room screen -----------------------
    // Each is one screen update.
    void setCameraOn(bool on)
    {
        update([&] { m_cameraOn = on; });
    }
    void setScreenSharing(bool on)
    {
        update([&] { m_screenSharing = on; });
    }
    void setSwitchingMedia(bool on)
    {
        update([&] { m_switchingMedia = on; });
    }
    void setMicrophoneOn(bool on)
    {
        update([&] { m_microphoneOn = on; });
    }
    void setSyncScreenBusy(bool busy)
    {
        update([&] { m_syncScreenBusy = busy; });
    }
    void setRaiseHandBusy(bool busy)
    {
        update([&] { m_raiseHandBusy = busy; });
    }
    void setHideSmallScreens(bool hide)
    {
        update([&] { m_hideSmallScreens = hide; });
    }
    void setMinutesOpened(bool opened)
    {
        update([&] { m_minutesOpened = opened; });
    }
    void setMinutesInput(const QString &text) { m_minutesInput = text; }
    void setMemberFilter(const QString &filter)
    {
        update([&] { m_memberFilter = filter; });
    }
    void setBigScreenFit(ScreenFit fit)
    {
        update([&] { m_layout.setBigScreenFit(fit); });
    }
    void setMembersPanelOpen(bool open)
    {
        update([&] { m_membersPanelOpen = open; });
    }
    void setChatPanelOpen(bool open); // opening resets unreadCount
    void setMemberBusy(const QString &memberId, bool busy)
    {
        update([&] { m_roster.setMemberBusy(memberId, busy); });
    }

    // --- Fields -------------------------------------------------------------
    const Json &meeting() const { return m_meeting; }
    const Json &user() const { return m_user; }
    bool isChinese() const { return m_isChinese; }
    // Until ICE first connects; closing does not end it.
    bool connecting() const { return !m_joinPhases.reached(JoinPhases::Connected); }
    SignalChannel *signal() const { return m_signal; }
    MediaStream *localStream() const { return m_localStream; }
    QString bigScreenKey() const { return m_layout.bigScreenKey(); }
    VideoRenderer *bigScreenRenderer() const { return m_layout.bigScreenRenderer(); }
    const RendererRow &smallRenderers() const { return m_layout.smallRenderers(); }
    PeerLink *peer() const { return m_peer; }
    bool firstAnswerReceived() const { return m_peer && m_peer->firstAnswerReceived(); }
    QStringList pendingCandidates() const
    {
        return m_peer ? m_peer->pendingCandidates() : QStringList();
    }
    bool microphoneOn() const { return m_microphoneOn; }
    bool cameraOn() const { return m_cameraOn; }
    bool screenSharing() const { return m_screenSharing; }
    bool switchingMedia() const { return m_switchingMedia; }
    QString selfMemberId() const { return m_selfMemberId; }
    bool syncScreenBusy() const { return m_syncScreenBusy; }
    bool raiseHandBusy() const { return m_raiseHandBusy; }
    bool hideSmallScreens() const { return m_hideSmallScreens; }
    bool minutesOpened() const { return m_minutesOpened; }
    QString minutesInput() const { return m_minutesInput; }
    QString sfuHost() const { return m_sfuHost; }
    int sfuPort() const { return m_sfuPort; }
    ServerAddress sfuAddress() const { return {m_sfuHost, m_sfuPort}; }
    bool hostedSfu() const { return m_hostedSfu; }
    // No room failure is reported any more (a failure was, Leave, or teardown).
    bool closing() const { return m_phase >= Phase::Closing; }
    QString turnCredential() const { return m_turnCredential; }
    QString captureMode() const { return m_localMedia->captureMode(); }
    const QList<Json> &chatMessages() const { return m_chatMessages; }
    const std::optional<Json> &hostMember() const { return m_roster.hostMember(); }
    const QList<Json> &coHosts() const { return m_roster.coHosts(); }
    const QList<Json> &speakers() const { return m_roster.speakers(); }
    const QList<Json> &audience() const { return m_roster.audience(); }
    const QStringList &leftMemberIds() const { return m_roster.leftMemberIds(); }
    QHash<QString, QString> midToMember() const
    {
        return m_peer ? m_peer->midToMember() : QHash<QString, QString>();
    }
    int unreadCount() const { return m_unreadCount; }
    QString raisedHandName() const { return m_raisedHandName; }
    QString memberFilter() const { return m_memberFilter; }
    const QHash<QString, QString> &memberRoles() const { return m_roster.memberRoles(); }
    const QHash<QString, QString> &memberNames() const { return m_roster.memberNames(); }
    ScreenFit bigScreenFit() const { return m_layout.bigScreenFit(); }
    bool membersPanelOpen() const { return m_membersPanelOpen; }
    bool chatPanelOpen() const { return m_chatPanelOpen; }

    WebRtcEngine *engine() const { return m_engine; }
    // When the steps of this visit's start-up happened.
    const JoinPhases &joinPhases() const { return m_joinPhases; }
    bool isTornDown() const { return m_phase == Phase::TornDown; }

Q_SIGNALS:
    // One screen update: redraw from the fields.
    void changed();
    // The screen should close (after a fatal error's dialog, or Leave).
    void closeRequested();
    // Scroll the chat list to its end (300 ms, ease-out).
    void chatScrollRequested();
    // A chat line from someone else, after it joined chatMessages.
    void chatMessageReceived(const Json &message);
    // A member list announced another participant's arrival; name as it is
    // drawn (DisplayName::display, with the member's fallback).
    void memberJoined(const QString &memberId, const QString &name);
    // startRoom() has finished, successfully or not.
    void startFinished();
    void tornDown();

private:
    // The life cycle of the visit; it only moves forward.
    enum class Phase
    {
        Open,        // the room runs (starting or connected); failures are reported
        Closing,     // a failure was reported or Leave asked for: nothing more is reported
        TearingDown, // teardownRoom() releases the parts; no dialog or notice is shown
        TornDown,    // everything is released; a task that wakes up now stops
    };
    // The one place the phase changes. False (and nothing done) when the
    // visit is already at or past next.
    bool setPhase(Phase next);
    QCoro::Task<> runStartUp();

    // One screen update: apply the change, then tell the screen once.
    template <typename Change> void update(Change &&change)
    {
        change();
        Q_EMIT changed();
    }
    QCoro::Task<> connectSignal();
    QCoro::Task<> showFatalError(QString message);
    QCoro::Task<> handleFrame(QString text);
    void receiveChat(const Json &message);
    void receiveSyncScreen(const Json &message);
    void receiveRaiseHand(const Json &message);
    void showNoticeLater(const QString &text);
    void showDeviceErrorLater(const QString &text);
    // Device faults are told once each: a missing device as a notice, one
    // that delivers nothing as an error dialog. A fault is told again only
    // after its device has changed (switched, or found).
    enum class DeviceFault
    {
        NoCamera,
        NoMicrophone,
        SilentCamera,
        SilentMicrophone,
    };
    void tellDeviceFault(DeviceFault fault);
    void forgetDeviceFaults(TrackKind kind, bool missingToo);
    // Tells of the stand-ins (missing devices) of a new local capture.
    void tellStandIns(const MediaStream *stream);
    void scrollChatLater();
    // What the peer link reports.
    void onPeerConnected();
    QCoro::Task<> showRemoteVideo(QString key, MediaStream *stream);
    // LocalMediaHost.
    void releaseLocalPreview() override { m_layout.releaseLocalPreview(); }
    void placeLocalPreview(VideoRenderer *preview) override
    {
        update([&] { m_layout.placeLocalPreview(preview); });
    }
    void setLocalStream(MediaStream *stream) override { m_localStream = stream; }
    PeerLink *peerLink() const override { return m_peer; }
    // Member windows, each one screen update.
    void addRemoteRenderer(const QString &key, VideoRenderer *renderer)
    {
        update([&] { m_layout.addRemoteRenderer(key, renderer); });
    }
    using StreamFate = VideoLayout::StreamFate;
    void removeMemberWindow(const QString &memberId, StreamFate fate);
    // Gives every member who may send again (not audience, still here) a
    // window for the stream the engine still holds for them.
    QCoro::Task<> restoreMemberWindows();
    // True when the visit ended while a task waited: the caller stops.
    bool abandoned() const override { return m_phase == Phase::TornDown; }

    // Inputs.
    Json m_meeting;
    Json m_user;
    NoticeSink *m_notices;

    // Owned parts.
    WebRtcEngine *m_engine = nullptr;
    KeepAwake *m_keepAwake = nullptr;
    SignalChannel *m_signal = nullptr;
    PeerLink *m_peer = nullptr;
    std::unique_ptr<LocalMedia> m_localMedia;
    MemberRoster m_roster;

    // Fields, in the order the screen reads them.
    bool m_isChinese = false;
    MediaStream *m_localStream = nullptr;
    VideoLayout m_layout; // bigScreenKey, bigScreenRenderer, smallRenderers, bigScreenFit
    bool m_microphoneOn = false;
    bool m_cameraOn = false;
    bool m_screenSharing = false;
    bool m_switchingMedia = false;
    QString m_selfMemberId;
    bool m_syncScreenBusy = false;
    bool m_raiseHandBusy = false;
    bool m_hideSmallScreens = false;
    bool m_minutesOpened = false;
    QString m_minutesInput;
    QString m_sfuHost;
    int m_sfuPort = 0;
    bool m_hostedSfu = false;
    QString m_turnCredential;
    QList<Json> m_chatMessages;
    int m_unreadCount = 0;
    QString m_raisedHandName;
    QString m_memberFilter;
    bool m_membersPanelOpen = false;
    bool m_chatPanelOpen = false;

    // Life cycle.
    Phase m_phase = Phase::Open;
    // Also says whether connecting() still holds.
    JoinPhases m_joinPhases;
    // Held so that teardown can tell whether the start-up still runs.
    QCoro::Task<> m_startUp;
    QStringList m_restoringWindows;
    QList<DeviceFault> m_toldDeviceFaults;
};

#pragma once

#include "app/base/Json.h"
#include "room/engine/webrtc/WebRtcTypes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

class MediaStream;
class MediaTrack;
class PeerConnection;
class RtpSender;
class SignalChannel;
class WebRtcEngine;

// The one peer connection between the room and its SFU: the ICE set-up, the
// offer/answer and candidate exchange of both room modes, and which member
// each remote stream belongs to. It tells the room session what happened
// through its signals; what the room shows and enables is the session's.
class PeerLink : public QObject
{
    Q_OBJECT
public:
    // engine makes the connection; signal carries the negotiation (both
    // outlive the link).
    PeerLink(WebRtcEngine *engine, SignalChannel *signal, bool hostedSfu, QObject *parent);

    // The ICE servers: the meeting's TURN server with the fetched credential,
    // or one STUN server in hosted SFU mode.
    static Json peerConfiguration(bool hostedSfu, const QString &turnServer,
                                  const QString &turnCredential, const QString &stunUrl);

    // How long the DTLS handshake may take once ICE has connected; a room
    // whose media never gets its keys ends then instead of waiting forever.
    static constexpr std::chrono::seconds dtlsHandshakeLimit{15};
    static std::chrono::milliseconds dtlsLimit();
    // Tests wait out a shorter limit for links made from now on; nullopt
    // brings the product's back.
    static void setDtlsLimitForTesting(std::optional<std::chrono::milliseconds> limit);

    // Creates the connection with configuration (see peerConfiguration()),
    // adds the local stream's video then audio and sets the first offer.
    // Needs no open channel, so it can run while the channel opens. Throws
    // on failure.
    QCoro::Task<> prepareFirstOffer(Json configuration, MediaStream *local);
    // Sends the prepared offer ("first-offer" or "cf-first-offer-tracks"),
    // then the local candidates gathered so far. The channel must be open.
    void sendFirstOffer();

    // Signal handlers; each throws AppError when an engine step fails.
    QCoro::Task<> onFirstAnswer(Json description);
    QCoro::Task<> onOffer(Json description);
    // The payload text, parsed only once the first answer has been applied.
    QCoro::Task<> onCandidate(QString payloadText);
    QCoro::Task<> onRemoteAnswer(Json description); // "cf-first-answer", "cf-answer"
    QCoro::Task<> onOfferSenders(Json payload);
    QCoro::Task<> onRemoveTracks(Json mids);

    // Teardown: close the connection and wait, then dispose it.
    QCoro::Task<> closeAndDispose();

    PeerConnection *connection() const { return m_connection; }
    RtpSender *audioSender() const { return m_audioSender; }
    RtpSender *videoSender() const { return m_videoSender; }
    bool firstAnswerReceived() const { return m_firstAnswerReceived; }
    const QStringList &pendingCandidates() const { return m_pendingCandidates; }
    const QHash<QString, QString> &midToMember() const { return m_midToMember; }
    // The newest remote stream a member's tracks arrived in (nullptr: none).
    MediaStream *memberStream(const QString &memberId) const;

Q_SIGNALS:
    void offerSent();
    // The SFU's first answer (or, in hosted SFU mode, any answer) is applied.
    void answerApplied();
    // ICE has connected; in hosted SFU mode "cf-connected" has been sent.
    void connected();
    // ICE has closed: the room is over.
    void iceClosed();
    // A step started by an engine event failed (message: the user-facing text).
    void failed(const QString &message);
    // A member's stream holds a video track (memberId: whose it is).
    void remoteVideo(const QString &memberId, MediaStream *stream);

private:
    // Applies a remote offer, answers it, and sends the answer as answerKind.
    QCoro::Task<> answerOffer(SessionDescription offer, QString answerKind);
    void onLocalCandidate(const IceCandidate &candidate);
    QCoro::Task<> onIceState(IceConnectionState state);
    QCoro::Task<> onDtlsState(DtlsState state);
    void onDtlsLimitReached();
    void onTrack(MediaStream *stream, MediaTrack *track, const QString &mid);
    void onConnected();
    // Sends from an event handler: a closed channel reports itself, so a
    // failed send is dropped here.
    void sendQuietly(const QString &kind, const Json &payload);

    WebRtcEngine *const m_engine;
    SignalChannel *const m_signal;
    const bool m_hostedSfu;
    PeerConnection *m_connection = nullptr;
    RtpSender *m_audioSender = nullptr;
    RtpSender *m_videoSender = nullptr;
    bool m_firstOfferSent = false;
    QList<IceCandidate> m_candidatesBeforeOffer; // local ones, sent after the offer
    bool m_firstAnswerReceived = false;
    QStringList m_pendingCandidates;
    QHash<QString, QString> m_midToMember;
    QHash<QString, QPointer<MediaStream>> m_memberStreams;
    IceConnectionState m_lastIceState = IceConnectionState::New;
    QTimer m_dtlsTimer; // from ICE connected until DTLS is
    bool m_dtlsConnected = false;
};

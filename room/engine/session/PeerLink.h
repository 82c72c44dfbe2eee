#pragma once

#include "api/Json.h"
#include "room/engine/webrtc/WebRtcTypes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class MediaStream;
class MediaTrack;
class PeerConnection;
class RoomSession;
class RtpSender;

// The one peer connection between the room and its SFU: the ICE set-up, the
// offer/answer and candidate exchange of both room modes, remote tracks tied
// to members, and what ICE state changes do.
class PeerLink : public QObject
{
    Q_OBJECT
public:
    explicit PeerLink(RoomSession &session);

    // The ICE servers: the meeting's TURN server with the fetched credential,
    // or one STUN server in hosted SFU mode.
    static Json peerConfiguration(bool hostedSfu, const QString &turnServer,
                                  const QString &turnCredential, const QString &stunUrl);

    // Creates the connection, adds video then audio, sets the first offer and
    // sends it ("first-offer" or "cf-first-offer-tracks"). Throws on failure.
    QCoro::Task<> createPeerAndOffer();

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
    MediaStream *memberStream(const QString &memberId) const
    {
        return m_memberStreams.value(memberId);
    }

private:
    // Applies a remote offer, answers it, and sends the answer as answerKind.
    QCoro::Task<> answerOffer(SessionDescription offer, QString answerKind);
    void onLocalCandidate(const IceCandidate &candidate);
    QCoro::Task<> onIceState(IceConnectionState state);
    QCoro::Task<> onTrack(MediaStream *stream, MediaTrack *track, QString mid);
    void onConnected();
    // Sends from an event handler: a closed channel reports itself, so a
    // failed send is dropped here.
    void sendQuietly(const QString &kind, const Json &payload);

    RoomSession &m_session;
    PeerConnection *m_connection = nullptr;
    RtpSender *m_audioSender = nullptr;
    RtpSender *m_videoSender = nullptr;
    bool m_firstAnswerReceived = false;
    QStringList m_pendingCandidates;
    QHash<QString, QString> m_midToMember;
    QHash<QString, QPointer<MediaStream>> m_memberStreams;
    IceConnectionState m_lastIceState = IceConnectionState::New;
};

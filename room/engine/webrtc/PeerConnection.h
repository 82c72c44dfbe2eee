#pragma once

#include "room/engine/webrtc/WebRtcTypes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;
typedef struct _GstWebRTCDTLSTransport GstWebRTCDTLSTransport;

class MediaStream;
class MediaTrack;
class RtpSender;
class SendRateController;
class Transceiver;
class GstThreadHop;

// One WebRTC peer connection (unified plan, max-bundle) on a webrtcbin in
// the engine's pipeline. Made by WebRtcEngine::createPeerConnection.
//
// Every event is emitted on the UI thread. What webrtcbin lacks is done
// here: the mid of each local candidate, an end-of-gathering candidate, the
// remote stream id of each m-line (from the SDP's msid), descriptions handed
// out only once webrtcbin has applied them, stopped transceivers (emulated
// in the SDP, sender muted) and the "closed" state after close().
//
// Failures are thrown as AppError with the engine's text.
class PeerConnection : public QObject
{
    Q_OBJECT
public:
    ~PeerConnection() override;

    // Adds an m-line that sends the track; the stream id goes into the SDP.
    RtpSender *addTrack(MediaTrack *track, const QString &streamId);

    QCoro::Task<SessionDescription> createOffer();
    QCoro::Task<SessionDescription> createAnswer();
    // Complete when webrtcbin has applied the description.
    QCoro::Task<> setLocalDescription(SessionDescription description);
    QCoro::Task<> setRemoteDescription(SessionDescription description);
    // What we sent (stopped m-lines edited in), empty before the first.
    SessionDescription localDescription() const { return m_localDescription; }
    SessionDescription remoteDescription() const { return m_remoteDescription; }
    QCoro::Task<> addIceCandidate(IceCandidate candidate);

    // In m-line order; m-lines not yet placed come last.
    QList<Transceiver *> transceivers();
    // From the next description on, the m-line is rejected (port 0,
    // inactive, out of the bundle) and its sender sends nothing.
    void stopTransceiver(Transceiver *transceiver);
    // Without renegotiation; nullptr sends nothing.
    QCoro::Task<> replaceSenderTrack(RtpSender *sender, MediaTrack *track);

    IceConnectionState iceConnectionState() const { return m_iceState; }
    // Of all the connection's DTLS transports together (one with max-bundle):
    // Failed or Closed when one is, Connected when all are.
    DtlsState dtlsState() const { return m_dtlsState; }
    QString iceGatheringState() const { return m_gatheringState; }

    // Stops all media and ICE; then iceConnectionStateChanged(Closed) follows.
    QCoro::Task<> close();
    bool closed() const { return m_closed; }
    // Releases the webrtcbin and every element of this connection (closes
    // first if needed). The object stays valid until the engine goes.
    void dispose();

    // The stream id a remote m-line announced (a=msid, else a=ssrc msid:).
    QString remoteStreamIdForMid(const QString &mid) const { return m_remoteStreamIds.value(mid); }
    // Follows the far end's receiver reports with the video sender's rate.
    SendRateController *sendRateController() const { return m_sendRate; }

Q_SIGNALS:
    // A local candidate with its mid; candidate text empty at the end of
    // gathering.
    void iceCandidate(const IceCandidate &candidate);
    void iceConnectionStateChanged(IceConnectionState state);
    // Not emitted after close().
    void dtlsStateChanged(DtlsState state);
    // Media of a remote m-line has started arriving. The stream collects
    // every track with the same stream id.
    void track(MediaStream *stream, MediaTrack *track, const QString &mid);

private:
    friend class WebRtcEngine;
    PeerConnection(GstElement *pipeline, const PeerConfiguration &config,
                   const QStringList &localAddresses, class AudioOutput *audioOutput,
                   QObject *parent);

    struct PromiseResult;
    // Remote decode chains are built on the streaming thread (webrtcbin needs
    // its new pad linked before it returns) and adopted on the UI thread.
    struct PendingRemote
    {
        QList<GstElement *> chain;
        GstPad *pad = nullptr; // own ref
        TrackKind kind = TrackKind::Video;
        quint32 ssrc = 0; // 0: not known
    };
    static quint32 ssrcOfRemotePad(GstPad *pad);
    static void buildRemoteChain(GstElement *pipeline, GstPad *pad, PendingRemote &pending);
    void adoptRemote(const std::shared_ptr<PendingRemote> &pending);
    QCoro::Task<PromiseResult> emitWithPromise(const char *signalName,
                                               const SessionDescription *description);
    QCoro::Task<SessionDescription> createDescription(const char *signalName, QString type);
    SessionDescription editOutgoing(const SessionDescription &description) const;
    void configureIce(const PeerConfiguration &config, const QStringList &localAddresses);
    void connectWebrtcSignals();
    void onLocalCandidate(int mlineIndex, const QString &candidate);
    void onGatheringStateChanged(int state);
    void onIceStateChanged(int state);
    void onRemotePad(GstPad *pad);
    void setIceState(IceConnectionState state);
    // Starts watching the transports webrtcbin has made so far (they appear
    // as descriptions apply) and reads their states.
    void watchDtlsTransports();
    void updateDtlsState();
    void releaseDtlsTransports();
    void openNegotiatedSenders();
    Transceiver *wrap(GstWebRTCRTPTransceiver *transceiver);
    void releaseMedia();
    void adoptRemoteCodecs(const QString &remoteSdp);

    GstElement *m_pipeline;
    GstElement *m_webrtcbin = nullptr;
    class AudioOutput *m_audioOutput;
    std::shared_ptr<GstThreadHop> m_hop;
    SendRateController *m_sendRate = nullptr;
    QList<RtpSender *> m_senders;
    QList<Transceiver *> m_transceivers;
    QHash<QString, MediaStream *> m_remoteStreams;
    QList<MediaTrack *> m_remoteTracks;
    QList<QList<GstElement *>> m_absorbers; // sinks for media we do not decode
    QList<unsigned long> m_handlerIds;
    QHash<QString, QString> m_remoteStreamIds;  // mid -> stream id
    QHash<quint32, QString> m_remoteMidsBySsrc; // announced SSRC -> mid
    QSet<QString> m_stoppedMids;
    // What webrtcbin created, keyed by the edited text we handed out.
    QHash<QString, QString> m_originalSdp;
    QString m_pendingLocalSdp; // what webrtcbin applies or applied last
    QString m_dtlsRole;        // "active" or "passive" once a negotiation has fixed it
    SessionDescription m_localDescription;
    SessionDescription m_remoteDescription;
    IceConnectionState m_iceState = IceConnectionState::New;
    struct WatchedTransport
    {
        GstWebRTCDTLSTransport *transport = nullptr; // own ref
        unsigned long handler = 0;
    };
    QList<WatchedTransport> m_dtlsTransports;
    DtlsState m_dtlsState = DtlsState::New;
    QString m_gatheringState = QStringLiteral("new");
    bool m_closed = false;
    class JitterBufferWatch *m_jitterBufferWatch = nullptr; // child: the receive latency
    bool m_disposed = false;
};

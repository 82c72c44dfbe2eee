#pragma once

#include "room/engine/webrtc/WebRtcTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

class MediaTrack;

// Sends one local track on one transceiver: an input-selector, then the
// encoder and payloader, then a webrtcbin sink pad. Replacing the track
// switches the selector, so the far end sees the new source (at its own
// size) without any renegotiation.
class RtpSender : public QObject
{
    Q_OBJECT
public:
    ~RtpSender() override;

    QString id() const { return m_id; }
    TrackKind kind() const { return m_kind; }
    // The current track; nullptr after replaceTrack(nullptr) or when its
    // track has ended.
    MediaTrack *track() const { return m_track; }
    QString trackId() const;
    // The track id and stream id announced in the SDP (fixed at addTrack).
    QString announcedTrackId() const { return m_announcedTrackId; }
    QString streamId() const { return m_streamId; }

    // Engine internals.
    quint32 ssrc() const { return m_ssrc; }
    // The RTP format this sender produces, with its ssrc.
    QByteArray rtpCaps() const;
    void replaceTrack(MediaTrack *track);
    // A muted sender drops its media before the encoder (stopped transceiver).
    void setMuted(bool muted);
    bool muted() const;
    // The encoder's target in bit/s (the video encoder follows the path's
    // estimate; audio keeps its own rate).
    void setTargetBitrate(int bitsPerSecond);
    int targetBitrate() const { return m_targetBitrate; }
    // Video: the picture the encoder gets, at most this high (0: the
    // source's own size) and this many frames a second; the source's shape
    // is kept, and the far end follows without renegotiation.
    void setVideoLimits(int maxHeight, int maxFrameRate);
    int maxHeight() const { return m_maxHeight; }
    int maxFrameRate() const { return m_maxFrameRate; }
    // Audio: the loss the encoder prepares for; above 0 Opus puts forward
    // error correction for it into its packets, at the same rate.
    void setExpectedLoss(int percent);
    int expectedLoss() const { return m_expectedLoss; }
    // RTP packets and their bytes sent so far (read on any thread).
    quint64 sentPackets() const;
    quint64 sentBytes() const;
    // Media flows from the first answer that negotiated the m-line on;
    // before it the sender drops its media before the encoder.
    void setNegotiated();
    GstPad *webrtcSinkPad() const { return m_webrtcPad; }
    // Lets go of the track's tee, so that nothing this sender's chain
    // returns (a flushing webrtcbin) reaches a capture others still use.
    void untapTrack();
    void release();

Q_SIGNALS:
    void trackChanged();

private:
    friend class PeerConnection;
    RtpSender(TrackKind kind, QString streamId, GstElement *pipeline, GstElement *webrtcbin,
              QObject *parent);

    struct Input;
    void dropInput(std::unique_ptr<Input> &input);
    void onTrackEnded();

    QString m_id;
    TrackKind m_kind;
    quint32 m_ssrc;
    QString m_streamId;
    QString m_announcedTrackId;
    GstElement *m_pipeline;
    GstElement *m_selector = nullptr;
    QList<GstElement *> m_chain; // selector .. payloader capsfilter, owned by the pipeline
    GstElement *m_encoder = nullptr;
    GstElement *m_format = nullptr; // video: the size and rate the encoder gets
    int m_targetBitrate = 0;
    int m_maxHeight = -1;
    int m_maxFrameRate = -1;
    int m_expectedLoss = 0;
    GstPad *m_webrtcPad = nullptr;
    GstElement *m_webrtcbin;
    QPointer<MediaTrack> m_track;
    std::unique_ptr<Input> m_input;
    struct SendGate;
    std::shared_ptr<SendGate> m_gate; // read by the streaming thread
    bool m_released = false;
};

#pragma once

#include "room/engine/webrtc/BandwidthEstimator.h"
#include "room/engine/webrtc/VideoLadder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

typedef struct _GstElement GstElement;

class GstThreadHop;
class RtpSender;

// Adapts the video encoder's rate to what the path carries. It listens to
// the RTCP of the connection's RTP session: the sender reports we send (to
// time the round trip) and the receiver reports that come back about our
// video stream (an SFU such as pion sends one a second), gives each report
// to a BandwidthEstimator and sets the video sender's target, and through
// a VideoLadder the size and frame rate its encoder gets. Audio keeps its
// rate; once its reports show loss, Opus spends part of it on forward
// error correction.
//
// RTCP is seen on streaming threads; the reports travel to the UI thread,
// where all decisions are made.
class SendRateController : public QObject
{
    Q_OBJECT
public:
    // Watches the RTP sessions the webrtcbin makes from now on.
    SendRateController(GstElement *webrtcbin, QObject *parent);
    ~SendRateController() override;

    // The sender whose encoder follows the estimate; it gets the starting
    // rate at once.
    void setVideoSender(RtpSender *sender);
    RtpSender *videoSender() const { return m_videoSender; }
    // The audio sender keeps its rate; its reports are only recorded.
    void setAudioSender(RtpSender *sender);
    RtpSender *audioSender() const { return m_audioSender; }

    struct Sample
    {
        qint64 atMs = 0; // since this controller started
        double fractionLost = 0;
        std::optional<int> rttMs;
        int videoTargetBps = 0;              // what the estimator allows video
        int encoderBps = 0;                  // what the encoder was told
        std::optional<int> receivedVideoBps; // what the far end got of it
        VideoLadder::Rung picture;           // what the encoder gets
        BandwidthEstimator::Decision decision = BandwidthEstimator::Decision::Hold;
    };
    // The most recent reports first to last (bounded).
    QList<Sample> history() const { return m_history; }
    const BandwidthEstimator &estimator() const { return m_estimator; }
    // The far end's fraction lost of our audio, report by report (bounded).
    QList<double> audioLossHistory() const { return m_audioLoss; }

    // The encoder aims below the share the path gives video: RTP, SRTP,
    // UDP, IP and a TURN channel header take about 5 % of a full packet.
    static int encoderRateFor(int videoShareBps) { return int(qint64(videoShareBps) * 100 / 105); }

Q_SIGNALS:
    void sampleAdded(const SendRateController::Sample &sample);

private:
    struct Shared;
    struct SessionLink;
    struct Report
    {
        quint32 reporterSsrc = 0;
        double fractionLost = 0;
        std::optional<int> rttMs;
        quint32 extendedHighestSequence = 0;
        qint32 cumulativeLost = 0;
        qint64 atNs = 0; // monotonic, when it arrived
        bool audio = false;
    };
    // Where the previous report of a reporter left the count.
    struct Reported
    {
        Report report;
        quint64 sentPackets = 0;
        quint64 sentBytes = 0;
    };
    void onReport(const Report &report);
    void onAudioReport(const Report &report);
    std::optional<int> receivedVideoBps(const Report &report);
    void noteEncoderUse(std::optional<int> receivedVideoBps, double fractionLost);
    void applyTarget(int videoTargetBps, qint64 atMs, bool congested);
    qint64 elapsedMs() const;
    static void watchSession(GstElement *rtpsession, const std::shared_ptr<GstThreadHop> &hop,
                             const std::shared_ptr<Shared> &shared);

    BandwidthEstimator m_estimator;
    VideoLadder m_ladder;
    QHash<quint32, Reported> m_previousVideoReports; // by reporter
    int m_expectedAudioLoss = 0;
    // What the video encoder sends for each bit of its target (smoothed):
    // above 1 it overshoots, below 1 the picture is cheap.
    double m_encoderUse = 1.0;
    bool m_encoderUseKnown = false;
    static constexpr double minUse = 0.25;
    static constexpr double maxOvershoot = 2.0;
    std::shared_ptr<GstThreadHop> m_hop;
    std::shared_ptr<Shared> m_shared;
    QPointer<RtpSender> m_videoSender;
    QPointer<RtpSender> m_audioSender;
    QList<double> m_audioLoss;
    QList<Sample> m_history;
    qint64 m_startedNs = 0;
};

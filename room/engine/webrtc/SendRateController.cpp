#include "room/engine/webrtc/SendRateController.h"

#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/RtcpReports.h"
#include "room/engine/webrtc/RtpSender.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gst/gst.h>
#include <mutex>

namespace {
// About ten minutes of reports.
constexpr qsizetype historyLimit = 600;
// Sender reports remembered for matching the LSR of a receiver report.
constexpr qsizetype sentReportLimit = 32;
// What a packet carries on the wire besides its RTP: SRTP's tag, UDP, IP
// and a TURN channel header.
constexpr int packetOverheadBytes = 10 + 8 + 20 + 4;
// Audio reports whose loss Opus prepares for: the worst of the last few.
constexpr qsizetype audioLossMemory = 5;
} // namespace

// What the streaming threads share: the video SSRC to look for and when
// each of our sender reports left.
struct SendRateController::Shared
{
    std::atomic<quint32> videoSsrc{0};
    std::atomic<quint32> audioSsrc{0};
    std::mutex mutex;
    QList<QPair<quint32, qint64>> sentReports; // NTP middle 32 bits, monotonic ns
};

// What each signal handler holds; freed with the handler.
struct SendRateController::SessionLink
{
    std::shared_ptr<GstThreadHop> hop;
    std::shared_ptr<Shared> shared;
};

namespace {

QByteArrayView mapped(GstBuffer *buffer, GstMapInfo &map)
{
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    return QByteArrayView(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
}

} // namespace

SendRateController::SendRateController(GstElement *webrtcbin, QObject *parent)
    : QObject(parent), m_hop(std::make_shared<GstThreadHop>(this)),
      m_shared(std::make_shared<Shared>()), m_startedNs(g_get_monotonic_time() * 1000)
{
    auto *link = new SessionLink{m_hop, m_shared};
    g_signal_connect_data(
        webrtcbin, "deep-element-added",
        G_CALLBACK(+[](GstBin *, GstBin *, GstElement *element, gpointer data) {
            GstElementFactory *factory = gst_element_get_factory(element);
            if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "rtpsession") != 0)
                return;
            auto *link = static_cast<SessionLink *>(data);
            // A round trip is timed from our last sender report, which
            // leaves every 5 s by default: a queue showed in it seconds
            // late, or not before the loss. One about every half second
            // (randomised as RTCP asks) keeps each receiver report's round
            // trip fresh; RTCP stays far under its share of the rate.
            g_object_set(element, "rtcp-min-interval", guint64(500 * GST_MSECOND), nullptr);
            watchSession(element, link->hop, link->shared);
        }),
        link, [](gpointer data, GClosure *) { delete static_cast<SessionLink *>(data); },
        GConnectFlags(0));
}

SendRateController::~SendRateController()
{
    // The signal handlers stay with their objects, which may outlive us;
    // from here on they post nothing.
    m_hop->cancel();
}

void SendRateController::watchSession(GstElement *rtpsession,
                                      const std::shared_ptr<GstThreadHop> &hop,
                                      const std::shared_ptr<Shared> &shared)
{
    GObject *session = nullptr;
    g_object_get(rtpsession, "internal-session", &session, nullptr);
    if (!session)
        return;

    // Our sender reports, as they leave: their time, to find the round
    // trip from a receiver report's LSR and DLSR.
    g_signal_connect_data(
        session, "on-sending-rtcp",
        G_CALLBACK(+[](GObject *, GstBuffer *buffer, gboolean, gpointer data) -> gboolean {
            auto *link = static_cast<SessionLink *>(data);
            GstMapInfo map;
            const QByteArrayView bytes = mapped(buffer, map);
            if (bytes.isNull())
                return FALSE;
            const QList<RtcpReports::SenderInfo> infos = RtcpReports::senderInfos(bytes);
            gst_buffer_unmap(buffer, &map);
            const qint64 now = g_get_monotonic_time() * 1000;
            std::lock_guard lock(link->shared->mutex);
            for (const RtcpReports::SenderInfo &info : infos) {
                link->shared->sentReports.append({info.ntpMiddle(), now});
                if (link->shared->sentReports.size() > sentReportLimit)
                    link->shared->sentReports.removeFirst();
            }
            // Not "handled": other handlers and the session's own default
            // must still see the packet.
            return FALSE;
        }),
        new SessionLink{hop, shared},
        [](gpointer data, GClosure *) { delete static_cast<SessionLink *>(data); },
        GConnectFlags(0));

    g_signal_connect_data(
        session, "on-receiving-rtcp", G_CALLBACK(+[](GObject *, GstBuffer *buffer, gpointer data) {
            auto *link = static_cast<SessionLink *>(data);
            const quint32 videoSsrc = link->shared->videoSsrc.load();
            const quint32 audioSsrc = link->shared->audioSsrc.load();
            GstMapInfo map;
            const QByteArrayView bytes = mapped(buffer, map);
            if (bytes.isNull())
                return;
            const QList<RtcpReports::ReportBlock> blocks = RtcpReports::reportBlocks(bytes);
            gst_buffer_unmap(buffer, &map);
            const qint64 now = g_get_monotonic_time() * 1000;
            for (const RtcpReports::ReportBlock &block : blocks) {
                if (block.ssrc == 0 || (block.ssrc != videoSsrc && block.ssrc != audioSsrc))
                    continue;
                Report report;
                report.reporterSsrc = block.reporterSsrc;
                report.fractionLost = block.fractionLost / 256.0;
                report.extendedHighestSequence = block.extendedHighestSequence;
                report.cumulativeLost = block.cumulativeLost;
                report.atNs = now;
                report.audio = block.ssrc != videoSsrc;
                if (block.lastSenderReport != 0) {
                    std::lock_guard lock(link->shared->mutex);
                    for (const auto &[middle, sentNs] : std::as_const(link->shared->sentReports)) {
                        if (middle != block.lastSenderReport)
                            continue;
                        const qint64 heldNs =
                            qint64(block.delaySinceLastSenderReport) * 1'000'000'000 / 65536;
                        const qint64 rttNs = now - sentNs - heldNs;
                        if (rttNs >= 0)
                            report.rttMs = int(rttNs / 1'000'000);
                        break;
                    }
                }
                GstThreadHop *target = link->hop.get();
                target->post(
                    [target, report] { target->owner<SendRateController>()->onReport(report); });
            }
        }),
        new SessionLink{hop, shared},
        [](gpointer data, GClosure *) { delete static_cast<SessionLink *>(data); },
        GConnectFlags(0));
    g_object_unref(session);
}

void SendRateController::setVideoSender(RtpSender *sender)
{
    m_videoSender = sender;
    m_shared->videoSsrc.store(sender ? sender->ssrc() : 0);
    m_previousVideoReports.clear();
    m_encoderUse = 1.0;
    m_encoderUseKnown = false;
    if (sender) {
        sender->setTargetBitrate(encoderRateFor(m_estimator.videoTargetBps()));
        // The picture keeps its size until the first report says what it
        // costs: a cheap one (a still, a test pattern) fits the start rate
        // whole, and a busy one drops frames for that second.
        m_ladder = VideoLadder();
        sender->setVideoLimits(m_ladder.current().maxHeight, m_ladder.current().maxFrameRate);
    }
}

void SendRateController::setAudioSender(RtpSender *sender)
{
    m_audioSender = sender;
    m_shared->audioSsrc.store(sender ? sender->ssrc() : 0);
    m_expectedAudioLoss = 0;
}

qint64 SendRateController::elapsedMs() const
{
    return (g_get_monotonic_time() * 1000 - m_startedNs) / 1'000'000;
}

void SendRateController::onAudioReport(const Report &report)
{
    m_audioLoss.append(report.fractionLost);
    if (m_audioLoss.size() > historyLimit)
        m_audioLoss.removeFirst();
    // Opus's in-band FEC costs nothing until the encoder expects loss; the
    // rate stays, and what it spends on FEC comes out of the speech.
    double worst = 0;
    for (qsizetype i = std::max<qsizetype>(0, m_audioLoss.size() - audioLossMemory);
         i < m_audioLoss.size(); ++i)
        worst = std::max(worst, m_audioLoss.at(i));
    const int expected = std::min(int(std::ceil(worst * 100)), 30);
    if (expected != m_expectedAudioLoss && m_audioSender) {
        m_expectedAudioLoss = expected;
        m_audioSender->setExpectedLoss(expected);
    }
}

// The far end's count of packets since its previous report (highest
// sequence number less the lost), in bits at the size of what we sent in
// that time.
std::optional<int> SendRateController::receivedVideoBps(const Report &report)
{
    if (!m_videoSender)
        return std::nullopt;
    Reported now{report, m_videoSender->sentPackets(), m_videoSender->sentBytes()};
    const auto previous = m_previousVideoReports.constFind(report.reporterSsrc);
    std::optional<int> bps;
    if (previous != m_previousVideoReports.constEnd()) {
        const qint64 elapsedNs = report.atNs - previous->report.atNs;
        const qint64 received =
            qint64(report.extendedHighestSequence - previous->report.extendedHighestSequence) -
            (qint64(report.cumulativeLost) - previous->report.cumulativeLost);
        const quint64 sentPackets = now.sentPackets - previous->sentPackets;
        if (elapsedNs > 200'000'000 && received >= 0 && sentPackets > 0 &&
            received <= qint64(sentPackets) * 2) {
            const double packetBytes =
                double(now.sentBytes - previous->sentBytes) / double(sentPackets) +
                packetOverheadBytes;
            bps = int(double(received) * packetBytes * 8 * 1e9 / double(elapsedNs));
        }
    }
    m_previousVideoReports.insert(report.reporterSsrc, now);
    return bps;
}

void SendRateController::noteEncoderUse(std::optional<int> receivedVideoBps, double fractionLost)
{
    // A report with loss counts less than was sent: it says nothing of the
    // encoder.
    if (!receivedVideoBps || fractionLost >= 0.02 || !m_videoSender ||
        m_videoSender->targetBitrate() <= 0)
        return;
    // What arrived against what the encoder was told for that time, in the
    // same units (packets on the wire).
    const double ratio = *receivedVideoBps / (m_videoSender->targetBitrate() * 105.0 / 100);
    m_encoderUse = m_encoderUseKnown
                       ? std::clamp(m_encoderUse * 0.7 + ratio * 0.3, minUse, maxOvershoot)
                       : std::clamp(ratio, minUse, maxOvershoot);
    m_encoderUseKnown = true;
}

void SendRateController::applyTarget(int videoTargetBps, qint64 atMs, bool congested)
{
    // VP8 at its fastest setting spends more than its target on a busy
    // picture (40 % more was seen); it is told that much less, so that
    // what leaves is the share the path gives video. A cheap picture (a
    // still or flat one) spends less than its target: it is not made up
    // for, but the ladder, whose floors are a busy picture's, sees the rate
    // that picture would need, and keeps its size.
    const int encoderBps = int(encoderRateFor(videoTargetBps) / std::max(m_encoderUse, 1.0));
    if (!m_videoSender)
        return;
    m_videoSender->setTargetBitrate(encoderBps);
    // Until what the picture costs is known it keeps its size, unless the
    // path is already overflowing.
    const int ladderBps = int(encoderBps / std::min(m_encoderUse, 1.0));
    if ((m_encoderUseKnown || congested) && m_ladder.onTarget(ladderBps, atMs))
        m_videoSender->setVideoLimits(m_ladder.current().maxHeight,
                                      m_ladder.current().maxFrameRate);
}

void SendRateController::onReport(const Report &report)
{
    if (report.audio) {
        onAudioReport(report);
        return;
    }
    BandwidthEstimator::Report input;
    input.atMs = elapsedMs();
    input.fractionLost = report.fractionLost;
    input.rttMs = report.rttMs;
    input.receivedVideoBps = receivedVideoBps(report);
    noteEncoderUse(input.receivedVideoBps, report.fractionLost);
    Sample sample;
    sample.decision = m_estimator.onReport(input);
    sample.atMs = input.atMs;
    sample.fractionLost = report.fractionLost;
    sample.rttMs = report.rttMs;
    sample.receivedVideoBps = input.receivedVideoBps;
    sample.videoTargetBps = m_estimator.videoTargetBps();
    const bool congested = report.fractionLost >= 0.02 ||
                           sample.decision == BandwidthEstimator::Decision::DecreaseForLoss ||
                           sample.decision == BandwidthEstimator::Decision::DecreaseForDelay;
    applyTarget(sample.videoTargetBps, input.atMs, congested);
    sample.encoderBps = m_videoSender ? m_videoSender->targetBitrate() : 0;
    sample.picture = m_ladder.current();
    m_history.append(sample);
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
    Q_EMIT sampleAdded(sample);
}

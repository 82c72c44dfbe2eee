#include "room/engine/webrtc/SendRateController.h"

#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/RtcpReports.h"
#include "room/engine/webrtc/RtpSender.h"

#include <atomic>
#include <gst/gst.h>
#include <mutex>

namespace {
// About ten minutes of reports.
constexpr qsizetype historyLimit = 600;
// Sender reports remembered for matching the LSR of a receiver report.
constexpr qsizetype sentReportLimit = 32;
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
                report.fractionLost = block.fractionLost / 256.0;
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
    if (sender)
        sender->setTargetBitrate(encoderRateFor(m_estimator.videoTargetBps()));
}

void SendRateController::setAudioSender(RtpSender *sender)
{
    m_audioSender = sender;
    m_shared->audioSsrc.store(sender ? sender->ssrc() : 0);
}

void SendRateController::onReport(const Report &report)
{
    if (report.audio) {
        m_audioLoss.append(report.fractionLost);
        if (m_audioLoss.size() > historyLimit)
            m_audioLoss.removeFirst();
        return;
    }
    BandwidthEstimator::Report input;
    input.atMs = (g_get_monotonic_time() * 1000 - m_startedNs) / 1'000'000;
    input.fractionLost = report.fractionLost;
    input.rttMs = report.rttMs;
    Sample sample;
    sample.decision = m_estimator.onReport(input);
    sample.atMs = input.atMs;
    sample.fractionLost = report.fractionLost;
    sample.rttMs = report.rttMs;
    sample.videoTargetBps = m_estimator.videoTargetBps();
    sample.encoderBps = encoderRateFor(sample.videoTargetBps);
    if (m_videoSender)
        m_videoSender->setTargetBitrate(sample.encoderBps);
    m_history.append(sample);
    if (m_history.size() > historyLimit)
        m_history.removeFirst();
    Q_EMIT sampleAdded(sample);
}

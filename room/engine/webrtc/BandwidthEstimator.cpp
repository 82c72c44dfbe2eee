#include "room/engine/webrtc/BandwidthEstimator.h"

#include <algorithm>

namespace {
// About a minute of reports at pion's one per second: long enough to
// remember the empty path through a stretch of overuse, short enough to
// follow a route that really got longer.
constexpr qsizetype rttWindow = 60;
} // namespace

BandwidthEstimator::BandwidthEstimator() : BandwidthEstimator(Limits{}) {}

BandwidthEstimator::BandwidthEstimator(Limits limits)
    : m_limits(limits), m_totalBps(limits.videoStartBps + limits.audioBps)
{
    setTotal(m_totalBps);
}

std::optional<int> BandwidthEstimator::baseRttMs() const
{
    if (m_recentRtts.isEmpty())
        return std::nullopt;
    return *std::min_element(m_recentRtts.begin(), m_recentRtts.end());
}

BandwidthEstimator::Decision BandwidthEstimator::onReport(const Report &report)
{
    const double loss = std::clamp(report.fractionLost, 0.0, 1.0);
    bool queueing = false;
    if (report.rttMs && *report.rttMs >= 0) {
        const std::optional<int> base = baseRttMs();
        queueing = base && *report.rttMs > *base + queueDelayMs;
        m_recentRtts.append(*report.rttMs);
        if (m_recentRtts.size() > rttWindow)
            m_recentRtts.removeFirst();
    }

    const bool mayDecrease =
        !m_lastDecreaseMs || report.atMs - *m_lastDecreaseMs >= minDecreaseIntervalMs;
    if (loss > 0.10 || queueing) {
        if (!mayDecrease)
            return Decision::Hold;
        m_lastDecreaseMs = report.atMs;
        if (loss > 0.10) {
            setTotal(m_totalBps * (1.0 - loss / 2));
            return Decision::DecreaseForLoss;
        }
        setTotal(m_totalBps * 0.85);
        return Decision::DecreaseForDelay;
    }
    if (loss >= 0.02)
        return Decision::Hold;
    if (m_lastDecreaseMs && report.atMs - *m_lastDecreaseMs < holdAfterDecreaseMs)
        return Decision::Hold;
    if (m_lastIncreaseMs && report.atMs - *m_lastIncreaseMs < minIncreaseIntervalMs)
        return Decision::Hold;
    const int before = m_totalBps;
    // The extra kbit/s lets a rate at the floor climb back in finite time.
    setTotal(m_totalBps * 1.08 + 1000);
    if (m_totalBps == before)
        return Decision::Hold;
    m_lastIncreaseMs = report.atMs;
    return Decision::Increase;
}

int BandwidthEstimator::videoTargetBps() const
{
    return m_totalBps - m_limits.audioBps;
}

void BandwidthEstimator::setTotal(double bps)
{
    const double low = double(m_limits.videoFloorBps) + m_limits.audioBps;
    const double high = double(m_limits.videoCeilingBps) + m_limits.audioBps;
    m_totalBps = int(std::clamp(bps, low, high));
}

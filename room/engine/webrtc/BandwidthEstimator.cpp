#include "room/engine/webrtc/BandwidthEstimator.h"

#include <algorithm>

namespace {
// About a minute of reports at pion's one per second: long enough to
// remember the empty path through a stretch of overuse, short enough to
// follow a route that really got longer.
constexpr qsizetype rttWindow = 60;
// After an overflow, what arrived is what the path carries: the cut goes a
// little below it, so that the queue drains.
constexpr double belowReceived = 0.9;
// A rise stops at this multiple of what arrived: an encoder that does not
// fill its target (a still picture) must not lead the estimate far past
// anything the path has shown it carries.
constexpr double aboveReceived = 1.5;
// Near the last overflow (from this share of it) the rate rises gently;
// this far past it the overflow is forgotten.
constexpr double nearOverflow = 0.9;
constexpr double pastOverflow = 1.1;
constexpr double firstProbe = 1.25;
// Cuts this close together answer one overflow.
constexpr qint64 sameOverflowMs = 3000;
// The weight of each new report in the path's average loss: the last five
// or so reports (some hundreds of packets) count.
constexpr double pathLossWeight = 0.25;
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

bool BandwidthEstimator::queueing(const Report &report) const
{
    const std::optional<int> base = baseRttMs();
    if (!report.rttMs || !base)
        return false;
    const int queued = *report.rttMs - *base;
    if (queued > queueDelayMs)
        return true;
    return queued > risingQueueDelayMs && m_lastRttMs && *report.rttMs - *m_lastRttMs > growthMs;
}

BandwidthEstimator::Decision BandwidthEstimator::onReport(const Report &report)
{
    const double loss = std::clamp(report.fractionLost, 0.0, 1.0);
    const bool queue = queueing(report);
    // A drop-tail queue loses only once it is full, long after the round
    // trip showed it: moderate loss with the round trip at its base is the
    // path's own (radio, a lossy link), and holding on it would keep the
    // rate far under a path that has room.
    const std::optional<int> base = baseRttMs();
    const bool pathLoss =
        report.rttMs && base && *report.rttMs - *base <= risingQueueDelayMs && loss <= 0.10;
    if (report.rttMs && *report.rttMs >= 0) {
        m_recentRtts.append(*report.rttMs);
        if (m_recentRtts.size() > rttWindow)
            m_recentRtts.removeFirst();
        m_lastRttMs = report.rttMs;
    }

    if (!queue && loss <= 0.10)
        m_pathLossAverage += (loss - m_pathLossAverage) * pathLossWeight;

    if (loss > 0.10)
        return decrease(report, Decision::DecreaseForLoss, 1.0 - loss / 2);
    if (queue)
        return decrease(report, Decision::DecreaseForDelay, 0.85);
    if (loss >= 0.02 && !pathLoss)
        return Decision::Hold;
    if (m_lastDecreaseMs && report.atMs - *m_lastDecreaseMs < holdAfterDecreaseMs)
        return Decision::Hold;
    if (m_lastIncreaseMs && report.atMs - *m_lastIncreaseMs < minIncreaseIntervalMs)
        return Decision::Hold;

    // Past the overflow, the path has room again: the first fast rise from
    // there goes only a quarter past it, where a path that has not
    // widened shows its queue before the rate is far over it.
    std::optional<double> probeLimit;
    if (m_overflowBps && m_totalBps >= *m_overflowBps * pastOverflow) {
        probeLimit = *m_overflowBps * firstProbe;
        m_overflowBps.reset();
    }
    // Fast back to just under where the path last overflowed, gently
    // around that point, fast again once past it.
    const bool near = (m_overflowBps && m_totalBps >= *m_overflowBps * nearOverflow) ||
                      loss >= 0.02 || m_pathLossAverage >= lossyPath;
    // The extra kbit/s lets a rate at the floor climb in finite time.
    double next = m_totalBps * (near ? gentleIncrease : fastIncrease) + 1000;
    if (m_overflowBps && !near)
        next = std::max(std::min(next, *m_overflowBps * nearOverflow),
                        m_totalBps * gentleIncrease + 1000);
    if (probeLimit)
        next = std::min(next, std::max(*probeLimit, m_totalBps * gentleIncrease + 1000));
    if (report.receivedVideoBps) {
        // Near the path's limit a probe goes a gentle step past what the path
        // carried, not past a target the encoder did not fill: a target far
        // above what is sent lets the next key frame overflow the queue.
        const double start = double(m_limits.videoStartBps) + m_limits.audioBps;
        const double received = double(*report.receivedVideoBps) + m_limits.audioBps;
        const double above = near ? gentleIncrease : aboveReceived;
        next = std::min(next, std::max({received * above, start, double(m_totalBps)}));
    }
    const int before = m_totalBps;
    setTotal(next);
    if (m_totalBps == before)
        return Decision::Hold;
    m_lastIncreaseMs = report.atMs;
    return Decision::Increase;
}

BandwidthEstimator::Decision BandwidthEstimator::decrease(const Report &report, Decision why,
                                                          double factor)
{
    if (m_lastDecreaseMs && report.atMs - *m_lastDecreaseMs < minDecreaseIntervalMs)
        return Decision::Hold;
    // The queue of one overflow drains over the next reports, which still
    // show it at a rate already cut: the overflow is where it began.
    const bool sameOverflow =
        m_lastDecreaseMs && m_overflowBps && report.atMs - *m_lastDecreaseMs < sameOverflowMs;
    m_lastDecreaseMs = report.atMs;
    double next = m_totalBps * factor;
    double overflow = m_totalBps;
    if (report.receivedVideoBps) {
        const double received = double(*report.receivedVideoBps) + m_limits.audioBps;
        next = std::min(next, received * belowReceived);
        // What the path carried when it overflowed, not the rate we asked
        // for: an encoder that overshoots its target fills the path below
        // that rate, and remembering our own rate would put the gentle
        // zone far under the path.
        overflow = received;
    }
    if (sameOverflow)
        overflow = std::max(overflow, double(*m_overflowBps));
    m_overflowBps = int(overflow);
    setTotal(next);
    return why;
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

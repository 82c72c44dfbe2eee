/*
 * Each interval either raises the latency and restarts the calm count, or counts as calm.
 */
#include "room/engine/webrtc/JitterBufferTuner.h"

#include <algorithm>
#include <cmath>

int JitterBufferTuner::observe(const Interval &interval)
{
    const int jitterNeedMs = int(std::ceil(interval.jitterMs * jitterFactor));
    int next = m_latencyMs;
    if (interval.latePackets > 0)
        next = std::max(m_latencyMs + raiseStepMs, jitterNeedMs);
    else if (jitterNeedMs > m_latencyMs)
        next = jitterNeedMs;
    if (next > m_latencyMs) {
        m_calmIntervals = 0;
        // A late packet at the 200 ms ceiling gives next = 220, so the latency stays put but the
        // calm count restarts.
        m_latencyMs = std::min(next, ceilingMs);
        return m_latencyMs;
    }
    if (++m_calmIntervals >= calmIntervalsToLower) {
        m_calmIntervals = 0;
        m_latencyMs = std::max({m_latencyMs - lowerStepMs, jitterNeedMs, floorMs});
    }
    return m_latencyMs;
}

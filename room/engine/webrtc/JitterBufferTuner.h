#pragma once

#include <QtGlobal>

// Chooses the jitter-buffer latency of received media from what the
// jitter buffers saw over the last interval. Every received frame waits
// this long, so it starts at the floor, which a LAN or a good line needs;
// packets that came too late to be played, or a smoothed arrival jitter
// that a latency this low would not cover, raise it at once; it comes down
// again only slowly, a step after each run of calm intervals, so a path
// that is bad now and then does not make it swing.
//
// A value type without GStreamer, fed by JitterBufferWatch.
class JitterBufferTuner
{
public:
    struct Interval
    {
        quint64 latePackets = 0; // arrived after their time to be played
        double jitterMs = 0;     // the highest smoothed arrival jitter of the streams
    };

    static constexpr int floorMs = 20;
    static constexpr int ceilingMs = 200;
    // A late packet raises the latency at least this much.
    static constexpr int raiseStepMs = 20;
    // The latency covers this many times the smoothed jitter: arrivals
    // scatter around it, and a few reach three times as far.
    static constexpr double jitterFactor = 3.0;
    // After this many calm intervals in a row the latency is lowered by a
    // step.
    static constexpr int calmIntervalsToLower = 10;
    static constexpr int lowerStepMs = 10;

    int latencyMs() const { return m_latencyMs; }
    // Takes the interval's figures; returns the latency to use from now on.
    int observe(const Interval &interval);

private:
    int m_latencyMs = floorMs;
    int m_calmIntervals = 0;
};

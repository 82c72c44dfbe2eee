#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

// Decides how fast this side may send, from what the far end reports about
// the media it received (RTCP receiver reports: the fraction lost since the
// last report, how much arrived, and through LSR/DLSR the round trip). Delay
// and loss both count, in the manner of Google's congestion control:
//
//   a queue on the path (the round trip well above its base, or above it
//   and growing), or loss above 10 %
//                         -> just under what the far end received, and at
//                            least a step below the rate sent
//   loss of 2 % .. 10 %   -> hold, but with the round trip at its base
//                            (the path's own loss, not a queue's) rise
//                            gently
//   otherwise             -> rise: fast (x 1.35 a report) up to just under
//                            where the path last overflowed, gently
//                            (x 1.08) around that point, fast again past
//                            it; never above 1.5 times what arrived
//                            (fast), or 1.08 times (gently)
//
// A path that loses packets of its own (a few per cent, report after
// report, with the round trip at its base) is climbed gently throughout:
// its overflow cannot be told from its usual loss until the queue is full,
// and one report that happens to lose a little less must not start a leap
// far past it. The judgement rests on the loss averaged over the recent
// reports without a queue, not on a single report's few packets.
//
// A call starts at a moderate rate, as the path's capacity is unknown, and
// finds a clean path's rate within seconds. A rate well past the point of
// the last overflow forgets it: the path has widened (a cap lifted), and
// the rest of the way is climbed fast again.
//
// The estimate covers everything sent. Audio is served first: it keeps its
// share whatever happens, and video gets what is left, between a floor and
// a ceiling. Decreases are at most one per report interval, and after a
// decrease the rate holds for a moment before it may rise again, so that a
// rate that just overflowed the path is not tried again at once.
class BandwidthEstimator
{
public:
    struct Limits
    {
        int videoFloorBps = 60'000;
        int videoCeilingBps = 1'200'000;
        // A moderate start (about 300 kbit/s in all): a start above the path
        // would take its first round trips with a queue already standing.
        int videoStartBps = 250'000;
        // Audio's share: the encoder's rate plus its packets' overhead.
        int audioBps = 32'000 + 20'000;
    };

    struct Report
    {
        qint64 atMs = 0;          // when it arrived (monotonic)
        double fractionLost = 0;  // 0..1, since the previous report
        std::optional<int> rttMs; // when the report carried LSR/DLSR
        // The video the far end received since its previous report, in
        // bit/s, when that is known.
        std::optional<int> receivedVideoBps;
    };

    enum class Decision
    {
        Hold,
        Increase,
        DecreaseForLoss,
        DecreaseForDelay
    };

    BandwidthEstimator();
    explicit BandwidthEstimator(Limits limits);

    Decision onReport(const Report &report);

    // What the video encoder should aim at.
    int videoTargetBps() const;
    int totalBps() const { return m_totalBps; }
    // The smallest recent round trip, taken as the path without queueing.
    std::optional<int> baseRttMs() const;
    Limits limits() const { return m_limits; }

    // A round trip this much above the base means a queue on the path...
    static constexpr int queueDelayMs = 60;
    // ... and so does one this much above it that grew by growthMs since the
    // previous report: the queue is filling now.
    // Both above what a loaded machine's or a radio link's jitter adds.
    static constexpr int risingQueueDelayMs = 40;
    static constexpr int growthMs = 20;
    static constexpr qint64 minDecreaseIntervalMs = 800;
    static constexpr qint64 minIncreaseIntervalMs = 700;
    static constexpr qint64 holdAfterDecreaseMs = 1000;
    // Rises per report.
    static constexpr double fastIncrease = 1.35;
    static constexpr double gentleIncrease = 1.08;
    // The average loss without a queue from which a path counts as lossy.
    static constexpr double lossyPath = 0.01;

private:
    bool queueing(const Report &report) const;
    Decision decrease(const Report &report, Decision why, double factor);
    void setTotal(double bps);

    Limits m_limits;
    int m_totalBps;
    QList<int> m_recentRtts; // the last reports' round trips, for the base
    std::optional<int> m_lastRttMs;
    // The loss of the reports without a queue, averaged (exponentially).
    double m_pathLossAverage = 0;
    // The total rate at which the path last overflowed, until it is passed.
    std::optional<int> m_overflowBps;
    std::optional<qint64> m_lastDecreaseMs;
    std::optional<qint64> m_lastIncreaseMs;
};

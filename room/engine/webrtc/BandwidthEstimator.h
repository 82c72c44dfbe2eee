#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

// Decides how fast this side may send, from what the far end reports about
// the media it received (RTCP receiver reports: the fraction lost since the
// last report and, through LSR/DLSR, the round trip). A loss-based
// controller in the manner of the loss half of Google's congestion control,
// with the round trip as an early sign of a queue building up:
//
//   loss above 10 %                -> rate * (1 - loss / 2)
//   round trip well above its base -> rate * 0.85 (a queue is filling)
//   loss below 2 %                 -> rate * 1.08, at most once a second
//   otherwise                      -> hold
//
// The estimate covers everything sent. Audio is served first: it keeps its
// share whatever happens, and video gets what is left, between a floor and a
// ceiling. Decreases are at most one per report interval, and after a
// decrease the rate holds for a while before it may rise again, so that a
// rate that just overflowed the path is not tried again at once.
class BandwidthEstimator
{
public:
    struct Limits
    {
        int videoFloorBps = 100'000;
        int videoCeilingBps = 1'200'000;
        // Low, as a path's capacity is unknown at first: a start above it would
        // take its first round trips with a queue already standing, and
        // that queue for the empty path.
        int videoStartBps = 300'000;
        // Audio's share: the encoder's rate plus its packets' overhead.
        int audioBps = 32'000 + 20'000;
    };

    struct Report
    {
        qint64 atMs = 0;          // when it arrived (monotonic)
        double fractionLost = 0;  // 0..1, since the previous report
        std::optional<int> rttMs; // when the report carried LSR/DLSR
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

    // A round trip this much above the base means a queue on the path.
    static constexpr int queueDelayMs = 100;
    static constexpr qint64 minDecreaseIntervalMs = 800;
    static constexpr qint64 minIncreaseIntervalMs = 900;
    static constexpr qint64 holdAfterDecreaseMs = 2000;

private:
    void setTotal(double bps);

    Limits m_limits;
    int m_totalBps;
    QList<int> m_recentRtts; // the last reports' round trips, for the base
    std::optional<qint64> m_lastDecreaseMs;
    std::optional<qint64> m_lastIncreaseMs;
};

// How the send rate follows the path: the estimator's decisions over
// sequences of receiver reports, and the RTCP reading that feeds it.
#include "room/engine/webrtc/BandwidthEstimator.h"
#include "room/engine/webrtc/RtcpReports.h"
#include "room/engine/webrtc/VideoLadder.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using Decision = BandwidthEstimator::Decision;

namespace {

struct Step
{
    qint64 atMs;
    double loss;
    std::optional<int> rttMs;
    std::optional<int> receivedVideoBps = std::nullopt;
};

struct Case
{
    const char *name;
    std::vector<Step> steps;
    Decision lastDecision;
    int videoTargetBps; // after the last step
};

// Default limits: video 60 kbit/s .. 1.2 Mbit/s from 250 kbit/s, audio's
// share 52 kbit/s, so the estimate starts at 302 kbit/s.
const std::vector<Case> cases = {
    {"a clean report rises fast", {{1000, 0.0, 40}}, Decision::Increase, 356'700},
    {"loss just under 2 % still rises", {{1000, 0.019, 40}}, Decision::Increase, 356'700},
    {"loss of 2 % holds", {{1000, 0.02, 40}}, Decision::Hold, 250'000},
    {"loss of 10 % holds", {{1000, 0.10, 40}}, Decision::Hold, 250'000},
    {"loss of 5 % with the round trip at its base rises gently",
     {{1000, 0.0, 40}, {2000, 0.05, 60}},
     Decision::Increase,
     390'396},
    {"on a path that keeps losing about 2 %, a report just under it still rises gently",
     {{1000, 0.0, 40}, {2000, 0.023, 40}, {3000, 0.021, 40}, {4000, 0.023, 40}, {5000, 0.019, 40}},
     Decision::Increase,
     508'536},
    {"loss of 5 % with a queue standing holds",
     {{1000, 0.0, 40}, {2000, 0.05, 75}, {3000, 0.05, 90}},
     Decision::Hold,
     390'396},
    {"loss of 30 % cuts by 15 %", {{1000, 0.30, 40}}, Decision::DecreaseForLoss, 204'700},
    {"total loss halves", {{1000, 1.0, std::nullopt}}, Decision::DecreaseForLoss, 99'000},
    {"a loss above one is taken as one",
     {{1000, 7.0, std::nullopt}},
     Decision::DecreaseForLoss,
     99'000},
    {"a cut goes just under what arrived",
     {{1000, 0.30, 40, 150'000}},
     Decision::DecreaseForLoss,
     129'800},
    {"a second cut within 800 ms waits",
     {{1000, 0.30, 40}, {1300, 0.30, 40}},
     Decision::Hold,
     204'700},
    {"a second cut after 800 ms applies",
     {{1000, 0.30, 40}, {1800, 0.30, 40}},
     Decision::DecreaseForLoss,
     166'195},
    {"no rise within 1 s of a cut", {{1000, 0.30, 40}, {1900, 0.0, 40}}, Decision::Hold, 204'700},
    {"after a deep cut the rate climbs back to just under where it overflowed",
     {{1000, 0.60, 40}, {2000, 0.0, 40}},
     Decision::Increase,
     219'800},
    {"a rate cut to just under where it overflowed still rises",
     {{1000, 0.30, 40, 150'001}, {2000, 0.0, 40}},
     Decision::Increase,
     145'344},
    {"there it rises gently",
     {{1000, 0.60, 40}, {2000, 0.0, 40}, {3000, 0.0, 40}},
     Decision::Increase,
     242'544},
    {"rises at most once in 700 ms", {{1000, 0.0, 40}, {1500, 0.0, 40}}, Decision::Hold, 356'700},
    {"a round trip 60 ms over its base is a queue",
     {{1000, 0.0, 40}, {2000, 0.0, 101}},
     Decision::DecreaseForDelay,
     295'395},
    {"a round trip 45 ms over its base and growing is a queue filling",
     {{1000, 0.0, 40}, {2000, 0.0, 85}},
     Decision::DecreaseForDelay,
     295'395},
    {"a round trip within 40 ms of its base is not",
     {{1000, 0.0, 40}, {2000, 0.0, 79}},
     Decision::Increase,
     500'745},
    {"a standing queue that stops growing is not cut again",
     {{1000, 0.0, 40}, {2000, 0.0, 90}, {3100, 0.0, 95}},
     Decision::Increase,
     324'186},
    {"the first round trip sets the base, whatever it is",
     {{1000, 0.0, 900}},
     Decision::Increase,
     356'700},
    {"reports without a round trip still count loss",
     {{1000, 0.5, std::nullopt}},
     Decision::DecreaseForLoss,
     174'500},
    {"a rise stops at 1.5 times what arrived",
     {{1000, 0.0, 40, 200'000}},
     Decision::Increase,
     326'000},
    {"a gentle rise stops a gentle step past what arrived",
     {{1000, 0.0, 40}, {2000, 0.05, 40}, {3000, 0.05, 40, 368'000}},
     Decision::Increase,
     401'600},
    {"what arrived never holds the rate under its start",
     {{1000, 0.0, 40, 10'000}},
     Decision::Hold,
     250'000},
};

class EstimatorCases : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(EstimatorCases, DecidesFromTheReports)
{
    const Case &c = GetParam();
    BandwidthEstimator estimator;
    Decision decision = Decision::Hold;
    for (const Step &step : c.steps)
        decision = estimator.onReport({step.atMs, step.loss, step.rttMs, step.receivedVideoBps});
    EXPECT_EQ(int(decision), int(c.lastDecision));
    EXPECT_EQ(estimator.videoTargetBps(), c.videoTargetBps);
}

INSTANTIATE_TEST_SUITE_P(Table, EstimatorCases, ::testing::ValuesIn(cases), [](const auto &info) {
    std::string name;
    for (const char *at = info.param.name; *at; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
    return name;
});

namespace {

// A path for the estimator alone, report by report: a link of a rate with
// a queue of 200 ms in front of it (what is sent above the rate is first
// queued, then dropped) and random loss.
class SimulatedPath
{
public:
    explicit SimulatedPath(double capacity, double loss = 0)
        : capacityBps(capacity), randomLoss(loss)
    {
    }
    double capacityBps;
    double randomLoss;
    int baseRttMs = 40;

    BandwidthEstimator::Report report(const BandwidthEstimator &estimator, qint64 atMs)
    {
        const double sent = estimator.totalBps();
        const double over = std::max(0.0, sent - capacityBps);
        m_queuedBits = std::clamp(m_queuedBits + over - (over > 0 ? 0 : capacityBps - sent), 0.0,
                                  capacityBps * 0.2);
        const double delivered = std::min(sent, capacityBps);
        const double overflow = m_queuedBits >= capacityBps * 0.2 ? over / sent : 0.0;
        const double random = randomLoss * (atMs / 1000 % 2 ? 0.75 : 1.25);
        const double loss = std::min(1.0, overflow + random);
        const int rtt = baseRttMs + int(m_queuedBits * 1000 / capacityBps);
        const int audio = estimator.limits().audioBps;
        return {atMs, loss, rtt, int(std::max(0.0, delivered * (1 - random) - audio))};
    }

private:
    double m_queuedBits = 0;
};

// Runs reports a second apart from fromS to toS; the estimates after each.
std::vector<int> runPath(BandwidthEstimator &estimator, SimulatedPath &path, int fromS, int toS)
{
    std::vector<int> totals;
    for (int second = fromS; second <= toS; ++second) {
        estimator.onReport(path.report(estimator, second * 1000));
        totals.push_back(estimator.totalBps());
    }
    return totals;
}

} // namespace

TEST(BandwidthEstimator, StaysBetweenFloorAndCeiling)
{
    BandwidthEstimator falling;
    BandwidthEstimator rising;
    for (int second = 1; second <= 60; ++second) {
        falling.onReport({second * 1000, 0.6, 500});
        rising.onReport({second * 1000, 0.0, 20});
    }
    EXPECT_EQ(falling.videoTargetBps(), 60'000);
    EXPECT_EQ(rising.videoTargetBps(), 1'200'000);
}

// From its moderate start the estimate finds a clean path's rate within
// seconds, and comes back from the floor as fast.
TEST(BandwidthEstimator, ReachesACleanPathsRateWithinSeconds)
{
    const int ceiling = BandwidthEstimator::Limits{}.videoCeilingBps;
    BandwidthEstimator estimator;
    SimulatedPath path{10'000'000};
    const std::vector<int> totals = runPath(estimator, path, 1, 8);
    EXPECT_EQ(estimator.videoTargetBps(), ceiling);
    EXPECT_LT(totals.front(), 450'000) << "the first rise is a step, not a leap";
}

// Paths of 300 and 500 kbit/s with 2 % random loss: once settled, the
// estimate stays in a narrow band around the path's rate and under it on
// average, neither collapsing on the random loss nor running far over the
// path (a probe just past it is cut at the next report).
TEST(BandwidthEstimator, SettlesBelowANarrowLossyPath)
{
    for (const double capacity : {300'000.0, 500'000.0}) {
        BandwidthEstimator estimator;
        SimulatedPath path{capacity, 0.02};
        const std::vector<int> totals = runPath(estimator, path, 1, 120);
        const auto settled = totals.begin() + 20;
        const double sum = std::accumulate(settled, totals.end(), 0.0);
        EXPECT_GT(*std::min_element(settled, totals.end()), capacity * 0.6) << capacity;
        EXPECT_LT(*std::max_element(settled, totals.end()), capacity * 1.15) << capacity;
        EXPECT_LT(sum / double(totals.end() - settled), capacity) << capacity;
    }
}

// A cap that comes and goes: the rate follows it down, and within 10 s of
// the cap lifting it is back at 90 % of what the open path allows.
TEST(BandwidthEstimator, RecoversWithinTenSecondsOfACapLifting)
{
    const int ceiling =
        BandwidthEstimator::Limits{}.videoCeilingBps + BandwidthEstimator::Limits{}.audioBps;
    BandwidthEstimator estimator;
    SimulatedPath path{2'000'000};
    runPath(estimator, path, 1, 20);
    EXPECT_EQ(estimator.totalBps(), ceiling);
    path.capacityBps = 300'000;
    const std::vector<int> capped = runPath(estimator, path, 21, 40);
    EXPECT_LT(*std::max_element(capped.begin() + 5, capped.end()), 330'000);
    path.capacityBps = 2'000'000;
    const std::vector<int> lifted = runPath(estimator, path, 41, 50);
    EXPECT_GE(lifted.back(), ceiling * 0.9);
}

// The ladder from a sequence of encoder targets: the rung after each.
TEST(VideoLadder, StepsDownAtOnceAndUpWithMarginAndPause)
{
    struct Target
    {
        qint64 atMs;
        int bps;
        int rung; // 0 the source's size .. 4 160x90 at 15 frames a second
    };
    const std::vector<std::pair<const char *, std::vector<Target>>> sequences = {
        {"a call's start rate gets 480x270", {{0, 238'000, 1}}},
        {"a full rate keeps the source's size", {{0, 1'000'000, 0}}},
        {"a collapse goes down several rungs at once", {{0, 1'000'000, 0}, {1000, 50'000, 4}}},
        {"160x90 keeps 30 frames a second down to 15 % under 60 kbit/s",
         {{0, 70'000, 3}, {1000, 52'000, 3}, {2000, 50'000, 4}}},
        {"no step up within 2 s of a change",
         {{0, 1'000'000, 0}, {1000, 50'000, 4}, {2500, 1'000'000, 4}}},
        {"then, the rate held for a second, straight to the rung it fits",
         {{0, 1'000'000, 0}, {1000, 50'000, 4}, {3000, 1'000'000, 4}, {4000, 1'000'000, 0}}},
        {"a rate that falls back before it held does not step up",
         {{0, 300'000, 1}, {5000, 500'000, 1}, {5900, 300'000, 1}, {6900, 500'000, 1}}},
        {"up only 20 % above the larger rung's floor",
         {{0, 300'000, 1},
          {5000, 479'000, 1},
          {6000, 479'000, 1},
          {7000, 480'000, 1},
          {8000, 480'000, 0}}},
        {"a rate moving around a floor does not flap",
         {{0, 300'000, 1}, {5000, 175'000, 1}, {6000, 160'000, 2}, {9000, 230'000, 2}}},
    };
    for (const auto &[name, targets] : sequences) {
        VideoLadder ladder;
        for (const Target &target : targets) {
            ladder.onTarget(target.bps, target.atMs);
            EXPECT_EQ(ladder.index(), target.rung) << name << " at " << target.atMs << " ms";
        }
    }
    // The rungs: 640x360 (the source's), 480x270, 320x180, 160x90 at 30, at 15.
    const QList<VideoLadder::Rung> &rungs = VideoLadder::rungs();
    ASSERT_EQ(rungs.size(), 5);
    EXPECT_EQ(rungs[0].maxHeight, 0);
    EXPECT_EQ(rungs[3].maxHeight, 90);
    EXPECT_EQ(rungs[3].maxFrameRate, 30);
    EXPECT_EQ(rungs[4].maxFrameRate, 15);
}

namespace {

void put32(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
}

// A report block as a receiver writes it.
void putBlock(QByteArray &bytes, quint32 ssrc, quint8 fraction, qint32 lost, quint32 jitter,
              quint32 lsr, quint32 dlsr)
{
    put32(bytes, ssrc);
    put32(bytes, quint32(fraction) << 24 | (quint32(lost) & 0xffffff));
    put32(bytes, 0x00010203); // extended highest sequence number
    put32(bytes, jitter);
    put32(bytes, lsr);
    put32(bytes, dlsr);
}

void putHeader(QByteArray &bytes, int count, quint8 type, int words)
{
    bytes.append(char(0x80 | count));
    bytes.append(char(type));
    bytes.append(char((words - 1) >> 8));
    bytes.append(char((words - 1) & 0xff));
}

// SR with one block, RR with two, then an SDES, as one compound.
QByteArray compound()
{
    QByteArray bytes;
    putHeader(bytes, 1, 200, 13);
    put32(bytes, 0xaaaa0001);             // sender
    put32(bytes, 0xe1234567);             // NTP seconds
    put32(bytes, 0x89abcdef);             // NTP fraction
    put32(bytes, 1000);                   // RTP time
    put32(bytes, 50);                     // packets
    put32(bytes, 5000);                   // octets
    putBlock(bytes, 0x11, 0, 0, 7, 0, 0); // nothing received from us yet
    putHeader(bytes, 2, 201, 14);
    put32(bytes, 0xbbbb0002);
    putBlock(bytes, 0x22, 64, 12, 90, 0x456789ab, 32768);
    putBlock(bytes, 0x33, 0, -3, 0, 0, 0); // duplicates count below zero
    putHeader(bytes, 1, 202, 2);
    put32(bytes, 0xbbbb0002);
    put32(bytes, 0);
    return bytes;
}

} // namespace

TEST(RtcpReports, ReadsSenderInfoAndEveryReportBlock)
{
    const QByteArray bytes = compound();
    const auto infos = RtcpReports::senderInfos(bytes);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].ssrc, 0xaaaa0001u);
    EXPECT_EQ(infos[0].ntpMiddle(), 0x456789abu);

    const auto blocks = RtcpReports::reportBlocks(bytes);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].reporterSsrc, 0xaaaa0001u);
    EXPECT_EQ(blocks[0].jitter, 7u);
    EXPECT_EQ(blocks[1].reporterSsrc, 0xbbbb0002u);
    EXPECT_EQ(blocks[1].ssrc, 0x22u);
    EXPECT_EQ(blocks[1].fractionLost, 64);
    EXPECT_EQ(blocks[1].cumulativeLost, 12);
    EXPECT_EQ(blocks[1].extendedHighestSequence, 0x00010203u);
    EXPECT_EQ(blocks[1].lastSenderReport, infos[0].ntpMiddle());
    EXPECT_EQ(blocks[1].delaySinceLastSenderReport, 32768u);
    EXPECT_EQ(blocks[2].cumulativeLost, -3);
}

TEST(RtcpReports, StopsAtWhatIsMalformed)
{
    const QByteArray bytes = compound();
    // Cut inside the RR's second block: the SR's block and the RR's first remain.
    EXPECT_EQ(RtcpReports::reportBlocks(bytes.left(52 + 4 + 4 + 24 + 10)).size(), 1);
    // A length that runs past the end drops that packet.
    QByteArray lying = bytes;
    lying[52 + 3] = char(100);
    EXPECT_EQ(RtcpReports::reportBlocks(lying).size(), 1);
    // A count larger than the packet holds: the blocks it does hold.
    QByteArray overCounted = bytes;
    overCounted[52] = char(0x80 | 5);
    EXPECT_EQ(RtcpReports::reportBlocks(overCounted).size(), 3);
    // Not RTP version 2: nothing at all.
    QByteArray wrongVersion = bytes;
    wrongVersion[0] = char(0x40 | 1);
    EXPECT_TRUE(RtcpReports::reportBlocks(wrongVersion).isEmpty());
    EXPECT_TRUE(RtcpReports::senderInfos(QByteArray("\x80", 1)).isEmpty());
}

// How the send rate follows the path: the estimator's decisions over
// sequences of receiver reports, and the RTCP reading that feeds it.
#include "room/engine/webrtc/BandwidthEstimator.h"
#include "room/engine/webrtc/RtcpReports.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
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
};

struct Case
{
    const char *name;
    std::vector<Step> steps;
    Decision lastDecision;
    int videoTargetBps; // after the last step
};

// Default limits: video 100 kbit/s .. 1.2 Mbit/s from 300 kbit/s, audio's
// share 52 kbit/s, so the estimate starts at 352 kbit/s.
const std::vector<Case> cases = {
    {"no loss raises by 8 %", {{1000, 0.0, 40}}, Decision::Increase, 329'160},
    {"loss just under 2 % still raises", {{1000, 0.019, 40}}, Decision::Increase, 329'160},
    {"loss of 2 % holds", {{1000, 0.02, 40}}, Decision::Hold, 300'000},
    {"loss of 10 % holds", {{1000, 0.10, 40}}, Decision::Hold, 300'000},
    {"loss of 30 % cuts by 15 %", {{1000, 0.30, 40}}, Decision::DecreaseForLoss, 247'200},
    {"total loss halves", {{1000, 1.0, std::nullopt}}, Decision::DecreaseForLoss, 124'000},
    {"a loss above one is taken as one",
     {{1000, 7.0, std::nullopt}},
     Decision::DecreaseForLoss,
     124'000},
    {"a second cut within 800 ms waits",
     {{1000, 0.30, 40}, {1300, 0.30, 40}},
     Decision::Hold,
     247'200},
    {"a second cut after 800 ms applies",
     {{1000, 0.30, 40}, {1800, 0.30, 40}},
     Decision::DecreaseForLoss,
     202'320},
    {"no rise within 2 s of a cut",
     {{1000, 0.30, 40}, {2000, 0.0, 40}, {2900, 0.0, 40}},
     Decision::Hold,
     247'200},
    {"a rise 2 s after a cut", {{1000, 0.30, 40}, {3000, 0.0, 40}}, Decision::Increase, 272'136},
    {"rises at most once in 900 ms", {{1000, 0.0, 40}, {1500, 0.0, 40}}, Decision::Hold, 329'160},
    {"a round trip 100 ms over its base is a queue",
     {{1000, 0.0, 40}, {2000, 0.0, 141}},
     Decision::DecreaseForDelay,
     271'986},
    {"a round trip within 100 ms of its base is not",
     {{1000, 0.0, 40}, {2000, 0.0, 140}},
     Decision::Increase,
     360'652},
    {"the first round trip sets the base, whatever it is",
     {{1000, 0.0, 900}},
     Decision::Increase,
     329'160},
    {"reports without a round trip still count loss",
     {{1000, 0.5, std::nullopt}},
     Decision::DecreaseForLoss,
     212'000},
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
        decision = estimator.onReport({step.atMs, step.loss, step.rttMs});
    EXPECT_EQ(int(decision), int(c.lastDecision));
    EXPECT_EQ(estimator.videoTargetBps(), c.videoTargetBps);
}

INSTANTIATE_TEST_SUITE_P(Table, EstimatorCases, ::testing::ValuesIn(cases), [](const auto &info) {
    std::string name;
    for (const char *at = info.param.name; *at; ++at)
        name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
    return name;
});

TEST(BandwidthEstimator, StaysBetweenFloorAndCeiling)
{
    BandwidthEstimator falling;
    BandwidthEstimator rising;
    for (int second = 1; second <= 60; ++second) {
        falling.onReport({second * 1000, 0.6, 500});
        rising.onReport({second * 1000, 0.0, 20});
    }
    EXPECT_EQ(falling.videoTargetBps(), 100'000);
    EXPECT_EQ(rising.videoTargetBps(), 1'200'000);
    // From the floor, a clean path brings the rate back up.
    for (int second = 61; second <= 120; ++second)
        falling.onReport({second * 1000, 0.0, 40});
    EXPECT_EQ(falling.videoTargetBps(), 1'200'000);
}

// A path of 500 kbit/s with 2 % random loss and a queue that fills once the
// rate is above it: once settled, the estimate stays in a narrow band just
// under the path's rate, neither collapsing on the random loss nor running
// far over the path.
TEST(BandwidthEstimator, SettlesBelowANarrowLossyPath)
{
    constexpr double capacity = 500'000;
    BandwidthEstimator estimator;
    double lowest = capacity * 10;
    double highest = 0;
    double sum = 0;
    int counted = 0;
    for (int second = 1; second <= 120; ++second) {
        const double sent = estimator.totalBps();
        const double overflow = sent > capacity ? (sent - capacity) / sent : 0.0;
        // Random loss varies around 2 % from report to report.
        const double loss = overflow + (second % 2 ? 0.015 : 0.025);
        const int rtt = sent > capacity ? 40 + 200 : 40;
        estimator.onReport({second * 1000, loss, rtt});
        if (second > 30) {
            lowest = std::min(lowest, double(estimator.totalBps()));
            highest = std::max(highest, double(estimator.totalBps()));
            sum += estimator.totalBps();
            ++counted;
        }
    }
    EXPECT_GT(lowest, capacity * 0.6);
    EXPECT_LT(highest, capacity * 1.1);
    EXPECT_LT(sum / counted, capacity);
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

// A room on a narrow, lossy path: one participant reaches the development
// server's SFU only through the TURN server, and only through a relay of
// 500 kbit/s that loses 2 % of the datagrams each way (the test kit's
// ConstrainedUdpRelay in front of coturn). Its camera sends a busy picture
// whose VP8 rate follows the encoder's target. The far side must keep
// decoding its video and hearing its tone without long gaps, the encoder's
// target must come down to what the path carries, and the round trip must
// stay near that of the empty path. The test prints what it saw, second by
// second. A second call runs behind a cap that lifts halfway (the relay's
// shape changed while it runs): the picture gets smaller under the cap and
// the rate and size climb back once it is gone.
#include "BusyCamera.h"
#include "DevServerMeetings.h"
#include "RoomFixtures.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/JoinPhases.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/SendRateController.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "testkit/ConstrainedUdpRelay.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr qint64 pathBitsPerSecond = 500'000;
constexpr double pathLoss = 0.02;

struct Participant
{
    QString token;
    Json user;
    // Bob's camera stays off: the light default pattern, so that only the
    // sender's picture costs the machine much.
    std::shared_ptr<PatternCaptureSources> sources = std::make_shared<PatternCaptureSources>();
    RecordingNotices notices;
    std::unique_ptr<RoomSession> session;
};

// What one participant has seen of another, and the sender's state.
struct Moment
{
    qint64 atMs = 0;
    quint64 frames = 0;  // decoded by the viewer
    quint64 audible = 0; // audible 10 ms buffers at the viewer's speaker
    int encoderBps = 0;
    ConstrainedUdpRelay::Counts up;
};

class ConstrainedPathTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ConstrainedUdpRelay::Shape shape{pathBitsPerSecond, pathLoss, 200ms};
        s_relay = std::make_unique<ConstrainedUdpRelay>(shape, shape, 14);
        if (!s_relay->start())
            return;
        DevServer::Options options;
        options.turn = true;
        // Meetings name the relay as their TURN server; it forwards to coturn.
        options.extraArguments = {u"--meeting-turn=127.0.0.1:"_s +
                                  QString::number(s_relay->port())};
        s_server = std::make_unique<DevServer>(options);
        s_started = s_server->start();
        if (s_started)
            s_relay->setTargetPort(quint16(s_server->turnAddress().section(u':', 1).toUInt()));
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_relay.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_started) << (s_server ? qPrintable(s_server->errorText())
                                            : "the relay did not start");
        TestKit::writeSetting(SettingsStore::apiServerKey, s_server->address());
    }

    void TearDown() override
    {
        for (Participant *participant : {&m_alice, &m_bob}) {
            if (!participant->session)
                continue;
            participant->session->leave();
            waitForTask(participant->session->teardownRoom(), 20s);
            participant->session.reset();
        }
    }

    void signInAs(Participant &participant, const QString &name)
    {
        const QString email = name.toLower() + u"@narrow.example.com"_s;
        participant.token = waitForTask(DevServerMeetings::signIn(
            ServerAddress::parse(s_server->address()), s_server.get(), email));
        TestKit::useToken(participant.token);
        participant.user = waitForTask(DevServerMeetings::nameAndLoad(name));
    }

    void join(Participant &participant, const Json &meeting, bool throughRelay)
    {
        TestKit::useToken(participant.token);
        participant.session = std::make_unique<RoomSession>(
            meeting, participant.user, &participant.notices, participant.sources);
        if (throughRelay)
            DevServerMeetings::forceRelay(participant.session->engine()->pipeline());
        participant.session->startRoom();
        ASSERT_TRUE(waitUntil(
            [&] { return participant.session->signal() || participant.session->closing(); }, 20s));
        ASSERT_FALSE(participant.session->closing())
            << qPrintable(participant.notices.errors.join(u'\n'));
    }

    void startCall();
    void runCall(bool adapt);
    // The relay's shape of this test suite, both ways.
    static void setPath(ConstrainedUdpRelay::Shape shape) { s_relay->setShapes(shape, shape); }

    static inline std::unique_ptr<ConstrainedUdpRelay> s_relay;
    static inline std::unique_ptr<DevServer> s_server;
    static inline bool s_started = false;
    Participant m_alice;
    Participant m_bob;
    QString m_aliceId;
    RtpSender *m_videoSender = nullptr;
    SendRateController *m_rate = nullptr;
    std::vector<Moment> m_moments;
    std::vector<int> m_rtts;
    QList<double> m_audioLoss; // of the second half's reports
};

quint64 framesOf(const RoomSession &viewer, const QString &senderId)
{
    VideoRenderer *window = viewer.bigScreenKey() == senderId
                                ? viewer.bigScreenRenderer()
                                : viewer.smallRenderers().value(senderId);
    return window ? window->frameCount() : 0;
}

} // namespace

// Alice, behind the narrow path, calls Bob, who is not, with her busy
// camera on; m_aliceId, m_videoSender and m_rate are hers.
void ConstrainedPathTest::startCall()
{
    m_alice.sources = std::make_shared<BusyCamera>();
    signInAs(m_alice, u"Alice"_s);
    signInAs(m_bob, u"Bob"_s);
    const Json meeting =
        DevServerMeetings::runningMeetingWith(m_alice.token, {m_bob.token}, u"Narrow path"_s);

    join(m_alice, meeting, true);
    join(m_bob, meeting, false);
    ASSERT_TRUE(waitUntil(
        [&] { return !m_alice.session->connecting() && !m_bob.session->connecting(); }, 30s))
        << qPrintable(m_alice.notices.errors.join(u'\n') + m_bob.notices.errors.join(u'\n'))
        << "Alice answered at " << m_alice.session->joinPhases().at(JoinPhases::Answer)
        << " ms, Bob at " << m_bob.session->joinPhases().at(JoinPhases::Answer) << " ms";
    m_alice.session->setLocalVideoEnabled(true);
    m_aliceId = m_alice.session->selfMemberId();
    m_videoSender = m_alice.session->peer()->videoSender();
    m_rate = m_alice.session->peer()->connection()->sendRateController();
    ASSERT_TRUE(m_videoSender && m_rate);
    ASSERT_EQ(m_rate->videoSender(), m_videoSender);
}

// Alice calls Bob for 40 s and Bob watches; what he saw is in m_moments,
// the round trips of the last 20 s in m_rtts (sorted).
void ConstrainedPathTest::runCall(bool adapt)
{
    startCall();
    if (HasFatalFailure())
        return;
    const QString aliceId = m_aliceId;
    RtpSender *videoSender = m_videoSender;
    SendRateController *rate = m_rate;
    if (!adapt) {
        // What the engine did before it followed the path.
        rate->setVideoSender(nullptr);
        videoSender->setTargetBitrate(1'200'000);
        videoSender->setVideoLimits(0, 30);
    }

    // 40 s in steps of 100 ms; the first 20 s are for finding the rate.
    std::vector<Moment> &moments = m_moments;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 40'000) {
        QTest::qWait(100);
        moments.push_back({clock.elapsed(), framesOf(*m_bob.session, aliceId),
                           m_bob.sources->audibleBuffers(), videoSender->targetBitrate(),
                           s_relay->toTarget()});
        ASSERT_FALSE(m_alice.session->closing() || m_bob.session->closing())
            << qPrintable(m_alice.notices.errors.join(u'\n') + m_bob.notices.errors.join(u'\n'));
    }

    std::fprintf(stderr,
                 "  s  target kbit/s  path kbit/s  lost  queue drops  frames/s  audio buffers/s\n");
    for (size_t i = 10; i < moments.size(); i += 10) {
        const Moment &now = moments[i];
        const Moment &before = moments[i - 10];
        std::fprintf(stderr, "%3lld  %13d  %11llu  %4llu  %11llu  %8llu  %15llu\n", now.atMs / 1000,
                     now.encoderBps / 1000,
                     (now.up.forwardedBytes - before.up.forwardedBytes) * 8 / 1000,
                     now.up.lostPackets - before.up.lostPackets,
                     now.up.droppedPackets - before.up.droppedPackets, now.frames - before.frames,
                     now.audible - before.audible);
    }
    std::vector<int> &rtts = m_rtts;
    for (const SendRateController::Sample &sample : rate->history()) {
        std::fprintf(
            stderr,
            "report at %6.1f s: lost %4.1f %%, rtt %4d ms -> video %4d kbit/s (decision %d)\n",
            sample.atMs / 1000.0, sample.fractionLost * 100, sample.rttMs.value_or(-1),
            sample.videoTargetBps / 1000, int(sample.decision));
        if (sample.rttMs && sample.atMs > rate->history().last().atMs - 20'000)
            rtts.push_back(*sample.rttMs);
    }
    std::sort(rtts.begin(), rtts.end());
    const QList<double> audioLoss = rate->audioLossHistory();
    m_audioLoss = audioLoss.mid(audioLoss.size() / 2);
    double meanAudioLoss = 0;
    for (double loss : std::as_const(m_audioLoss))
        meanAudioLoss += loss / double(m_audioLoss.size());
    std::fprintf(stderr, "audio lost on the way to the SFU in the last %lld reports: %.1f %%\n",
                 qlonglong(m_audioLoss.size()), meanAudioLoss * 100);
    if (!rtts.empty())
        std::fprintf(stderr, "median round trip %d ms, longest %d ms\n", rtts[rtts.size() / 2],
                     rtts.back());
}

TEST_F(ConstrainedPathTest, VideoAdaptsAndAudioStaysContinuous)
{
    runCall(true);
    if (HasFatalFailure())
        return;
    const std::vector<Moment> &moments = m_moments;
    const std::vector<int> &rtts = m_rtts;

    // The second half: the settled state.
    const auto half = moments.begin() + qsizetype(moments.size() / 2);
    const Moment &from = *half;
    const Moment &to = moments.back();
    const double seconds = (to.atMs - from.atMs) / 1000.0;

    // The encoder aims below the path's rate, and the link's queue seldom
    // overflows (key frames still do now and then; at a fixed 1.2 Mbit/s
    // more than half the datagrams were dropped there).
    for (auto it = half; it != moments.end(); ++it)
        EXPECT_LT(it->encoderBps, pathBitsPerSecond) << "at " << it->atMs << " ms";
    const quint64 offered = (to.up.forwardedPackets - from.up.forwardedPackets) +
                            (to.up.droppedPackets - from.up.droppedPackets);
    EXPECT_LT(double(to.up.droppedPackets - from.up.droppedPackets), offered * 0.10);
    // What the sender puts on the wire, all of it, stays under the path's
    // rate (with frames dropped in the encoder, not on the path).
    EXPECT_LT((to.up.offeredBytes - from.up.offeredBytes) * 8 / seconds, pathBitsPerSecond)
        << "bit/s sent into the path";

    // Video keeps coming at a useful frame rate (30 are sent) and never
    // stops for long.
    EXPECT_GT((to.frames - from.frames) / seconds, 10.0) << "frames decoded by Bob a second";
    for (auto it = half; it + 50 < moments.end(); ++it)
        EXPECT_GT((it + 50)->frames, it->frames)
            << "no frame decoded for 5 s from " << it->atMs << " ms";

    // Audio is continuous: it reaches the SFU with little more than the
    // path's own loss (at the fixed rate, most of it drowned in the queue),
    // and the far side plays nearly every 10 ms buffer, with no silence
    // longer than a few packets.
    ASSERT_GE(m_audioLoss.size(), 10);
    double audioLoss = 0;
    for (double loss : std::as_const(m_audioLoss))
        audioLoss += loss / double(m_audioLoss.size());
    EXPECT_LT(audioLoss, 0.06) << "audio lost on the way to the SFU";
    EXPECT_GT((to.audible - from.audible) / seconds, 90.0) << "audible buffers a second";
    // Opus expects the loss its reports show, so its packets carry forward
    // error correction; its rate stays.
    RtpSender *audioSender =
        m_alice.session->peer()->connection()->sendRateController()->audioSender();
    ASSERT_TRUE(audioSender);
    EXPECT_GT(audioSender->expectedLoss(), 0);
    EXPECT_EQ(audioSender->targetBitrate(), 32'000);
    qint64 longestGapMs = 0;
    qint64 lastGrowth = from.atMs;
    for (auto it = half + 1; it != moments.end(); ++it) {
        if (it->audible > (it - 1)->audible) {
            longestGapMs = std::max(longestGapMs, it->atMs - lastGrowth);
            lastGrowth = it->atMs;
        }
    }
    longestGapMs = std::max(longestGapMs, to.atMs - lastGrowth);
    EXPECT_LT(longestGapMs, 400) << "longest stretch without audible audio";

    // Delay stays bounded: the round trip seldom shows the queue.
    ASSERT_GE(rtts.size(), 10u);
    std::fprintf(stderr, "longest audio gap %lld ms\n", longestGapMs);
    EXPECT_LT(rtts[rtts.size() / 2], 150);
    EXPECT_LT(rtts.back(), 500);
}

// A cap of 300 kbit/s that lifts. Under it the sender keeps what it puts
// on the wire under the cap by a smaller picture, and pictures keep
// arriving; once the cap is gone the rate climbs back (the test waits at
// most 10 s for it) and the picture returns to the camera's size.
TEST_F(ConstrainedPathTest, FollowsACapDownAndBackUp)
{
    constexpr qint64 cap = 300'000;
    setPath({cap, 0.0, 200ms});
    const auto restore = qScopeGuard([] { setPath({pathBitsPerSecond, pathLoss, 200ms}); });
    startCall();
    if (HasFatalFailure())
        return;
    auto framesNow = [&] { return framesOf(*m_bob.session, m_aliceId); };
    auto heightSeen = [&] {
        VideoRenderer *window = m_bob.session->bigScreenKey() == m_aliceId
                                    ? m_bob.session->bigScreenRenderer()
                                    : m_bob.session->smallRenderers().value(m_aliceId);
        return window ? window->frameSize().height() : 0;
    };

    QTest::qWait(8000); // finding the rate
    const ConstrainedUdpRelay::Counts from = s_relay->toTarget();
    const quint64 framesFrom = framesNow();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(8000);
    const double seconds = clock.elapsed() / 1000.0;
    const ConstrainedUdpRelay::Counts to = s_relay->toTarget();
    ASSERT_FALSE(m_alice.session->closing() || m_bob.session->closing());
    EXPECT_LT((to.offeredBytes - from.offeredBytes) * 8 / seconds, cap) << "bit/s sent";
    EXPECT_GT((framesNow() - framesFrom) / seconds, 10.0) << "frames decoded by Bob a second";
    EXPECT_GT(m_videoSender->maxHeight(), 0) << "the picture is scaled down";
    EXPECT_LE(m_videoSender->maxHeight(), 270);
    EXPECT_GT(heightSeen(), 0);
    EXPECT_LT(heightSeen(), 360) << "the size Bob decodes";

    setPath({});
    // The rate on the wire over the last 2 s, and the size Bob sees.
    std::deque<std::pair<qint64, quint64>> sent;
    clock.restart();
    qint64 climbedMs = -1;
    // Alone the climb takes 7 to 8 s; beside the suite's other tests the
    // encoder's lost frames slow it to about 11 s (the rate rises by what
    // arrives). It is printed for the figures; the bound only catches a
    // climb that never comes.
    while (clock.elapsed() < 15'000) {
        QTest::qWait(100);
        sent.emplace_back(clock.elapsed(), s_relay->toTarget().offeredBytes);
        while (sent.back().first - sent.front().first > 2000)
            sent.pop_front();
        const double rateBps = (sent.back().second - sent.front().second) * 8 /
                               std::max(0.1, (sent.back().first - sent.front().first) / 1000.0);
        if (sent.back().first >= 2000 && rateBps > 800'000 && heightSeen() == 360) {
            climbedMs = clock.elapsed();
            break;
        }
    }
    std::fprintf(stderr, "after the cap lifted: %lld ms to 800 kbit/s and 360 lines\n", climbedMs);
    for (const SendRateController::Sample &sample : m_rate->history())
        std::fprintf(stderr,
                     "report at %6.1f s: lost %4.1f %%, rtt %4d ms, received %5d -> video "
                     "%4d kbit/s, height %d at %d/s\n",
                     sample.atMs / 1000.0, sample.fractionLost * 100, sample.rttMs.value_or(-1),
                     sample.receivedVideoBps.value_or(-1000) / 1000, sample.videoTargetBps / 1000,
                     sample.picture.maxHeight, sample.picture.maxFrameRate);
    EXPECT_GE(climbedMs, 0) << "the send rate or the picture did not climb back";
    EXPECT_EQ(m_videoSender->maxHeight(), 0);
}

// The same call at the fixed 1.2 Mbit/s the engine used to send, for the
// figures only (--gtest_also_run_disabled_tests).
TEST_F(ConstrainedPathTest, DISABLED_FixedRateForComparison)
{
    runCall(false);
}

#include "EngineCall.h"
#include "room/engine/capture/CaptureWatchdog.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/session/LocalMedia.h"
#include "testkit/Wait.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A microphone whose first opens never deliver a buffer, as a record
// stream that the sound server never starts.
class StallingMicrophone : public PatternCaptureSources
{
public:
    explicit StallingMicrophone(int silentOpens) : m_silentOpens(silentOpens) {}

    GstElement *createMicrophone(const MicrophoneRequest &request) override
    {
        ++opens;
        if (opens <= m_silentOpens)
            return parseBin("appsrc is-live=true format=time "
                            "caps=audio/x-raw,format=S16LE,rate=44100,channels=1");
        return PatternCaptureSources::createMicrophone(request);
    }

    int opens = 0;

private:
    int m_silentOpens;
};

TEST(MicrophoneWatchdogTest, ASilentMicrophoneIsOpenedAgainOnceThenReported)
{
    struct Case
    {
        int silentOpens;
        int restarts;
        bool flows;
        int reports;
    };
    const Case cases[] = {
        {0, 0, true, 0},  // a working microphone is left alone
        {1, 1, true, 0},  // the restart brings it back
        {2, 1, false, 1}, // still silent: told once, not opened again and again
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.silentOpens);
        auto sources = std::make_shared<StallingMicrophone>(test.silentOpens);
        WebRtcEngine engine(sources);
        int reports = 0;
        QObject::connect(&engine, &WebRtcEngine::microphoneSilent, &engine, [&] { ++reports; });
        Json constraints = {{"video", false}, {"audio", LocalMedia::microphoneConstraints()}};
        MediaStream *stream = awaitTask(engine.captureUserMedia(constraints));
        MediaTrack *track = stream->firstAudioTrack();
        TrackTap tap(engine, track);
        // Two stall limits and a margin: long enough for a restart and a report.
        QTest::qWait(int(CaptureWatchdog::stallLimit.count() * 2 + 1500));
        const CaptureWatchdog *watchdog = track->findChild<CaptureWatchdog *>();
        ASSERT_NE(watchdog, nullptr);
        EXPECT_EQ(watchdog->restarts(), test.restarts);
        EXPECT_EQ(tap.buffers() > 50, test.flows) << tap.buffers() << " buffers";
        EXPECT_EQ(reports, test.reports);
        EXPECT_EQ(sources->opens, 1 + test.restarts);
        EXPECT_FALSE(track->ended()) << "the track stays, so the sender keeps its place";
    }
}

} // namespace

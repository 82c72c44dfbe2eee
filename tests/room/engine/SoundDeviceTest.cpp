#include "EngineCall.h"
#include "app/AppError.h"
#include "room/engine/DeviceCaptureSources.h"
#include "testkit/TestSoundServer.h"
#include "testkit/Wait.h"

#include <QStandardPaths>

#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Patterns for the camera and the microphone; the machine's own speaker
// (here: a private sound server's silent sink).
class DeviceSpeakerSources : public PatternCaptureSources
{
public:
    GstElement *createAudioOutput() override { return m_devices.createAudioOutput(); }

private:
    DeviceCaptureSources m_devices;
};

class SoundDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
            GTEST_SKIP() << "no pulseaudio (not installed beside PipeWire's sound server)";
        ASSERT_TRUE(m_sound.start()) << m_sound.errorText().toStdString();
    }

    TestSoundServer m_sound;
};

TEST_F(SoundDeviceTest, FarEndIsPlayedThroughTheSpeakerAndMediaKeepsFlowing)
{
    CallSide speaker(std::make_shared<DeviceSpeakerSources>());
    CallSide far;
    speaker.captureAndSend();
    far.captureAndSend();
    linkCandidates(speaker, far);
    negotiate(speaker, far);
    ASSERT_TRUE(waitConnected(speaker, far)) << "ICE did not connect";

    // The far end's tone gets a playback stream on the sound server.
    EXPECT_TRUE(waitUntil([&] { return m_sound.playingStreams() >= 1; }, 10s));
    // That sink joined a playing pipeline; had it waited for preroll, the
    // pipeline would have stalled: nothing sent, nothing shown.
    EXPECT_TRUE(waitUntil([&] { return far.sources->audibleBuffers() > 20; }, 10s))
        << far.sources->playedBuffers() << " buffers played, " << far.sources->silentBuffers() << " silent";
    ASSERT_TRUE(waitUntil([&] { return speaker.remoteRenderer && speaker.remoteRenderer->frameCount() > 0; }, 10s));
    const quint64 frames = speaker.remoteRenderer->frameCount();
    EXPECT_TRUE(waitUntil([&] { return speaker.remoteRenderer->frameCount() > frames + 10; }, 10s))
        << "video stopped once the speaker played";
}

TEST_F(SoundDeviceTest, UnreachableSoundServerFailsWithAReadableText)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/parlavo-test-socket");
    WebRtcEngine engine(std::make_shared<DeviceCaptureSources>());
    try {
        awaitTask(engine.captureUserMedia(Json{{"video", false}, {"audio", Json::object()}}));
        ADD_FAILURE() << "a microphone opened without a sound server";
    } catch (const AppError &error) {
        EXPECT_EQ(error.text(), u"cannot open the microphone"_s);
    }
    EXPECT_EQ(GST_BIN_NUMCHILDREN(engine.pipeline()), 0);
}

} // namespace

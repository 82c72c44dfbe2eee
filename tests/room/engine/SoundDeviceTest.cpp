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

// Patterns for the camera; the machine's own microphone and speaker (here:
// a private sound server's line with a tone on it, and a silent sink).
class SoundDeviceSources : public PatternCaptureSources
{
public:
    GstElement *createMicrophone(const MicrophoneRequest &request) override
    {
        return m_devices.createMicrophone(request);
    }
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

TEST_F(SoundDeviceTest, MicrophoneIsHeardAtTheFarEndAndTheFarEndThroughTheSpeaker)
{
    CallSide devices(std::make_shared<SoundDeviceSources>());
    CallSide patterns;
    devices.captureAndSend();
    patterns.captureAndSend();
    linkCandidates(devices, patterns);
    negotiate(devices, patterns);
    ASSERT_TRUE(waitConnected(devices, patterns)) << "ICE did not connect";

    // The tone on the sound server's microphone reaches the other side.
    EXPECT_TRUE(waitUntil([&] { return patterns.sources->audibleBuffers() > 20; }, 10s))
        << patterns.sources->playedBuffers() << " buffers played, " << patterns.sources->silentBuffers()
        << " silent";
    // The other side's tone is played by the sound server. Its sink joins a
    // playing pipeline: were it to wait for preroll, the whole pipeline would
    // stall and the first check would fail too.
    EXPECT_TRUE(waitUntil([&] { return m_sound.playingStreams() >= 1; }, 10s));
    const double peak = m_sound.speakerPeak();
    EXPECT_GT(peak, 0.05) << "the speaker plays silence";
}

TEST_F(SoundDeviceTest, UnreachableSoundServerFailsWithAReadableText)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/parlavo-test-socket");
    WebRtcEngine engine(std::make_shared<SoundDeviceSources>());
    try {
        awaitTask(engine.captureUserMedia(Json{{"video", false}, {"audio", Json::object()}}));
        ADD_FAILURE() << "a microphone opened without a sound server";
    } catch (const AppError &error) {
        EXPECT_EQ(error.text(), u"cannot open the microphone"_s);
    }
    EXPECT_EQ(GST_BIN_NUMCHILDREN(engine.pipeline()), 0);
}

} // namespace

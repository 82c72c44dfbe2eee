#include "EngineCall.h"
#include "app/base/AppError.h"
#include "room/engine/capture/CaptureWatchdog.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/session/LocalMedia.h"
#include "testkit/TestSoundServer.h"
#include "testkit/Wait.h"

#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// The machine's microphone and speaker, with a pattern camera. On the test
// sound server the default source is the speaker's monitor, so the
// microphone hears the speaker.
class DeviceSoundSources : public DeviceSpeakerSources
{
public:
    DeviceSoundSources() { m_devices.setMonitorsAsMicrophone(true); }
    GstElement *createMicrophone(const MicrophoneRequest &request) override
    {
        return m_devices.createMicrophone(request);
    }

private:
    DeviceCaptureSources m_devices;
};

// The level of a few tones in a track's sound, per 100 ms block (4800
// samples at 48 kHz: a Goertzel filter with a Hann window, 10 Hz wide), so
// one voice can be told from another.
class ToneMeter
{
public:
    ToneMeter(WebRtcEngine &engine, MediaTrack *track, std::vector<double> frequencies)
        : m_state(std::make_shared<State>(std::move(frequencies))),
          m_sink(engine, track, [state = m_state](GstBuffer *buffer) { state->add(buffer); })
    {
    }

    int blocks() const
    {
        std::lock_guard lock(m_state->mutex);
        return int(m_state->meanSquares.size());
    }
    // Mean level in dBFS of the tone over blocks [from, to); -inf when silent.
    double level(double frequency, int from, int to) const
    {
        const auto index =
            std::find(m_state->frequencies.begin(), m_state->frequencies.end(), frequency) -
            m_state->frequencies.begin();
        std::lock_guard lock(m_state->mutex);
        double sum = 0;
        for (int block = from; block < to; ++block)
            sum += m_state->meanSquares.at(block).at(index);
        return 10.0 * std::log10(sum / std::max(1, to - from));
    }

private:
    struct State
    {
        static constexpr size_t blockSize = 4800;

        explicit State(std::vector<double> frequencies) : frequencies(std::move(frequencies)) {}

        // Streaming thread.
        void add(GstBuffer *buffer)
        {
            GstMapInfo map;
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
                return;
            const auto *samples = reinterpret_cast<const gint16 *>(map.data);
            for (gsize i = 0; i < map.size / 2; ++i) {
                pending.push_back(samples[i] / 32768.0);
                if (pending.size() == blockSize)
                    finishBlock();
            }
            gst_buffer_unmap(buffer, &map);
        }
        void finishBlock()
        {
            std::vector<double> result;
            for (double frequency : frequencies) {
                const double coefficient = 2 * std::cos(2 * M_PI * frequency / 48000.0);
                double s1 = 0;
                double s2 = 0;
                double windowSum = 0;
                for (size_t n = 0; n < blockSize; ++n) {
                    const double hann =
                        0.5 - 0.5 * std::cos(2 * M_PI * double(n) / (blockSize - 1));
                    windowSum += hann;
                    const double s0 = pending[n] * hann + coefficient * s1 - s2;
                    s2 = s1;
                    s1 = s0;
                }
                const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
                const double amplitude = 2 * std::sqrt(std::max(0.0, power)) / windowSum;
                result.push_back(amplitude * amplitude / 2); // a sine's mean square
            }
            pending.clear();
            std::lock_guard lock(mutex);
            meanSquares.push_back(std::move(result));
        }

        const std::vector<double> frequencies;
        std::vector<double> pending; // streaming thread only
        mutable std::mutex mutex;
        std::vector<std::vector<double>> meanSquares;
    };

    std::shared_ptr<State> m_state;
    TrackBufferSink m_sink;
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
        << far.sources->playedBuffers() << " buffers played, " << far.sources->silentBuffers()
        << " silent";
    ASSERT_TRUE(waitUntil(
        [&] { return speaker.remoteRenderer && speaker.remoteRenderer->frameCount() > 0; }, 10s));
    const quint64 frames = speaker.remoteRenderer->frameCount();
    EXPECT_TRUE(waitUntil([&] { return speaker.remoteRenderer->frameCount() > frames + 10; }, 10s))
        << "video stopped once the speaker played";
}

// Threads that keep the CPU busy until the object goes.
class BusyThreads
{
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile quint64 sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
    }
    ~BusyThreads()
    {
        m_stop.store(true);
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

Json microphoneOnly()
{
    return Json{{"video", false}, {"audio", LocalMedia::microphoneConstraints()}};
}

TEST_F(SoundDeviceTest, MicrophoneStartsEveryTimeUnderLoadTimedByThePipelineClock)
{
    ASSERT_GE(m_sound.plugMicrophone(u"desk"_s), 0);
    BusyThreads load(int(std::max(4u, std::thread::hardware_concurrency() / 2)));
    int started = 0;
    int restarts = 0;
    qint64 worstOffsetMs = 0;
    for (int run = 0; run < 20; ++run) {
        WebRtcEngine engine(std::make_shared<DeviceCaptureSources>());
        MediaStream *stream = awaitTask(engine.captureUserMedia(microphoneOnly()));
        ASSERT_NE(stream->firstAudioTrack(), nullptr);
        TrackTap tap(engine, stream->firstAudioTrack());
        // 10 ms buffers: half a second of sound, within a restart's reach.
        if (waitUntil([&] { return tap.buffers() >= 50; }, 8s))
            ++started;
        worstOffsetMs = std::max(worstOffsetMs, tap.lastTimeOffsetMs());
        for (const CaptureWatchdog *watchdog :
             stream->firstAudioTrack()->findChildren<CaptureWatchdog *>())
            restarts += watchdog->restarts();
        stream->dispose();
    }
    std::printf("microphone: %d of 20 started under load, %d restarts, worst time offset %lld ms\n",
                started, restarts, static_cast<long long>(worstOffsetMs));
    EXPECT_EQ(started, 20);
    // Capture time is the pipeline's running time, give or take the device's buffer.
    EXPECT_LT(worstOffsetMs, 1000);
}

TEST_F(SoundDeviceTest, UnpluggingTheMicrophoneInUseSwitchesToTheDefaultOne)
{
    ASSERT_GE(m_sound.plugMicrophone(u"headset"_s), 0);
    const int desk = m_sound.plugMicrophone(u"desk"_s); // the default now
    ASSERT_GE(desk, 0);
    WebRtcEngine engine(std::make_shared<DeviceCaptureSources>());
    int switches = 0;
    int silences = 0;
    QObject::connect(&engine, &WebRtcEngine::captureDeviceSwitched, &engine, [&](TrackKind kind) {
        EXPECT_EQ(kind, TrackKind::Audio);
        ++switches;
    });
    QObject::connect(&engine, &WebRtcEngine::microphoneSilent, &engine, [&] { ++silences; });
    MediaStream *stream = awaitTask(engine.captureUserMedia(microphoneOnly()));
    MediaTrack *track = stream->firstAudioTrack();
    TrackTap tap(engine, track);
    ASSERT_TRUE(
        waitUntil([&] { return tap.buffers() >= 50 && !track->deviceName().isEmpty(); }, 8s));
    EXPECT_EQ(track->deviceName(), u"desk"_s);

    ASSERT_TRUE(m_sound.unplug(desk));
    ASSERT_TRUE(waitUntil([&] { return switches == 1; }, 5s)) << "no switch after the unplug";
    const quint64 before = tap.buffers();
    EXPECT_TRUE(waitUntil([&] { return tap.buffers() > before + 50; }, 5s))
        << "no sound after the switch";
    EXPECT_EQ(track->deviceName(), u"headset"_s);
    EXPECT_FALSE(track->ended());
    EXPECT_EQ(stream->firstAudioTrack(), track);
    EXPECT_EQ(m_sound.recordingStreams(), 1) << "the old record stream is gone, the new one open";
    EXPECT_EQ(silences, 0);
    EXPECT_EQ(switches, 1);
}

// Another voice in the room: a tone of its own played into the speaker
// from outside the engine, so the microphone hears it but the echo
// canceller's probe does not (it is near-end speech, not echo).
class NearTalker
{
public:
    explicit NearTalker(double frequency)
    {
        const QByteArray description =
            "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + QByteArray::number(frequency) +
            " ! pulsesink device=speaker";
        m_pipeline = gst_parse_launch(description.constData(), nullptr);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~NearTalker()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    NearTalker(const NearTalker &) = delete;
    NearTalker &operator=(const NearTalker &) = delete;

private:
    GstElement *m_pipeline = nullptr;
};

constexpr double farTone = 440.0; // the far end's pattern microphone
constexpr double nearTone = 1000.0;

struct ToneLevels
{
    double echo = 0; // dBFS of the far end's tone in what the microphone sends
    double near = 0; // dBFS of the near talker's tone
};

// The level of both tones in the near microphone's track, over 4 s after 5 s
// of a call: the canceller adapts within about 2 s, and a playback glitch
// of the sound server (an underflow moves the echo in time) costs it about
// one more.
ToneLevels measureTones(bool processing, bool farTalks, bool nearTalks)
{
    CallSide near(std::make_shared<DeviceSoundSources>());
    CallSide far;
    Json constraints = {
        {"video", false},
        {"audio", {{"echoCancellation", processing}, {"noiseSuppression", processing}}}};
    near.local = awaitTask(near.engine->captureUserMedia(constraints));
    far.captureAndSend();
    far.local->firstAudioTrack()->setEnabled(farTalks);
    near.audioSender = near.peer->addTrack(near.local->firstAudioTrack(), near.local->id());
    linkCandidates(near, far);
    negotiate(far, near);
    EXPECT_TRUE(waitConnected(near, far));
    std::optional<NearTalker> talker;
    if (nearTalks)
        talker.emplace(nearTone);
    ToneMeter meter(*near.engine, near.local->firstAudioTrack(), {farTone, nearTone});
    QTest::qWait(5000);
    const int from = meter.blocks();
    QTest::qWait(4000);
    const int to = meter.blocks();
    // A level of silence counts only while the microphone delivers.
    EXPECT_GE(to - from, 35) << "the microphone stopped delivering";
    return {meter.level(farTone, from, to), meter.level(nearTone, from, to)};
}

// The far end's tone, played through the speaker, comes back into the
// microphone (the speaker's monitor: a perfect echo path). Echo
// cancellation and noise suppression, as the capture constraints ask, take
// it out of what is sent, and leave a near talker's voice in it.
TEST_F(SoundDeviceTest, EchoOfThePlayedToneIsSuppressedAndNearSpeechStays)
{
    const ToneLevels raw = measureTones(false, true, false);
    const ToneLevels echoOnly = measureTones(true, true, false);
    const ToneLevels nearOnly = measureTones(true, false, true);
    const ToneLevels doubleTalk = measureTones(true, true, true);
    std::printf("echo: %.1f dBFS unprocessed, %.1f dBFS processed, suppressed by %.1f dB; "
                "near talker %.1f dBFS alone, %.1f dBFS over the echo (echo then %.1f dBFS)\n",
                raw.echo, echoOnly.echo, raw.echo - echoOnly.echo, nearOnly.near, doubleTalk.near,
                doubleTalk.echo);
    EXPECT_GT(raw.echo, -40.0) << "the echo path does not carry the tone";
    EXPECT_GE(raw.echo - echoOnly.echo, 20.0);
    // Not a mute: the near talker gets through, about as loud with the far
    // end talking as without.
    EXPECT_GT(nearOnly.near, -50.0);
    EXPECT_NEAR(doubleTalk.near, nearOnly.near, 6.0);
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

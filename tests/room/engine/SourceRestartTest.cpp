#include "EngineCall.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/session/LocalMedia.h"
#include "testkit/TestSoundServer.h"
#include "testkit/Wait.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Ends the test program when its scope is not left in time: a deadlocked
// UI thread cannot fail a test by itself, and CTest would wait for its own
// time-out with nothing said.
class HangGuard
{
public:
    HangGuard(std::chrono::seconds limit, const char *what)
        : m_thread([this, limit, what] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_left; })) {
                  std::fprintf(stderr, "HANG: %s did not finish within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_left = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_left = false;
    std::thread m_thread;
};

// Patterns, but the microphone of the private sound server: it has none,
// so its speaker's monitor is recorded instead.
class SoundServerMicrophone : public PatternCaptureSources
{
public:
    SoundServerMicrophone() { m_devices.setMonitorsAsMicrophone(true); }
    GstElement *createMicrophone(const MicrophoneRequest &request) override
    {
        return m_devices.createMicrophone(request);
    }

private:
    DeviceCaptureSources m_devices;
};

// As the engine hands a device to replaceSource: opened (READY), owned.
GstElement *opened(GstElement *source)
{
    gst_object_ref_sink(source);
    gst_element_set_state(source, GST_STATE_READY);
    return source;
}

GstElement *openedMicrophone(CaptureSourceFactory &sources)
{
    return opened(sources.createMicrophone(MicrophoneRequest{}));
}

// The microphone is opened again (the capture watchdog's restart, a device
// switch) while its media flows to a sender in a running call, to the
// speaker's echo probe and to a tap, again and again with short random
// pauses; now and then the camera too. Every restart must return, and sound
// and picture must keep flowing to the far end afterwards.
TEST(SourceRestartTest, DevicesOpenedAgainAndAgainInACallNeverHang)
{
    TestSoundServer sound;
    const bool haveSound =
        !QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty() && sound.start();
    struct Case
    {
        const char *name;
        std::shared_ptr<PatternCaptureSources> sources;
        int restarts;
    };
    QList<Case> cases{{"test pattern", std::make_shared<PatternCaptureSources>(), 150}};
    if (haveSound)
        cases.append({"sound server", std::make_shared<SoundServerMicrophone>(), 60});
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        HangGuard guard(90s, test.name); // also over the call's teardown
        CallSide a(test.sources);
        CallSide b;
        ASSERT_TRUE(startCallBothWays(a, b));
        MediaTrack *microphone = a.local->firstAudioTrack();
        TrackTap local(*a.engine, microphone);
        ASSERT_TRUE(waitUntil([&] { return local.buffers() > 20; }));
        QStringList errors;
        QObject::connect(a.engine.get(), &WebRtcEngine::pipelineError, a.engine.get(),
                         [&](const QString &text) { errors.append(text); });

        for (int i = 0; i < test.restarts; ++i) {
            microphone->replaceSource(openedMicrophone(*test.sources));
            if (i % 10 == 0)
                a.local->firstVideoTrack()->replaceSource(
                    opened(test.sources->createCamera(CameraRequest{})));
            QTest::qWait(QRandomGenerator::global()->bounded(0, 25));
        }

        const quint64 before = local.buffers();
        EXPECT_TRUE(waitUntil([&] { return local.buffers() > before + 20; }))
            << "the last microphone delivers";
        MediaTrack *remote = nullptr;
        for (const CallSide::RemoteTrack &track : b.remoteTracks) {
            if (track.track && track.track->kind() == TrackKind::Audio)
                remote = track.track;
        }
        ASSERT_NE(remote, nullptr);
        TrackTap far(*b.engine, remote);
        EXPECT_TRUE(waitUntil([&] { return far.buffers() > 20; })) << "the far end hears it";
        ASSERT_NE(b.remoteRenderer, nullptr);
        const quint64 frames = b.remoteRenderer->frameCount();
        EXPECT_TRUE(waitUntil([&] { return b.remoteRenderer->frameCount() > frames + 10; }))
            << "the far end sees the last camera";
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

// A sender whose media webrtcbin holds in its blocking probe (the m-line
// does not run there yet, though the sender was told it does) parks its
// encoder thread. The capture feeding it must go on for its other
// consumers, and opening the microphone again must return.
TEST(SourceRestartTest, SenderHeldByWebrtcbinStallsNeitherCaptureNorRestart)
{
    // The capture watchdog opens a stalled microphone again by itself.
    HangGuard guard(40s, "a capture beside a held sender");
    CallSide a;
    a.captureAndSend();
    a.audioSender->setNegotiated(); // no description applied: webrtcbin blocks
    MediaTrack *microphone = a.local->firstAudioTrack();
    QTest::qWait(300); // the sender's first buffer reaches webrtcbin and stays there
    TrackTap local(*a.engine, microphone);
    EXPECT_TRUE(waitUntil([&] { return local.buffers() > 20; })) << "a new tap gets sound";

    for (int i = 0; i < 20; ++i) {
        microphone->replaceSource(openedMicrophone(*a.sources));
        QTest::qWait(QRandomGenerator::global()->bounded(0, 25));
    }
    const quint64 before = local.buffers();
    EXPECT_TRUE(waitUntil([&] { return local.buffers() > before + 20; }))
        << "the last microphone delivers";
}

// Blocks a tap of a track: the track's streaming thread stops inside the
// tee, as it does behind any consumer that holds it, until release().
class HeldTap
{
public:
    HeldTap(WebRtcEngine &engine, MediaTrack *track) : m_sink(engine, track, [](GstBuffer *) {})
    {
        m_pad.reset(gst_element_get_static_pad(m_sink.sink(), "sink"));
        m_probe = gst_pad_add_probe(
            m_pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
            [](GstPad *, GstPadProbeInfo *, gpointer data) {
                static_cast<std::atomic<bool> *>(data)->store(true);
                return GST_PAD_PROBE_OK;
            },
            &m_holding, nullptr);
    }
    ~HeldTap() { release(); }
    bool holding() const { return m_holding.load(); }
    void release()
    {
        if (m_probe)
            gst_pad_remove_probe(m_pad.get(), std::exchange(m_probe, 0));
    }

private:
    TrackBufferSink m_sink;
    GstRef<GstPad> m_pad;
    unsigned long m_probe = 0;
    std::atomic<bool> m_holding{false};
};

// Whatever holds the capture thread, opening the device again returns at
// once; the new device takes over once the old thread has left the chain.
TEST(SourceRestartTest, RestartReturnsWhileAConsumerHoldsTheCaptureThread)
{
    HangGuard guard(30s, "restarting a microphone whose thread is held");
    auto sources = std::make_shared<PatternCaptureSources>();
    WebRtcEngine engine(sources);
    QStringList errors;
    QObject::connect(&engine, &WebRtcEngine::pipelineError, &engine,
                     [&](const QString &text) { errors.append(text); });
    Json constraints = {{"video", false}, {"audio", LocalMedia::microphoneConstraints()}};
    MediaStream *stream = awaitTask(engine.captureUserMedia(constraints));
    MediaTrack *microphone = stream->firstAudioTrack();
    TrackTap counted(engine, microphone);
    auto held = std::make_unique<HeldTap>(engine, microphone);
    ASSERT_TRUE(waitUntil([&] { return held->holding(); }));

    microphone->replaceSource(openedMicrophone(*sources));
    microphone->replaceSource(openedMicrophone(*sources));
    const quint64 before = counted.buffers();
    held->release();
    EXPECT_TRUE(waitUntil([&] { return counted.buffers() > before + 20; }))
        << "the new microphone delivers once the consumer lets go";
    held.reset();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace

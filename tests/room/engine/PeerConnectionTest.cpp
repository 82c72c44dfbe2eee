#include "EngineCall.h"
#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/SdpEditor.h"
#include "testkit/MallocArenas.h"
#include "testkit/Wait.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTest>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>
#include <gtest/gtest.h>
#include <latch>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class PeerCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startCallBothWays(a, b)) << "ICE did not connect";
        ASSERT_TRUE(waitUntil(
            [&] { return b.remoteRenderer && b.remoteRenderer->frameCount() >= 10; }, 10s))
            << "no remote video frames";
    }

    CallSide a;
    CallSide b;
};

TEST_F(PeerCallTest, MediaFlowsBothWaysWithStreamIdsAndCandidateMids)
{
    // Both m-lines of each side arrive, tied to the sender's stream id.
    ASSERT_TRUE(
        waitUntil([&] { return a.remoteTracks.size() == 2 && b.remoteTracks.size() == 2; }, 10s));
    for (const auto &remote : b.remoteTracks) {
        EXPECT_EQ(remote.stream->id(), a.local->id());
        EXPECT_FALSE(remote.mid.isEmpty());
    }
    EXPECT_EQ(b.remoteTracks[0].stream, b.remoteTracks[1].stream)
        << "one stream collects both tracks";
    // Frames are counted as they are decoded; the renderer shows one once
    // the UI thread has taken it, later on a slow machine.
    EXPECT_TRUE(waitUntil([&] { return b.remoteRenderer->frameSize() == QSize(640, 360); }, 10s))
        << b.remoteRenderer->frameSize().width() << "x" << b.remoteRenderer->frameSize().height();
    EXPECT_GT(meanBrightness(b.remoteRenderer->frame()), 5.0);
    // Media flows only over a finished handshake, and both ends say so.
    EXPECT_EQ(a.peer->dtlsState(), DtlsState::Connected);
    EXPECT_EQ(b.peer->dtlsState(), DtlsState::Connected);

    // The tone is heard on the far side.
    EXPECT_TRUE(waitUntil([&] { return b.sources->audibleBuffers() > 20; }, 10s))
        << "played " << b.sources->playedBuffers() << " silent " << b.sources->silentBuffers();

    // Every local candidate names its m-line by mid; gathering ends with an
    // empty candidate.
    const QList<QString> mids = SdpEditor::mids(a.peer->localDescription().sdp);
    ASSERT_EQ(mids.size(), 2);
    ASSERT_FALSE(a.candidates.isEmpty());
    for (const IceCandidate &candidate : std::as_const(a.candidates)) {
        EXPECT_EQ(candidate.sdpMid, mids.value(candidate.sdpMLineIndex))
            << candidate.candidate.toStdString();
        if (!candidate.isEndOfGathering()) {
            EXPECT_TRUE(candidate.candidate.contains(u"127.0.0.1"))
                << candidate.candidate.toStdString();
        }
    }
    EXPECT_TRUE(waitUntil(
        [&] { return !a.candidates.isEmpty() && a.candidates.last().isEndOfGathering(); }));

    // Our own offer lists video first, each m-line with a media-level msid.
    const QString sdp = a.peer->localDescription().sdp;
    // The offer names the process's ECDSA certificate, the one DTLS presents
    // (the far ends that check it, pion and browsers, are in the room tests).
    EXPECT_TRUE(
        sdp.contains(u"a=fingerprint:"_s + QString::fromLatin1(DtlsCertificate::fingerprint())))
        << DtlsCertificate::fingerprint().toStdString() << "\n"
        << sdp.toStdString();
    EXPECT_LT(sdp.indexOf(u"m=video"), sdp.indexOf(u"m=audio"));
    EXPECT_TRUE(
        sdp.contains(u"a=msid:"_s + a.local->id() + u' ' + a.local->firstVideoTrack()->id()));

    // The transceivers in m-line order, with their senders' tracks.
    const QList<Transceiver *> transceivers = a.peer->transceivers();
    ASSERT_GE(transceivers.size(), 2);
    EXPECT_EQ(transceivers[0]->mid(), mids[0]);
}

TEST_F(PeerCallTest, ReplacedTrackReachesTheFarEndWithoutRenegotiation)
{
    const QString offerBefore = a.peer->localDescription().sdp;
    // As the capture switch does it: release the camera first, then send
    // the screen through the same senders.
    a.local->dispose();
    EXPECT_EQ(a.videoSender->track(), nullptr) << "a stopped track leaves its sender";
    MediaStream *screen = awaitTask(a.engine->captureDisplay(
        Json{{"video", {{"deviceId", {{"exact", "screen:0"}}}}}, {"audio", false}}));
    ASSERT_EQ(screen->videoTracks().size(), 1);
    ASSERT_TRUE(screen->audioTracks().isEmpty());
    MediaStream *microphone =
        awaitTask(a.engine->captureUserMedia(Json{{"video", false}, {"audio", Json::object()}}));
    screen->addTrack(microphone->firstAudioTrack());
    awaitTask(a.peer->replaceSenderTrack(a.audioSender, screen->firstAudioTrack()));
    awaitTask(a.peer->replaceSenderTrack(a.videoSender, screen->firstVideoTrack()));
    EXPECT_EQ(a.videoSender->trackId(), screen->firstVideoTrack()->id());

    EXPECT_TRUE(waitUntil([&] { return b.remoteRenderer->frameSize() == QSize(1280, 720); }, 10s))
        << "far end still sees " << b.remoteRenderer->frameSize().width() << "x"
        << b.remoteRenderer->frameSize().height();
    const quint64 audible = b.sources->audibleBuffers();
    EXPECT_TRUE(waitUntil([&] { return b.sources->audibleBuffers() > audible + 20; }, 10s))
        << "the new microphone is not heard";
    EXPECT_EQ(a.peer->localDescription().sdp, offerBefore);
    EXPECT_EQ(b.remoteTracks.size(), 2) << "no new m-line on the far side";

    // Disposing the screen stream releases the microphone added to it.
    screen->dispose();
    EXPECT_TRUE(microphone->firstAudioTrack()->ended());
}

// The far end disposed the stream it showed (its window went); media that
// comes later under the same stream id must not land in the dead stream,
// whose ended video track would leave every new window blank.
TEST_F(PeerCallTest, NewTrackUnderADisposedStreamsIdGetsAFreshStream)
{
    ASSERT_TRUE(waitUntil([&] { return b.remoteTracks.size() == 2; }, 10s));
    QPointer<MediaStream> disposed = b.remoteTracks[0].stream;
    disposed->dispose();

    MediaStream *camera =
        awaitTask(a.engine->captureUserMedia(Json{{"video", Json::object()}, {"audio", false}}));
    a.peer->addTrack(camera->firstVideoTrack(), a.local->id());
    negotiate(a, b);
    ASSERT_TRUE(waitUntil([&] { return b.remoteTracks.size() == 3; }, 10s));

    MediaStream *fresh = b.remoteTracks[2].stream;
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->id(), a.local->id());
    EXPECT_NE(fresh, disposed.data());
    EXPECT_FALSE(fresh->disposed());
    ASSERT_TRUE(fresh->firstVideoTrack());
    EXPECT_FALSE(fresh->firstVideoTrack()->ended());
    // A stream holding an ended and a live video track hands out the live one.
    disposed->addTrack(fresh->firstVideoTrack());
    EXPECT_EQ(disposed->firstVideoTrack(), fresh->firstVideoTrack());

    VideoRenderer *window = b.engine->createVideoRenderer();
    awaitTask(window->initialize());
    window->setSource(fresh);
    EXPECT_TRUE(waitUntil([&] { return window->frameCount() >= 10; }, 10s))
        << "the new window stays blank";
    window->dispose();
}

TEST_F(PeerCallTest, DisabledTracksSendBlackFramesAndSilence)
{
    ASSERT_TRUE(waitUntil([&] { return b.sources->audibleBuffers() > 20; }, 10s));
    // Sound may come before the first picture: wait for the bright pattern.
    ASSERT_TRUE(waitUntil([&] { return meanBrightness(b.remoteRenderer->frame()) > 60.0; }, 10s))
        << "brightness " << meanBrightness(b.remoteRenderer->frame());

    a.local->firstVideoTrack()->setEnabled(false);
    a.local->firstAudioTrack()->setEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return meanBrightness(b.remoteRenderer->frame()) < 3.0; }, 5s))
        << "brightness " << meanBrightness(b.remoteRenderer->frame());
    const quint64 framesWhileBlack = b.remoteRenderer->frameCount();
    EXPECT_TRUE(
        waitUntil([&] { return b.remoteRenderer->frameCount() > framesWhileBlack + 10; }, 5s))
        << "black frames keep coming";
    // Let what was on its way play out, then nothing audible arrives.
    QTest::qWait(500);
    const quint64 audibleBefore = b.sources->audibleBuffers();
    const quint64 playedBefore = b.sources->playedBuffers();
    QTest::qWait(1000);
    EXPECT_GT(b.sources->playedBuffers(), playedBefore + 20) << "silence is still played";
    EXPECT_LE(b.sources->audibleBuffers(), audibleBefore + 2);

    a.local->firstVideoTrack()->setEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return meanBrightness(b.remoteRenderer->frame()) > 60.0; }, 5s));
}

TEST_F(PeerCallTest, StoppedTransceiverIsRejectedInTheSdpAndSendsNothing)
{
    ASSERT_TRUE(waitUntil([&] { return b.sources->audibleBuffers() > 20; }, 10s));
    const QList<Transceiver *> transceivers = a.peer->transceivers();
    ASSERT_EQ(transceivers.size(), 2);
    Transceiver *audio = transceivers[1];
    const QString audioMid = audio->mid();
    const QString videoMid = transceivers[0]->mid();
    a.peer->stopTransceiver(audio);
    EXPECT_TRUE(audio->stopped());

    const SessionDescription offer = awaitTask(a.peer->createOffer());
    const QStringList lines = offer.sdp.split(u"\r\n"_s);
    EXPECT_TRUE(lines.contains(u"a=group:BUNDLE "_s + videoMid)) << offer.sdp.toStdString();
    EXPECT_TRUE(offer.sdp.contains(u"m=audio 0 "));
    EXPECT_EQ(SdpEditor::rejectedMids(offer.sdp), QSet<QString>{audioMid});
    awaitTask(a.peer->setLocalDescription(offer));
    EXPECT_EQ(a.peer->localDescription().sdp, offer.sdp) << "we hand out what we sent";

    awaitTask(b.peer->setRemoteDescription(a.peer->localDescription()));
    const SessionDescription answer = awaitTask(b.peer->createAnswer());
    EXPECT_EQ(SdpEditor::rejectedMids(answer.sdp), QSet<QString>{audioMid})
        << answer.sdp.toStdString();
    awaitTask(b.peer->setLocalDescription(answer));
    awaitTask(a.peer->setRemoteDescription(b.peer->localDescription()));

    // Video goes on both ways; A's audio no longer reaches B.
    const quint64 frames = b.remoteRenderer->frameCount();
    const quint64 framesAtA = a.remoteRenderer->frameCount();
    EXPECT_TRUE(waitUntil(
        [&] {
            return b.remoteRenderer->frameCount() > frames + 30 &&
                   a.remoteRenderer->frameCount() > framesAtA + 30;
        },
        10s));
    QTest::qWait(300);
    const quint64 audible = b.sources->audibleBuffers();
    QTest::qWait(1000);
    EXPECT_LE(b.sources->audibleBuffers(), audible + 2);
    EXPECT_EQ(a.peer->iceConnectionState() == IceConnectionState::Closed, false);
}

TEST_F(PeerCallTest, CloseReportsClosedAndRefusesFurtherWork)
{
    awaitTask(a.peer->close());
    EXPECT_TRUE(waitUntil(
        [&] { return !a.states.isEmpty() && a.states.last() == IceConnectionState::Closed; }));
    EXPECT_EQ(a.peer->iceConnectionState(), IceConnectionState::Closed);
    EXPECT_EQ(a.states.count(IceConnectionState::Closed), 1);
    EXPECT_THROW(awaitTask(a.peer->createOffer()), AppError);
    // A second close and a dispose are harmless.
    awaitTask(a.peer->close());
    a.peer->dispose();
    QTest::qWait(50);
    EXPECT_EQ(a.states.count(IceConnectionState::Closed), 1);
}

// The encoder thread of a sender is somewhere in the sender's chain when the
// connection is disposed. webrtcbin's request pad (and what webrtcbin keeps
// behind it) may only go once that thread has left the chain: a payloader's
// caps query or a buffer on the way would reach into freed memory. The
// fixture keeps the thread at the pad's door until the pad is released or
// half a second has passed, and notes which came first.
TEST_F(PeerCallTest, DisposeReleasesWebrtcbinPadsOnlyAfterTheSendersThreadsLeft)
{
    struct Door
    {
        GstPad *webrtcPad = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool padReleased = false;
        bool releasedWhileInside = false;
        bool done = false;
    };
    auto door = std::make_shared<Door>();
    door->webrtcPad = a.videoSender->webrtcSinkPad();
    GstElement *webrtcbin = GST_ELEMENT(gst_pad_get_parent(door->webrtcPad));
    ASSERT_NE(webrtcbin, nullptr);
    const gulong removed = g_signal_connect_data(
        webrtcbin, "pad-removed", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer data) {
            auto *state = static_cast<std::shared_ptr<Door> *>(data)->get();
            std::lock_guard lock(state->mutex);
            if (pad == state->webrtcPad)
                state->padReleased = true;
            state->changed.notify_all();
        }),
        new std::shared_ptr<Door>(door),
        +[](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<Door> *>(data); },
        GConnectFlags(0));
    GstRef<GstPad> output(gst_pad_get_peer(door->webrtcPad));
    ASSERT_TRUE(output);
    gst_pad_add_probe(
        output.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            auto *state = static_cast<std::shared_ptr<Door> *>(data)->get();
            std::unique_lock lock(state->mutex);
            if (state->done)
                return GST_PAD_PROBE_DROP;
            state->inside = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, 500ms, [state] { return state->padReleased; });
            state->releasedWhileInside = state->padReleased;
            state->done = true;
            return GST_PAD_PROBE_DROP; // never into a pad that may be gone
        },
        new std::shared_ptr<Door>(door),
        [](gpointer data) { delete static_cast<std::shared_ptr<Door> *>(data); });
    {
        std::unique_lock lock(door->mutex);
        ASSERT_TRUE(door->changed.wait_for(lock, 5s, [&] { return door->inside; }));
    }

    a.peer->dispose();
    std::lock_guard lock(door->mutex);
    EXPECT_TRUE(door->done);
    EXPECT_TRUE(door->padReleased);
    EXPECT_FALSE(door->releasedWhileInside) << "the pad went while the encoder thread was at it";
    g_signal_handler_disconnect(webrtcbin, removed);
    gst_object_unref(webrtcbin);
}

// Until the answer is applied webrtcbin holds the senders' media on its sink
// pads; nothing done to a sender meanwhile may wait for that media to move.
TEST(EngineBeforeAnswer, TrackSwitchWaitsForNothingAndTheNewTrackIsSent)
{
    CallSide a, b;
    a.captureAndSend();
    b.captureAndSend();
    linkCandidates(a, b);
    const SessionDescription offer = awaitTask(a.peer->createOffer());
    awaitTask(a.peer->setLocalDescription(offer));
    QTest::qWait(300); // media reaches webrtcbin and is held there

    // Camera to screen, as the capture switch does it.
    a.local->dispose();
    MediaStream *screen = awaitTask(a.engine->captureDisplay(
        Json{{"video", {{"deviceId", {{"exact", "screen:0"}}}}}, {"audio", true}}));
    awaitTask(a.peer->replaceSenderTrack(a.videoSender, screen->firstVideoTrack()));
    awaitTask(a.peer->replaceSenderTrack(a.audioSender, screen->firstAudioTrack()));
    QTest::qWait(300);

    awaitTask(b.peer->setRemoteDescription(a.peer->localDescription()));
    const SessionDescription answer = awaitTask(b.peer->createAnswer());
    awaitTask(b.peer->setLocalDescription(answer));
    awaitTask(a.peer->setRemoteDescription(b.peer->localDescription()));
    ASSERT_TRUE(waitConnected(a, b));
    EXPECT_TRUE(waitUntil(
        [&] { return b.remoteRenderer && b.remoteRenderer->frameSize() == QSize(1280, 720); }, 10s))
        << "the screen chosen before the answer is not what the far end sees";
}

TEST(EngineBeforeAnswer, CloseAndTeardownReturn)
{
    CallSide a;
    a.captureAndSend();
    awaitTask(a.peer->setLocalDescription(awaitTask(a.peer->createOffer())));
    QTest::qWait(300);
    awaitTask(a.peer->close());
    EXPECT_TRUE(
        waitUntil([&] { return a.peer->iceConnectionState() == IceConnectionState::Closed; }));
    a.local->dispose();
    a.engine.reset();
}

TEST(EngineTeardown, LeavesNoThreadOrFileBehind)
{
    auto call = [] {
        CallSide a, b;
        ASSERT_TRUE(startCallBothWays(a, b));
        ASSERT_TRUE(
            waitUntil([&] { return b.remoteRenderer && b.remoteRenderer->frameCount() > 5; }, 10s));
    };
    // The first call loads plugins and makes GStreamer's process-wide
    // threads; the second must give back all it took.
    call();
    QTest::qWait(200);
    const int threads = threadCount();
    const int files = openFileCount();
    call();
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= threads; }, 5s))
        << threadCount() << " threads, " << threads << " before";
    // Every webrtcbin is finalised, so its ICE sockets and event fds close.
    EXPECT_TRUE(waitUntil([&] { return openFileCount() <= files; }, 5s))
        << openFileCount() << " descriptors, " << files << " before";
}

// Weak references to every element, pad and buffer pool of an engine's
// pipeline while media flows; tells which are still alive later.
class PipelineObjects
{
public:
    explicit PipelineObjects(GstElement *pipeline)
    {
        watch(G_OBJECT(pipeline), u"the pipeline"_s);
        GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            watchElement(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
    }

    ~PipelineObjects()
    {
        for (auto &object : m_objects)
            g_weak_ref_clear(&object->ref);
    }

    QStringList alive() const
    {
        QStringList names;
        for (const auto &object : m_objects) {
            if (GObject *still = static_cast<GObject *>(g_weak_ref_get(&object->ref))) {
                names.append(object->name);
                g_object_unref(still);
            }
        }
        return names;
    }

    qsizetype size() const { return qsizetype(m_objects.size()); }

private:
    void watchElement(GstElement *element)
    {
        const QString name = QString::fromUtf8(GST_ELEMENT_NAME(element));
        watch(G_OBJECT(element), name);
        GstIterator *pads = gst_element_iterate_pads(element);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            GstPad *pad = GST_PAD(g_value_get_object(&item));
            watch(G_OBJECT(pad), name + u':' + QString::fromUtf8(GST_PAD_NAME(pad)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
        // Pools go with their element unless a buffer of theirs is kept
        // (a picture held by a renderer or a cache).
        GstBufferPool *pool = nullptr;
        if (GST_IS_VIDEO_DECODER(element))
            pool = gst_video_decoder_get_buffer_pool(GST_VIDEO_DECODER(element));
        else if (GST_IS_BASE_TRANSFORM(element))
            pool = gst_base_transform_get_buffer_pool(GST_BASE_TRANSFORM(element));
        if (pool) {
            watch(G_OBJECT(pool), name + u" pool"_s);
            gst_object_unref(pool);
        }
    }

    void watch(GObject *object, const QString &name)
    {
        auto watched = std::make_unique<Watched>();
        g_weak_ref_init(&watched->ref, object);
        watched->name = name;
        m_objects.push_back(std::move(watched));
    }

    struct Watched
    {
        GWeakRef ref;
        QString name;
    };
    std::vector<std::unique_ptr<Watched>> m_objects;
};

TEST(EngineTeardown, LeavesNoElementPadOrPoolAlive)
{
    // A reference kept anywhere (a pad of a remote chain, a renderer's
    // branch, a picture held past its pool, a bus message) keeps the
    // whole chain and its memory: a room visit must give back every one.
    std::unique_ptr<PipelineObjects> objectsA;
    std::unique_ptr<PipelineObjects> objectsB;
    {
        CallSide a, b;
        ASSERT_TRUE(startCallBothWays(a, b));
        ASSERT_TRUE(
            waitUntil([&] { return b.remoteRenderer && b.remoteRenderer->frameCount() > 5; }, 10s));
        objectsA = std::make_unique<PipelineObjects>(a.engine->pipeline());
        objectsB = std::make_unique<PipelineObjects>(b.engine->pipeline());
        // The remote chains, the webrtcbins' insides and the renderer's branch.
        EXPECT_GT(objectsB->size(), 100);
        awaitTask(a.peer->close());
        awaitTask(b.peer->close());
    }
    EXPECT_TRUE(waitUntil([&] { return objectsA->alive().isEmpty(); }, 5s))
        << "alive: " << qPrintable(objectsA->alive().join(u", "_s));
    EXPECT_TRUE(waitUntil([&] { return objectsB->alive().isEmpty(); }, 5s))
        << "alive: " << qPrintable(objectsB->alive().join(u", "_s));
}

TEST(EngineTeardown, StreamingThreadsShareAFewMallocArenas)
{
    // Every arena glibc makes stays for good with the pages its blocks hold:
    // with an arena for each of a room's dozens of streaming threads, the
    // first hundred visits of a soak left about 100 arenas and 15 MB behind.
    WebRtcEngine::initializeGStreamer();
    constexpr int threads = 24;
    std::latch allocated(threads);
    std::latch done(1);
    std::vector<void *> blocks(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            blocks[size_t(i)] = std::malloc(200);
            allocated.count_down();
            done.wait();
        });
    }
    allocated.wait(); // all of them alive and allocating at once
    const int arenas = TestKit::mallocArenas();
    done.count_down();
    for (std::thread &worker : workers)
        worker.join();
    for (void *block : blocks)
        std::free(block);
    EXPECT_GT(arenas, 0);
    EXPECT_LE(arenas, WebRtcEngine::mallocArenaLimit);
}

TEST(EngineCapture, MissingDevicesFailWithAReadableText)
{
    auto sources = std::make_shared<PatternCaptureSources>();
    WebRtcEngine engine(sources);
    const Json both = {{"video", Json::object()}, {"audio", Json::object()}};
    sources->cameraPresent = false;
    try {
        awaitTask(engine.captureUserMedia(both));
        ADD_FAILURE() << "capture without a camera succeeded";
    } catch (const AppError &error) {
        EXPECT_EQ(error.text(), u"no camera found"_s);
    }
    sources->cameraPresent = true;
    sources->microphonePresent = false;
    EXPECT_THROW(awaitTask(engine.captureUserMedia(both)), AppError);
    EXPECT_EQ(GST_BIN_NUMCHILDREN(engine.pipeline()), 0) << "a failed capture leaves no element";
    EXPECT_THROW(awaitTask(engine.captureDisplay(Json{{"video", true}, {"audio", false}})),
                 AppError);

    // A stream's dispose takes its devices out of the pipeline.
    MediaStream *camera =
        awaitTask(engine.captureUserMedia(Json{{"video", Json::object()}, {"audio", false}}));
    ASSERT_EQ(camera->tracks().size(), 1);
    EXPECT_GT(GST_BIN_NUMCHILDREN(engine.pipeline()), 0);
    VideoRenderer *preview = engine.createVideoRenderer();
    preview->setSource(camera);
    EXPECT_TRUE(waitUntil([&] { return preview->frameSize() == QSize(640, 360); }));
    camera->dispose();
    preview->dispose();
    EXPECT_EQ(GST_BIN_NUMCHILDREN(engine.pipeline()), 0);
}

} // namespace

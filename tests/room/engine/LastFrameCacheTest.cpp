#include "EngineCall.h"
#include "testkit/Wait.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A window opened on a remote video that no window shows shows its latest
// picture at once, even when no further frame comes: the first picture of a
// call is often decoded before its window exists, and a member's window is
// made again when the member is made a co-host again.
TEST(LastFrameCache, WindowAttachedLaterShowsTheLatestPictureWithoutANewFrame)
{
    CallSide a;
    CallSide b;
    ASSERT_TRUE(startCallBothWays(a, b)) << "ICE did not connect";
    ASSERT_TRUE(
        waitUntil([&] { return b.remoteRenderer && b.remoteRenderer->frameCount() >= 5; }, 10s));
    MediaStream *stream = b.remoteRenderer->source();
    ASSERT_TRUE(stream && stream->firstVideoTrack());
    // The window goes; the video is still decoded, for whoever shows it next.
    b.remoteRenderer->setSource(nullptr);
    QTest::qWait(200);

    // From now on no decoded picture reaches the track's tee.
    GstPad *tap = stream->firstVideoTrack()->tap();
    ASSERT_TRUE(tap);
    GstElement *tee = gst_pad_get_parent_element(tap);
    GstPad *teeInput = gst_element_get_static_pad(tee, "sink");
    const gulong drop = gst_pad_add_probe(
        teeInput, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
    const quint64 shown = b.remoteRenderer->frameCount();
    QTest::qWait(200);
    ASSERT_LE(b.remoteRenderer->frameCount(), shown + 1) << "pictures still flow";

    VideoRenderer *late = b.engine->createVideoRenderer();
    awaitTask(late->initialize());
    late->setSource(stream);
    EXPECT_TRUE(waitUntil([&] { return !late->frame().isNull(); }, 3s));
    // The latest picture decoded: a call starts at a moderate rate, so that
    // may be a smaller size than the camera's.
    EXPECT_FALSE(late->frame().size().isEmpty());
    EXPECT_GT(meanBrightness(late->frame()), 5.0);

    gst_pad_remove_probe(teeInput, drop);
    gst_object_unref(teeInput);
    gst_object_unref(tee);
    stream->firstVideoTrack()->untap(tap);
}

} // namespace

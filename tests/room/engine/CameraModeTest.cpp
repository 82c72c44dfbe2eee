/*
 * Checks how a camera's offered modes are narrowed to one and what then reaches the track. The
 * table test opens no camera: each capability list goes through modesFromCaps and choose, and the
 * result is compared as caps text. The other tests run an engine through CapturedCamera, whose
 * StandInCamera replaces the device with a GStreamer test pattern limited to given caps. Caps and
 * frames arrive some time after capture, so those checks wait for them with a time limit.
 */
#include "EngineCall.h"
#include "room/engine/capture/CameraModeChooser.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/session/LocalMedia.h"
#include "testkit/Wait.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// chosen is compared character by character with the output of capsFor, so it has to be spelled
// the same way: no spaces and no type names such as (int).
struct WebcamCase
{
    const char *name;
    const char *offered; // caps as the device answers them
    const char *chosen;  // caps the device is pinned to; "" when nothing fits
};

// Capability lists in the shape real webcams answer (v4l2src, probed).
const WebcamCase webcams[] = {
    {"raw only: the full-rate size wins over the slow 720p",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1;"
     "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
     "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1",
     "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"},
    {"MJPEG only: 720p at 30 rather than 1080p or 60",
     "image/jpeg,width=1920,height=1080,framerate=30/1;"
     "image/jpeg,width=1280,height=720,framerate={60/1,30/1};"
     "image/jpeg,width=640,height=480,framerate=30/1",
     "image/jpeg,width=1280,height=720,framerate=30/1"},
    {"both: raw preferred at a usable size",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1;"
     "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
     "image/jpeg,width=1280,height=720,framerate=30/1",
     "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"},
    {"both: MJPEG when raw is tiny at full rate",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=5/1;"
     "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1;"
     "image/jpeg,width=1280,height=720,framerate=30/1",
     "image/jpeg,width=1280,height=720,framerate=30/1"},
    {"15 fps only",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=15/1;"
     "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=15/1"},
    {"60 fps only: taken, and limited later",
     "video/x-raw,format=NV12,width=1280,height=720,framerate=60/1;"
     "video/x-raw,format=NV12,width=640,height=480,framerate=60/1",
     "video/x-raw,format=NV12,width=1280,height=720,framerate=60/1"},
    {"NTSC rates count as 30",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=30000/1001;"
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=60000/1001",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=30000/1001"},
    {"only too large: the smallest, scaled later",
     "image/jpeg,width=3840,height=2160,framerate=30/1;image/"
     "jpeg,width=1920,height=1080,framerate=30/1",
     "image/jpeg,width=1920,height=1080,framerate=30/1"},
    {"only too slow: the fastest rather than nothing",
     "video/x-raw,format=YUY2,width=640,height=480,framerate={5/1,8/1}",
     "video/x-raw,format=YUY2,width=640,height=480,framerate=8/1"},
    {"stepwise ranges: 720p at 30",
     "video/x-raw,format=YUY2,width=[160,1920],height=[120,1080],framerate=[1/1,60/1]",
     "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"},
    {"nothing usable: H.264, Bayer and DMA buffers are not taken",
     "video/x-h264,width=1280,height=720,framerate=30/1;video/"
     "x-bayer,format=bggr,width=640,height=480,"
     "framerate=30/1;video/x-raw(memory:DMABuf),format=NV12,width=1280,height=720,framerate=30/1",
     ""},
};

// The request's 15 to 30 fps explains the edge rows: 30000/1001 is about 29.97 and is taken over
// 60000/1001, about 59.94, while a device with only 5 and 8 fps misses the range altogether and
// still gets 8.
TEST(CameraModeChooserTest, PicksTheNearestModeFromWhatRealWebcamsOffer)
{
    // No engine is created in this test, so GStreamer has to be initialised here before caps are
    // parsed.
    gst_init(nullptr, nullptr);
    const CameraRequest request; // 15 to 30 fps, the device's own size
    for (const WebcamCase &webcam : webcams) {
        GstCapsRef offered(gst_caps_from_string(webcam.offered));
        // A list that does not parse gives null caps and ends the test here, whereas a wrong
        // choice below is recorded and the remaining rows still run.
        ASSERT_TRUE(offered) << webcam.name;
        const std::optional<CameraMode> mode =
            CameraModeChooser::choose(CameraModeChooser::modesFromCaps(offered.get()), request);
        EXPECT_EQ(mode ? CameraModeChooser::capsFor(*mode).toStdString() : std::string(),
                  webcam.chosen)
            << webcam.name;
    }
}

// A stand-in for a webcam: a live pattern that offers exactly the given
// modes, as an opened v4l2src would.
class StandInCamera : public DeviceCaptureSources
{
public:
    explicit StandInCamera(QByteArray description) : m_description(std::move(description)) {}

protected:
    GstElement *createCameraDevice() override { return parseBin(m_description); }

private:
    QByteArray m_description;
};

// An engine whose camera is captured and attached to a renderer by the constructor; frames may
// still be on their way when it returns. stream and renderer are plain pointers that this struct
// never deletes.
struct CapturedCamera
{
    explicit CapturedCamera(const QByteArray &device)
        : engine(std::make_shared<StandInCamera>(device))
    {
        Json constraints = {{"video", LocalMedia::cameraConstraints(u"user"_s)}, {"audio", false}};
        stream = awaitTask(engine.captureUserMedia(constraints));
        renderer = engine.createVideoRenderer();
        renderer->setSource(stream);
    }

    // The caps the track hands its consumers.
    QByteArray trackCaps() const
    {
        MediaTrack *track = stream->firstVideoTrack();
        GstPad *pad = track->tap();
        QByteArray text;
        // The pad has no caps until negotiation has reached it, so they are polled. The result of
        // the wait is ignored: after 10 s without caps the text stays empty, the pad is still
        // given back, and the caller's comparison fails.
        waitUntil(
            [&] {
                GstCapsRef caps(gst_pad_get_current_caps(pad));
                if (caps) {
                    gchar *string = gst_caps_to_string(caps.get());
                    text = string;
                    g_free(string);
                }
                return !text.isEmpty();
            },
            10s);
        track->untap(pad);
        return text;
    }

    WebRtcEngine engine;
    MediaStream *stream = nullptr;
    VideoRenderer *renderer = nullptr;
};

// 1080p is listed first, so a 720p picture shows that the chosen mode was applied.
TEST(CameraModeChooserTest, AnMjpegOnlyCameraIsDecodedAndStreamsAt720p)
{
    CapturedCamera camera(
        "videotestsrc is-live=true pattern=ball ! jpegenc quality=60 ! capsfilter caps="
        "\"image/jpeg,width=1920,height=1080,framerate=30/1;"
        "image/jpeg,width=1280,height=720,framerate=30/1;"
        "image/jpeg,width=640,height=480,framerate=30/1\"");
    ASSERT_TRUE(waitUntil([&] { return camera.renderer->frameCount() >= 10; }, 10s))
        << "no frames from an MJPEG camera";
    EXPECT_EQ(camera.renderer->frameSize(), QSize(1280, 720));
    // Raw I420 at the track shows that the JPEG was decoded before it. The text here is
    // GStreamer's own form, with spaces and types, unlike the strings in the table.
    EXPECT_TRUE(camera.trackCaps().startsWith(
        "video/x-raw, format=(string)I420, width=(int)1280, height=(int)720"))
        << camera.trackCaps().constData();
}

TEST(CameraModeChooserTest, TooFastAndTooLargeModesAreConvertedForTheEncoder)
{
    // 60 fps only: the track carries at most 30.
    CapturedCamera fast(
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=NV12,width=640,height=360,"
        "framerate=60/1");
    // trackCaps() does its own waiting, so this can come before the first frame. The frame count
    // after it shows that pictures flow and not just that a format was agreed.
    EXPECT_TRUE(fast.trackCaps().contains("framerate=(fraction)30/1"))
        << fast.trackCaps().constData();
    ASSERT_TRUE(waitUntil([&] { return fast.renderer->frameCount() >= 10; }, 10s));

    // 1080p only: scaled down to 720p, keeping the shape.
    CapturedCamera large(
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=YUY2,width=1920,"
        "height=1080,framerate=30/1");
    ASSERT_TRUE(waitUntil([&] { return large.renderer->frameCount() >= 10; }, 10s));
    // Both sides shrink by the same factor: 1920 and 1080 times 2/3 give 1280 and 720.
    EXPECT_EQ(large.renderer->frameSize(), QSize(1280, 720));
}

} // namespace

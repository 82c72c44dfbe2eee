// Cameras that come and go, seen through GStreamer's device monitor (test
// cameras of TestCameras): the engine opens the default one, and when the
// camera in use disappears the track moves to the default one in place.
#include "EngineCall.h"
#include "TestCameras.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The machine's cameras (as the product opens them), with the other media
// as patterns.
class DeviceCameraSources : public PatternCaptureSources
{
public:
    GstElement *createCamera(const CameraRequest &request) override
    {
        return m_devices.createCamera(request);
    }
    bool pluggableDevices() const override { return true; }

private:
    DeviceCaptureSources m_devices;
};

constexpr int blackPattern = 2;
constexpr int whitePattern = 3;

TEST(CameraHotPlugTest, UnpluggingTheCameraInUseMovesTheTrackToTheDefaultOne)
{
    WebRtcEngine::initializeGStreamer();
    TestCameras cameras;
    cameras.plug(u"test-camera-a"_s, blackPattern); // the default: first by name
    cameras.plug(u"test-camera-b"_s, whitePattern);

    CallSide near(std::make_shared<DeviceCameraSources>());
    CallSide far;
    int switches = 0;
    QObject::connect(near.engine.get(), &WebRtcEngine::captureDeviceSwitched, near.engine.get(),
                     [&](TrackKind kind) {
                         EXPECT_EQ(kind, TrackKind::Video);
                         ++switches;
                     });
    near.local =
        awaitTask(near.engine->captureUserMedia(Json{{"video", Json::object()}, {"audio", false}}));
    MediaTrack *track = near.local->firstVideoTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->deviceName(), u"test-camera-a"_s);
    near.videoSender = near.peer->addTrack(track, near.local->id());
    linkCandidates(near, far);
    negotiate(near, far);
    ASSERT_TRUE(waitConnected(near, far));
    ASSERT_TRUE(waitUntil(
        [&] { return far.remoteRenderer && far.remoteRenderer->frameCount() > 10; }, 10s));
    EXPECT_LT(meanBrightness(far.remoteRenderer->frame()), 40.0) << "camera A's picture is black";
    const QString offer = near.peer->localDescription().sdp;

    cameras.unplug(u"test-camera-a"_s);
    ASSERT_TRUE(waitUntil([&] { return switches == 1; }, 5s)) << "no switch after the unplug";
    EXPECT_EQ(track->deviceName(), u"test-camera-b"_s);
    EXPECT_FALSE(track->ended());
    EXPECT_EQ(near.local->firstVideoTrack(), track);
    EXPECT_EQ(near.videoSender->track(), track);
    EXPECT_TRUE(waitUntil([&] { return meanBrightness(far.remoteRenderer->frame()) > 200.0; }, 10s))
        << "the far end does not see camera B; brightness "
        << meanBrightness(far.remoteRenderer->frame());
    EXPECT_EQ(near.peer->localDescription().sdp, offer) << "the switch renegotiated";
    EXPECT_EQ(far.remoteTracks.size(), 1) << "no new m-line on the far side";

    // A camera plugged in now is offered to the next capture, and a second
    // unplug of a camera not in use switches nothing.
    cameras.plug(u"test-camera-0"_s, blackPattern);
    MediaStream *next =
        awaitTask(near.engine->captureUserMedia(Json{{"video", Json::object()}, {"audio", false}}));
    EXPECT_EQ(next->firstVideoTrack()->deviceName(), u"test-camera-0"_s);
    next->dispose();
    cameras.unplug(u"test-camera-0"_s);
    QTest::qWait(500);
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(track->deviceName(), u"test-camera-b"_s);
}

} // namespace

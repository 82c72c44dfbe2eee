// A meeting on the development server while the devices of one participant
// come and go: microphones on a private sound server, cameras of
// TestCameras. The room tells the user through its notices and goes on.
#include "DevServerMeetings.h"
#include "EngineCall.h"
#include "RoomFixtures.h"
#include "TestCameras.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/session/RoomSession.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/TestSoundServer.h"
#include "testkit/Wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Participant
{
    QString token;
    Json user;
    RecordingNotices notices;
    std::unique_ptr<RoomSession> session;
};

class RoomDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
            GTEST_SKIP() << "no pulseaudio (not installed beside PipeWire's sound server)";
        ASSERT_TRUE(m_sound.start()) << m_sound.errorText().toStdString();
        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        TestKit::writeSetting(SettingsStore::apiServerKey, m_server.address());
    }
    void TearDown() override
    {
        for (Participant *participant : {&m_bob, &m_alice}) {
            if (participant->session) {
                participant->session->leave();
                waitForTask(participant->session->teardownRoom(), 20s);
                participant->session.reset();
            }
        }
    }

    void signIn(Participant &participant, const QString &name)
    {
        participant.token =
            waitForTask(DevServerMeetings::signIn(ServerAddress::parse(m_server.address()),
                                                  &m_server, name.toLower() + u"@example.com"_s));
        TestKit::useToken(participant.token);
        participant.user = waitForTask(DevServerMeetings::nameAndLoad(name));
    }
    void join(Participant &participant, const Json &meeting,
              std::shared_ptr<CaptureSourceFactory> sources)
    {
        TestKit::useToken(participant.token);
        participant.session = std::make_unique<RoomSession>(
            meeting, participant.user, &participant.notices, std::move(sources));
        participant.session->startRoom();
        ASSERT_TRUE(waitUntil(
            [&] { return participant.session->signal() || participant.session->closing(); }, 20s));
        ASSERT_FALSE(participant.session->closing())
            << qPrintable(participant.notices.errors.join(u'\n'));
    }
    // The decoded frames of Bob's window of Alice.
    quint64 bobSeesAlice() const
    {
        const RoomSession &room = *m_bob.session;
        const QString alice = m_alice.session->selfMemberId();
        VideoRenderer *window = room.bigScreenKey() == alice ? room.bigScreenRenderer()
                                                             : room.smallRenderers().value(alice);
        return window ? window->frameCount() : 0;
    }
    bool bobKeepsSeeingAlice() const
    {
        const quint64 frames = bobSeesAlice();
        return waitUntil([&] { return bobSeesAlice() > frames + 30; }, 10s);
    }

    TestSoundServer m_sound;
    DevServer m_server{DevServer::Options{}};
    TestCameras m_cameras;
    Participant m_alice;
    Participant m_bob;
};

TEST_F(RoomDeviceTest, UnpluggedDevicesAndASilentMicrophoneAreToldAndTheMeetingGoesOn)
{
    ASSERT_GE(m_sound.plugMicrophone(u"headset"_s), 0);
    const int desk = m_sound.plugMicrophone(u"desk"_s); // the default now
    ASSERT_GE(desk, 0);
    m_cameras.plug(u"test-camera-a"_s, 2);
    m_cameras.plug(u"test-camera-b"_s, 3);
    signIn(m_alice, u"Alice"_s);
    signIn(m_bob, u"Bob"_s);
    const Json meeting =
        DevServerMeetings::runningMeetingWith(m_alice.token, {m_bob.token}, u"Devices"_s);
    // Alice on the machine's devices, Bob on patterns.
    join(m_alice, meeting, std::make_shared<DeviceCaptureSources>());
    join(m_bob, meeting, std::make_shared<TestSources>());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return bobSeesAlice() > 30; }, 20s)) << "Bob does not see Alice";
    MediaStream *local = m_alice.session->localStream();
    ASSERT_TRUE(local && local->firstAudioTrack() && local->firstVideoTrack());
    MediaTrack *microphone = local->firstAudioTrack();
    MediaTrack *camera = local->firstVideoTrack();
    ASSERT_TRUE(waitUntil([&] { return microphone->deviceName() == u"desk"_s; }, 8s));
    EXPECT_EQ(camera->deviceName(), u"test-camera-a"_s);

    ASSERT_TRUE(m_sound.unplug(desk));
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_alice.notices.notices.contains(
                u"Microphone disconnected; now using the default microphone"_s);
        },
        5s))
        << qPrintable(m_alice.notices.notices.join(u'\n'));
    EXPECT_TRUE(waitUntil([&] { return microphone->deviceName() == u"headset"_s; }, 5s));
    m_cameras.unplug(u"test-camera-a"_s);
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_alice.notices.notices.contains(
                u"Camera disconnected; now using the default camera"_s);
        },
        5s))
        << qPrintable(m_alice.notices.notices.join(u'\n'));
    EXPECT_EQ(camera->deviceName(), u"test-camera-b"_s);
    EXPECT_TRUE(bobKeepsSeeingAlice());
    EXPECT_TRUE(m_alice.notices.errors.isEmpty()) << qPrintable(m_alice.notices.errors.join(u'\n'));

    // A microphone that stops delivering (the sound server suspends it) is
    // reopened once, then reported as an error; the meeting goes on.
    QProcess::execute(u"pactl"_s, {u"suspend-source"_s, u"headset"_s, u"1"_s});
    EXPECT_TRUE(waitUntil([&] { return !m_alice.notices.errors.isEmpty(); }, 10s));
    EXPECT_EQ(m_alice.notices.errors,
              QStringList{u"The microphone delivers no sound; check that it is connected"_s});
    EXPECT_TRUE(bobKeepsSeeingAlice());
    for (Participant *participant : {&m_alice, &m_bob}) {
        EXPECT_FALSE(participant->session->closing());
        EXPECT_FALSE(participant->session->connecting());
    }
    EXPECT_EQ(m_alice.session->localStream(), local);
    EXPECT_FALSE(microphone->ended());
    EXPECT_FALSE(camera->ended());
}

} // namespace

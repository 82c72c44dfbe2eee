// A meeting on the development server while the devices of one participant
// come and go: microphones on a private sound server, cameras of
// TestCameras. The room tells the user through its notices and goes on.
#include "DevServerMeetings.h"
#include "EngineCall.h"
#include "RoomFixtures.h"
#include "TestCameras.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RoomSession.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/TestSoundServer.h"
#include "testkit/Wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Puts two RoomSessions into one meeting on a development server and changes the devices under one
// of them while the other watches. The fixture starts the sound server and the development server,
// signs the users in and joins them. Each test then plugs, unplugs, suspends or chooses devices
// and polls for the effect. Effects are read from the notices and errors a session reports, the
// device names of its tracks, and the frames decoded in the other participant's window. signIn()
// must come before join(), which needs the token and user it fills in, and a failed join has to be
// caught by the test itself.
struct Participant
{
    // Kept per person because TestKit::useToken() holds one token at a time; join() puts the right
    // one back before a session starts.
    QString token;
    Json user;
    // The session gets a raw pointer to this, so it is declared before the session and destroyed
    // after it.
    RecordingNotices notices;
    std::unique_ptr<RoomSession> session;
};

class RoomDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The check comes before anything is started, so a machine without the program skips the
        // test instead of failing it.
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
            GTEST_SKIP() << "no pulseaudio (not installed beside PipeWire's sound server)";
        ASSERT_TRUE(m_sound.start()) << m_sound.errorText().toStdString();
        ASSERT_TRUE(m_server.start()) << m_server.errorText().toStdString();
        // Written only after start() has succeeded, so the stored address is that of the running
        // server.
        TestKit::writeSetting(SettingsStore::apiServerKey, m_server.address());
    }
    void TearDown() override
    {
        for (Participant *participant : {&m_bob, &m_alice}) {
            // GoogleTest runs TearDown() even when SetUp() skipped or a join never happened, so a
            // participant may have no session here.
            if (participant->session) {
                participant->session->leave();
                // The session object has to outlive its teardown task, so the task is awaited
                // before the reset.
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
        // Both users are signed in before the first one joins, so without this line Alice's
        // session would start with the token left by Bob's sign-in.
        TestKit::useToken(participant.token);
        participant.session = std::make_unique<RoomSession>(
            meeting, participant.user, &participant.notices, std::move(sources));
        participant.session->startRoom();
        // Either outcome ends the wait, so a refused room fails at once instead of after 20
        // seconds; the assertion after it tells the two apart.
        ASSERT_TRUE(waitUntil(
            [&] { return participant.session->signal() || participant.session->closing(); }, 20s));
        ASSERT_FALSE(participant.session->closing())
            << qPrintable(participant.notices.errors.join(u'\n'));
    }
    // The decoded frames of one participant's window of another.
    static quint64 framesSeen(const Participant &viewer, const Participant &sender)
    {
        const RoomSession &room = *viewer.session;
        const QString key = sender.session->selfMemberId();
        // A member's window is either the large one or one of the small ones. A key with no small
        // window gives a null pointer, which is counted as 0 frames, so callers can poll before
        // the window exists.
        VideoRenderer *window = room.bigScreenKey() == key ? room.bigScreenRenderer()
                                                           : room.smallRenderers().value(key);
        return window ? window->frameCount() : 0;
    }
    // The colour in the middle of Bob's latest picture of Alice.
    QColor aliceAsBobSeesHer() const
    {
        const RoomSession &room = *m_bob.session;
        const QString alice = m_alice.session->selfMemberId();
        VideoRenderer *window = room.bigScreenKey() == alice ? room.bigScreenRenderer()
                                                             : room.smallRenderers().value(alice);
        const QImage frame = window ? window->frame() : QImage();
        // The invalid colour means "no window or no frame yet", and bobSeesAliceIn() rejects it.
        // Otherwise the centre pixel is taken, (320, 240) in a 640x480 picture.
        return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
    }
    bool bobSeesAliceIn(Qt::GlobalColor colour) const
    {
        const QColor wanted(colour);
        return waitUntil(
            [&] {
                // For red (255, 0, 0) the picture passes with red at 196 or more and green and
                // blue at 59 or less. Black, as sent by a camera that is turned off, therefore
                // matches neither red nor blue.
                const QColor seen = aliceAsBobSeesHer();
                // The codec's colours are near, not equal.
                return seen.isValid() && qAbs(seen.red() - wanted.red()) < 60 &&
                       qAbs(seen.green() - wanted.green()) < 60 &&
                       qAbs(seen.blue() - wanted.blue()) < 60;
            },
            10s);
    }
    quint64 bobSeesAlice() const { return framesSeen(m_bob, m_alice); }
    // Alice and Bob in Alice's running meeting, Alice on patterns.
    Json aliceAndBobMeet(std::shared_ptr<CaptureSourceFactory> bobSources)
    {
        // An ASSERT that fails inside join() returns only from join(), so callers check
        // HasFatalFailure() before they touch the sessions.
        signIn(m_alice, u"Alice"_s);
        signIn(m_bob, u"Bob"_s);
        const Json meeting =
            DevServerMeetings::runningMeetingWith(m_alice.token, {m_bob.token}, u"Devices"_s);
        join(m_alice, meeting, std::make_shared<TestSources>());
        join(m_bob, meeting, std::move(bobSources));
        return meeting;
    }
    bool bobKeepsSeeingAlice() const
    {
        // The count is compared with its value at the time of the call, since a frozen window
        // keeps its old total. From 120 frames, for example, Bob must reach 151 within 10 seconds.
        const quint64 frames = bobSeesAlice();
        return waitUntil([&] { return bobSeesAlice() > frames + 30; }, 10s);
    }

    // The servers and cameras are declared before the participants, so they are destroyed after
    // them.
    TestSoundServer m_sound;
    DevServer m_server{DevServer::Options{}};
    TestCameras m_cameras;
    Participant m_alice;
    Participant m_bob;
};

// Each device is lost while a second one is there to replace it, then the remaining microphone
// falls silent without being unplugged. The first case must give a notice, the second an error.
TEST_F(RoomDeviceTest, UnpluggedDevicesAndASilentMicrophoneAreToldAndTheMeetingGoesOn)
{
    ASSERT_GE(m_sound.plugMicrophone(u"headset"_s), 0);
    // The returned number is kept because unplug() takes it; a negative one means that plugging
    // failed.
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
    // These pointers are kept to the end of the test: a change of device has to happen inside the
    // same stream and tracks.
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
    // Alice's first camera is gone by now, so new frames at Bob's side show that the replacement
    // is being sent.
    EXPECT_TRUE(bobKeepsSeeingAlice());
    // A lost device with a replacement is no error. The list must also be empty here because the
    // next step waits for its first entry.
    EXPECT_TRUE(m_alice.notices.errors.isEmpty()) << qPrintable(m_alice.notices.errors.join(u'\n'));

    // A microphone that stops delivering (the sound server suspends it) is
    // reopened once, then reported as an error; the meeting goes on.
    QProcess::execute(u"pactl"_s, {u"suspend-source"_s, u"headset"_s, u"1"_s});
    EXPECT_TRUE(waitUntil([&] { return !m_alice.notices.errors.isEmpty(); }, 10s));
    // The whole list is compared, so a second report or an unrelated error fails the test too.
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

// The choices go through DeviceCheck while Alice is in the call. Bob's picture, the playing
// speaker, the count of offers and the stored settings are checked, then a second visit shows that
// the settings are used.
TEST_F(RoomDeviceTest, DevicesChosenDuringACallTakeEffectWithoutRenegotiationAndAreRemembered)
{
    // The desk microphone is plugged last and becomes the default, so choosing the headset later
    // is a real change.
    ASSERT_GE(m_sound.plugMicrophone(u"headset"_s), 0);
    ASSERT_GE(m_sound.plugMicrophone(u"desk"_s), 0); // the default now
    ASSERT_GE(m_sound.plugSpeaker(u"headphones"_s), 0);
    m_cameras.plug(u"camera-1-red"_s, 4); // the default: first by name
    m_cameras.plug(u"camera-2-blue"_s, 6);
    signIn(m_alice, u"Alice"_s);
    signIn(m_bob, u"Bob"_s);
    const Json meeting =
        DevServerMeetings::runningMeetingWith(m_alice.token, {m_bob.token}, u"Choices"_s);
    join(m_alice, meeting, std::make_shared<DeviceCaptureSources>());
    join(m_bob, meeting, std::make_shared<TestSources>());
    if (HasFatalFailure())
        return;
    // The camera sends black until it is turned on, as the Video control does.
    ASSERT_TRUE(waitUntil([&] { return !m_alice.session->connecting(); }, 10s));
    m_alice.session->setLocalVideoEnabled(true);
    ASSERT_TRUE(bobSeesAliceIn(Qt::red))
        << "Bob does not see Alice's red camera but " << qPrintable(aliceAsBobSeesHer().name());
    MediaStream *local = m_alice.session->localStream();
    MediaTrack *camera = local->firstVideoTrack();
    MediaTrack *microphone = local->firstAudioTrack();
    ASSERT_TRUE(waitUntil([&] { return microphone->deviceName() == u"desk"_s; }, 8s));
    // Bob's sound reaches Alice once the SFU has offered her his track,
    // which may come after her own picture reached him.
    EXPECT_TRUE(waitUntil([&] { return m_sound.playingOn() == QStringList{u"speaker"_s}; }, 5s))
        << qPrintable(m_sound.playingOn().join(u' '));
    auto *peer = m_alice.session->findChild<PeerLink *>();
    ASSERT_TRUE(peer);
    // Counting starts only after both sides are connected and Bob's sound is playing, so the
    // offers that set up the call are not included.
    int offers = 0;
    QObject::connect(peer, &PeerLink::offerSent, peer, [&] { ++offers; });

    // The device panel's model on the room's engine, as the panel uses it.
    DeviceCheck check(m_alice.session->engine(), local);
    waitForTask(check.start());
    waitForTask(check.choose(DeviceKind::Camera, u"camera-2-blue"_s));
    // The colour shows that the new picture reaches Bob; the device name below is only what
    // Alice's track reports.
    EXPECT_TRUE(bobSeesAliceIn(Qt::blue)) << "Bob does not see the new camera";
    EXPECT_EQ(camera->deviceName(), u"camera-2-blue"_s);
    waitForTask(check.choose(DeviceKind::Microphone, u"headset"_s));
    EXPECT_TRUE(waitUntil([&] { return microphone->deviceName() == u"headset"_s; }, 5s));
    waitForTask(check.choose(DeviceKind::Speaker, u"headphones"_s));
    // Equality with a list of one also requires that nothing is left playing on the first speaker.
    EXPECT_TRUE(waitUntil([&] { return m_sound.playingOn() == QStringList{u"headphones"_s}; }, 5s))
        << qPrintable(m_sound.playingOn().join(u' '));
    EXPECT_TRUE(bobKeepsSeeingAlice());
    // The same stream, tracks and senders: nothing was negotiated again.
    EXPECT_EQ(offers, 0);
    EXPECT_EQ(m_alice.session->localStream(), local);
    EXPECT_EQ(local->firstVideoTrack(), camera);
    EXPECT_EQ(local->firstAudioTrack(), microphone);
    EXPECT_TRUE(m_alice.notices.errors.isEmpty()) << qPrintable(m_alice.notices.errors.join(u'\n'));

    // The old camera going away later is no reason to move off the chosen one.
    m_cameras.unplug(u"camera-1-red"_s);
    // There is no event to poll for when nothing should happen. qWait() keeps the event loop
    // running, so a mistaken switch would have time to show.
    QTest::qWait(500);
    EXPECT_EQ(camera->deviceName(), u"camera-2-blue"_s);

    EXPECT_EQ(TestKit::readSetting(SettingsStore::cameraDeviceKey), u"camera-2-blue"_s);
    EXPECT_EQ(TestKit::readSetting(SettingsStore::microphoneDeviceKey), u"headset"_s);
    EXPECT_EQ(TestKit::readSetting(SettingsStore::speakerDeviceKey), u"headphones"_s);

    // Alice's next visit starts on the devices she chose.
    m_cameras.plug(u"camera-1-red"_s, 4);
    m_alice.session->leave();
    waitForTask(m_alice.session->teardownRoom(), 20s);
    // join() builds the new session before its assignment would destroy the old one, so the old
    // one is removed first.
    m_alice.session.reset();
    join(m_alice, meeting, std::make_shared<DeviceCaptureSources>());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return !m_alice.session->connecting(); }, 10s));
    m_alice.session->setLocalVideoEnabled(true);
    MediaStream *again = m_alice.session->localStream();
    ASSERT_TRUE(again && again->firstVideoTrack() && again->firstAudioTrack());
    // The red camera is plugged in again and comes first by name, so the blue one can only come
    // from the stored choice.
    EXPECT_EQ(again->firstVideoTrack()->deviceName(), u"camera-2-blue"_s);
    EXPECT_TRUE(
        waitUntil([&] { return again->firstAudioTrack()->deviceName() == u"headset"_s; }, 8s));
    EXPECT_TRUE(bobSeesAliceIn(Qt::blue));
}

// A machine with neither camera nor microphone enters, sees and hears the
// others, and is seen (black) by them; each missing device is told once. A
// camera and a microphone plugged in later take over the same tracks.
TEST_F(RoomDeviceTest, NoCameraAndNoMicrophoneEnterAndDevicesPluggedLaterAreUsed)
{
    // The sound server has a speaker, whose monitor is no microphone.
    aliceAndBobMeet(std::make_shared<DeviceCaptureSources>());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return !m_bob.session->connecting(); }, 20s));
    MediaStream *local = m_bob.session->localStream();
    MediaTrack *camera = local->firstVideoTrack();
    MediaTrack *microphone = local->firstAudioTrack();
    EXPECT_TRUE(camera->standIn());
    EXPECT_TRUE(microphone->standIn());
    EXPECT_TRUE(waitUntil([&] { return bobSeesAlice() > 30; }, 20s)) << "Bob does not see Alice";
    EXPECT_TRUE(waitUntil([&] { return m_sound.playingStreams() >= 1; }, 10s))
        << "Bob does not hear Alice";
    EXPECT_TRUE(waitUntil([&] { return framesSeen(m_alice, m_bob) > 10; }, 20s))
        << "Alice gets no picture of Bob";
    EXPECT_FALSE(m_bob.session->microphoneOn());
    // Asking for a missing device is refused, and the exact list below shows that these requests
    // add no notices to the first two.
    EXPECT_FALSE(m_bob.session->useLocalDevice(TrackKind::Video));
    EXPECT_FALSE(m_bob.session->useLocalDevice(TrackKind::Audio));
    EXPECT_EQ(m_bob.notices.notices, (QStringList{u"No camera found"_s, u"No microphone found"_s}));

    m_cameras.plug(u"test-camera-a"_s, 2);
    EXPECT_TRUE(waitUntil([&] { return !camera->standIn(); }, 5s));
    EXPECT_EQ(camera->deviceName(), u"test-camera-a"_s);
    ASSERT_GE(m_sound.plugMicrophone(u"desk"_s), 0);
    EXPECT_TRUE(waitUntil([&] { return !microphone->standIn(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return microphone->deviceName() == u"desk"_s; }, 5s));
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_bob.notices.notices.contains(u"Camera connected"_s) &&
                   m_bob.notices.notices.contains(u"Microphone connected"_s);
        },
        5s))
        << qPrintable(m_bob.notices.notices.join(u'\n'));
    EXPECT_EQ(m_bob.session->localStream(), local);
    const quint64 frames = framesSeen(m_alice, m_bob);
    EXPECT_TRUE(waitUntil([&] { return framesSeen(m_alice, m_bob) > frames + 30; }, 10s))
        << "Alice stopped getting Bob's video after the camera came";
    EXPECT_TRUE(m_bob.notices.errors.isEmpty()) << qPrintable(m_bob.notices.errors.join(u'\n'));
    EXPECT_FALSE(m_bob.session->closing());
}

// A camera that opens but never delivers a frame, and a microphone that
// stalls again and again: each is told in one dialog, and the meeting goes on.
TEST_F(RoomDeviceTest, ACameraWithoutFramesAndAStutteringMicrophoneAreToldOnce)
{
    m_cameras.plug(u"stalled-camera"_s, TestCameras::stalledPattern);
    ASSERT_GE(m_sound.plugMicrophone(u"headset"_s), 0);
    aliceAndBobMeet(std::make_shared<DeviceCaptureSources>());
    if (HasFatalFailure())
        return;
    const QString noPicture = u"The camera delivers no picture; check that it is connected"_s;
    const QString noSound = u"The microphone delivers no sound; check that it is connected"_s;
    EXPECT_TRUE(waitUntil([&] { return m_bob.notices.errors.contains(noPicture); }, 10s))
        << qPrintable(m_bob.notices.errors.join(u'\n'));
    MediaTrack *microphone = m_bob.session->localStream()->firstAudioTrack();
    ASSERT_TRUE(waitUntil([&] { return microphone->deviceName() == u"headset"_s; }, 8s));
    // "1" suspends the source and "0" resumes it. The headset stays plugged in throughout, so this
    // is a stall and not a disconnection.
    auto suspend = [](bool on) {
        QProcess::execute(u"pactl"_s, {u"suspend-source"_s, u"headset"_s, on ? u"1"_s : u"0"_s});
    };
    // Silent: opened again once, then told.
    suspend(true);
    EXPECT_TRUE(waitUntil([&] { return m_bob.notices.errors.contains(noSound); }, 10s));
    // It delivers again (its watchdog starts afresh), then stalls again: told no more.
    suspend(false);
    QTest::qWait(1500);
    suspend(true);
    // A fixed wait again, since the expected result is that no further error comes; it leaves the
    // second stall time to be noticed.
    QTest::qWait(6000);
    suspend(false);
    // Order and number both count: the camera's error first, then the microphone's, each once
    // despite two stalls.
    EXPECT_EQ(m_bob.notices.errors, (QStringList{noPicture, noSound}));
    EXPECT_TRUE(bobSeesAlice() > 0);
    EXPECT_FALSE(m_bob.session->closing());
    EXPECT_FALSE(m_bob.session->connecting());
}

} // namespace

// Rooms on the development server: real RoomSessions with test-pattern
// devices, signed in as different users, meet through the server's SFU in
// meeting SFU mode (directly and relayed through coturn) and in hosted mode.
// What a participant sees is counted in decoded frames per window and in
// audible buffers at its speaker.
#include "DevServerMeetings.h"
#include "RoomFixtures.h"
#include "api/ApiOperations.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One signed-in user with its own devices, notices and room visit.
struct Participant
{
    QString name;
    QString token;
    Json user;
    std::shared_ptr<PatternCaptureSources> sources = std::make_shared<PatternCaptureSources>();
    RecordingNotices notices;
    std::unique_ptr<RoomSession> session;

    QString memberId() const { return session->selfMemberId(); }
};

// The decoded frames of the window `viewer` shows for `sender` (0 while it has none).
quint64 framesOf(const Participant &viewer, const Participant &sender)
{
    const RoomSession &room = *viewer.session;
    VideoRenderer *window = room.bigScreenKey() == sender.memberId()
                                ? room.bigScreenRenderer()
                                : room.smallRenderers().value(sender.memberId());
    return window ? window->frameCount() : 0;
}

// One development server per suite; every test makes its own meeting, so
// rooms of earlier tests cannot leak into later ones.
class RoomEndToEndTest : public ::testing::Test
{
protected:
    static DevServer::Options serverOptions(bool hosted)
    {
        DevServer::Options options;
        options.turn = true;
        if (hosted) {
            options.hostedMode = true;
            options.extraArguments = {u"--meeting-sfu="_s};
        }
        return options;
    }

    static void startServer(bool hosted)
    {
        s_server = std::make_unique<DevServer>(serverOptions(hosted));
        s_started = s_server->start();
        if (!s_started)
            std::fprintf(stderr, "%s\n", qPrintable(s_server->errorText()));
    }
    static void TearDownTestSuite()
    {
        RoomSession::setHostedServiceForTesting(std::nullopt);
        s_server.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_started) << qPrintable(s_server->errorText());
        TestKit::writeSetting(SettingsStore::apiServerKey, s_server->address());
    }

    void TearDown() override
    {
        for (Participant *participant : m_participants)
            leave(*participant);
        m_participants.clear();
        m_people.clear();
    }

    // Signs a new user in (their first sign-in creates the account) and names it.
    Participant &person(const QString &name)
    {
        auto participant = std::make_unique<Participant>();
        participant->name = name;
        const QString email =
            name.toLower() + u'.' + QString::number(++s_accounts) + u"@example.com"_s;
        participant->token = waitForTask(DevServerMeetings::signIn(
            ServerAddress::parse(s_server->address()), s_server.get(), email));
        TestKit::useToken(participant->token);
        participant->user = waitForTask(DevServerMeetings::nameAndLoad(name));
        m_people.push_back(std::move(participant));
        return *m_people.back();
    }

    // A meeting running now, hosted by host, that every guest has confirmed.
    Json meetingOf(Participant &host, std::vector<Participant *> guests, int audienceDefault = 1)
    {
        QStringList guestTokens;
        for (Participant *guest : guests)
            guestTokens.append(guest->token);
        return DevServerMeetings::runningMeetingWith(host.token, guestTokens, u"End to end"_s,
                                                     audienceDefault);
    }

    // Starts the participant's room. Sessions read the stored token when they
    // start (TURN credential, signalling URL), so the next participant's token
    // is stored only once this one's channel exists.
    void join(Participant &participant, const Json &meeting,
              const std::function<void(RoomSession &)> &beforeStart = {})
    {
        TestKit::useToken(participant.token);
        participant.session = std::make_unique<RoomSession>(
            meeting, participant.user, &participant.notices, participant.sources);
        if (beforeStart)
            beforeStart(*participant.session);
        m_participants.push_back(&participant);
        participant.session->startRoom();
        ASSERT_TRUE(waitUntil(
            [&] { return participant.session->signal() || participant.session->closing(); }, 20s));
        ASSERT_FALSE(participant.session->closing())
            << qPrintable(participant.notices.errors.join(u'\n'));
    }

    static void leave(Participant &participant)
    {
        if (!participant.session)
            return;
        participant.session->leave();
        waitForTask(participant.session->teardownRoom(), 20s);
        participant.session.reset();
    }

    // Waits until every viewer's window for every other participant has
    // decoded at least `frames` frames.
    static bool allSeeEachOther(const std::vector<Participant *> &room, quint64 frames,
                                std::chrono::milliseconds limit = 20s)
    {
        return waitUntil(
            [&] {
                for (Participant *viewer : room) {
                    for (Participant *sender : room) {
                        if (viewer != sender && framesOf(*viewer, *sender) < frames)
                            return false;
                    }
                }
                return true;
            },
            limit);
    }

    static std::string seen(const std::vector<Participant *> &room)
    {
        std::string text;
        for (Participant *viewer : room) {
            text += viewer->name.toStdString() + " sees";
            for (Participant *sender : room) {
                if (viewer != sender)
                    text += " " + sender->name.toStdString() + ":" +
                            std::to_string(framesOf(*viewer, *sender));
            }
            text += ", hears " + std::to_string(viewer->sources->audibleBuffers()) +
                    (viewer->session && viewer->session->connecting() ? ", connecting" : "") +
                    ", windows " +
                    std::to_string(viewer->session ? viewer->session->smallRenderers().size() : 0) +
                    "; errors: " + viewer->notices.errors.join(u" | "_s).toStdString() + "\n";
        }
        return text;
    }

    // Two participants who see and hear each other; returns them.
    void expectMeetAndHear(const std::vector<Participant *> &room)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                for (Participant *p : room) {
                    if (p->session->connecting())
                        return false;
                }
                return true;
            },
            20s))
            << seen(room);
        EXPECT_TRUE(allSeeEachOther(room, 30)) << seen(room);
        // 10 ms buffers: half a second of the other side's tone.
        EXPECT_TRUE(waitUntil(
            [&] {
                for (Participant *p : room) {
                    if (p->sources->audibleBuffers() < 50)
                        return false;
                }
                return true;
            },
            10s))
            << seen(room);
        for (Participant *p : room)
            EXPECT_TRUE(p->notices.errors.isEmpty()) << qPrintable(p->notices.errors.join(u'\n'));
    }

    // The leaver leaves: its windows go on both stayers' screens, the media
    // between the two keeps flowing, and neither room ends or reports an
    // error.
    static void leaveAndExpectTheOthersToCarryOn(Participant &leaver, Participant &first,
                                                 Participant &second)
    {
        const QString leaverId = leaver.memberId();
        leave(leaver);
        for (Participant *stayer : {&first, &second}) {
            EXPECT_TRUE(waitUntil(
                [&] { return !stayer->session->smallRenderers().contains(leaverId); }, 10s))
                << stayer->name.toStdString();
        }
        const quint64 firstSawSecond = framesOf(first, second);
        const quint64 secondSawFirst = framesOf(second, first);
        EXPECT_TRUE(waitUntil(
            [&] {
                return framesOf(first, second) > firstSawSecond + 30 &&
                       framesOf(second, first) > secondSawFirst + 30;
            },
            10s))
            << seen({&first, &second});
        for (Participant *stayer : {&first, &second}) {
            EXPECT_FALSE(stayer->session->closing()) << stayer->name.toStdString();
            EXPECT_TRUE(stayer->notices.errors.isEmpty())
                << qPrintable(stayer->notices.errors.join(u'\n'));
        }
    }

    // Audible buffers (10 ms each) at the participant's speaker over one second.
    static quint64 heardPerSecond(const Participant &listener)
    {
        const quint64 before = listener.sources->audibleBuffers();
        QTest::qWait(1000);
        return listener.sources->audibleBuffers() - before;
    }

    // The host runs one role operation on the guest and applies the reply,
    // as its members panel does.
    static void changeRole(Participant &host, const Participant &guest,
                           QCoro::Task<Json> (*operation)(ServerAddress, qint64, QString))
    {
        TestKit::useToken(host.token);
        RoomSession &room = *host.session;
        const Json reply = waitForTask(
            operation(room.sfuAddress(), jsonInt(room.meeting(), "ID"), guest.memberId()));
        waitForTask(room.applyMemberList(reply));
    }

    // Alice hosts; Bob starts in the audience with his microphone forced on.
    // Whatever Bob's client sends, Alice hears and sees him only while his
    // role allows it, through any number of demote-and-promote rounds.
    void expectRolesToGateMedia()
    {
        Participant &alice = person(u"Alice"_s);
        Participant &bob = person(u"Bob"_s);
        const Json meeting = meetingOf(alice, {&bob}, 2);
        join(alice, meeting);
        join(bob, meeting);
        ASSERT_TRUE(waitUntil(
            [&] { return !alice.session->connecting() && !bob.session->connecting(); }, 20s))
            << seen({&alice, &bob});
        bob.session->setLocalAudioEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return bob.sources->audibleBuffers() > 50; }, 10s))
            << seen({&alice, &bob});

        const quint64 asAudience = heardPerSecond(alice);
        EXPECT_LT(asAudience, 5u) << seen({&alice, &bob});
        EXPECT_EQ(framesOf(alice, bob), 0u);

        changeRole(alice, bob, &Api::allowMember);
        EXPECT_TRUE(
            waitUntil([&] { return alice.sources->audibleBuffers() > asAudience + 30; }, 10s))
            << seen({&alice, &bob});
        const quint64 asSpeaker = heardPerSecond(alice);
        EXPECT_GT(asSpeaker, 50u);

        changeRole(alice, bob, &Api::assignCoHost);
        EXPECT_TRUE(waitUntil([&] { return framesOf(alice, bob) > 30; }, 15s))
            << seen({&alice, &bob});

        changeRole(alice, bob, &Api::revokeCoHost);
        EXPECT_TRUE(waitUntil(
            [&] { return !alice.session->smallRenderers().contains(bob.memberId()); }, 5s));
        QTest::qWait(300); // what was under way when the role changed
        const quint64 demoted = heardPerSecond(alice);
        EXPECT_LT(demoted, 5u) << seen({&alice, &bob});

        changeRole(alice, bob, &Api::assignCoHost);
        EXPECT_TRUE(waitUntil([&] { return framesOf(alice, bob) > 30; }, 15s))
            << seen({&alice, &bob});
        const quint64 promotedAgain = heardPerSecond(alice);
        EXPECT_GT(promotedAgain, 50u) << seen({&alice, &bob});
        std::printf(
            "heard per second: audience %llu, speaker %llu, demoted %llu, co-host again %llu\n",
            static_cast<unsigned long long>(asAudience), static_cast<unsigned long long>(asSpeaker),
            static_cast<unsigned long long>(demoted),
            static_cast<unsigned long long>(promotedAgain));
        for (Participant *p : {&alice, &bob}) {
            EXPECT_FALSE(p->session->closing()) << p->name.toStdString();
            EXPECT_TRUE(p->notices.errors.isEmpty()) << qPrintable(p->notices.errors.join(u'\n'));
        }
    }

    // Bob waits in the audience long enough for Alice's receiver to time out
    // his sender (the server forwards his reports, not his media), then is
    // made co-host: Alice sees him under his own MemberID, and no window
    // under any other id appears.
    void expectLatePromotionUnderOwnId()
    {
        Participant &alice = person(u"Alice"_s);
        Participant &bob = person(u"Bob"_s);
        const Json meeting = meetingOf(alice, {&bob}, 2);
        join(alice, meeting);
        join(bob, meeting);
        ASSERT_TRUE(waitUntil(
            [&] { return !alice.session->connecting() && !bob.session->connecting(); }, 20s))
            << seen({&alice, &bob});
        QTest::qWait(15000);
        EXPECT_EQ(framesOf(alice, bob), 0u);

        changeRole(alice, bob, &Api::assignCoHost);
        EXPECT_TRUE(waitUntil([&] { return framesOf(alice, bob) > 30; }, 15s))
            << seen({&alice, &bob});
        QStringList windows = alice.session->smallRenderers().keys();
        if (!alice.session->bigScreenKey().isEmpty())
            windows.append(alice.session->bigScreenKey());
        windows.removeAll(QString()); // her own preview
        EXPECT_EQ(windows, QStringList{bob.memberId()}) << seen({&alice, &bob});
    }

    // Bob waits in the audience until Alice's receiver has timed his sender
    // out (the server holds his media back), is let speak and is heard;
    // then Carol joins and speaks. The renegotiations that bring Carol's
    // m-lines to Alice and Bob leave their own m-lines alone: every room
    // goes on and Alice receives Carol.
    void expectResumedMediaToKeepRenegotiating()
    {
        Participant &alice = person(u"Alice"_s);
        Participant &bob = person(u"Bob"_s);
        Participant &carol = person(u"Carol"_s);
        const Json meeting = meetingOf(alice, {&bob, &carol}, 2);
        join(alice, meeting);
        join(bob, meeting);
        ASSERT_TRUE(waitUntil(
            [&] { return !alice.session->connecting() && !bob.session->connecting(); }, 20s))
            << seen({&alice, &bob});
        bob.session->setLocalAudioEnabled(true);
        QTest::qWait(6000); // several RTCP intervals: his sender times out at Alice's

        changeRole(alice, bob, &Api::allowMember);
        const quint64 before = alice.sources->audibleBuffers();
        ASSERT_TRUE(waitUntil([&] { return alice.sources->audibleBuffers() > before + 30; }, 10s))
            << seen({&alice, &bob});

        join(carol, meeting);
        ASSERT_TRUE(waitUntil([&] { return !carol.session->connecting(); }, 20s))
            << seen({&alice, &bob, &carol});
        changeRole(alice, carol, &Api::allowMember);
        EXPECT_TRUE(waitUntil(
            [&] {
                return alice.session->peer()->memberStream(carol.memberId()) ||
                       alice.session->closing();
            },
            15s))
            << seen({&alice, &bob, &carol});
        QTest::qWait(500); // the answers of the last renegotiation
        for (Participant *p : {&alice, &bob, &carol}) {
            EXPECT_FALSE(p->session->closing()) << p->name.toStdString();
            EXPECT_TRUE(p->notices.errors.isEmpty()) << qPrintable(p->notices.errors.join(u'\n'));
        }
    }

    inline static std::unique_ptr<DevServer> s_server;
    inline static bool s_started = false;
    inline static int s_accounts = 0;

private:
    std::vector<std::unique_ptr<Participant>> m_people;
    std::vector<Participant *> m_participants;
};

class MeetingSfuRoomTest : public RoomEndToEndTest
{
protected:
    static void SetUpTestSuite() { startServer(false); }
};

class HostedRoomTest : public RoomEndToEndTest
{
protected:
    static void SetUpTestSuite()
    {
        startServer(true);
        if (s_started) {
            // coturn answers STUN on the same port; nothing leaves loopback.
            RoomSession::setHostedServiceForTesting(ServerAddress::parse(s_server->hostedAddress()),
                                                    u"stun:"_s + s_server->turnAddress());
        }
    }
};

} // namespace

TEST_F(MeetingSfuRoomTest, TwoParticipantsSeeAndHearEachOther)
{
    Participant &alice = person(u"Alice"_s);
    Participant &bob = person(u"Bob"_s);
    const Json meeting = meetingOf(alice, {&bob});
    join(alice, meeting);
    join(bob, meeting);

    expectMeetAndHear({&alice, &bob});
    EXPECT_FALSE(alice.session->hostedSfu());
    EXPECT_FALSE(alice.session->turnCredential().isEmpty());
    // The roster came from the server: each knows the other by name and role.
    EXPECT_EQ(alice.session->memberLabel(bob.memberId()), u"Bob"_s);
    EXPECT_EQ(bob.session->memberLabel(alice.memberId()), u"Alice"_s);
    EXPECT_EQ(bob.session->memberRoles().value(alice.memberId()), u"host"_s);
    EXPECT_EQ(alice.session->selfRole(), std::optional<QString>(u"host"_s));
    // The large view still shows each one's own preview.
    EXPECT_TRUE(alice.session->bigScreenKey().isEmpty());
}

TEST_F(MeetingSfuRoomTest, MediaRelayedThroughTurnServer)
{
    Participant &alice = person(u"Alice"_s);
    Participant &bob = person(u"Bob"_s);
    const Json meeting = meetingOf(alice, {&bob});
    ASSERT_EQ(jsonString(meeting, "TURN"), s_server->turnAddress());
    // Only relay candidates on the clients' side: without the fetched
    // credential working, ICE could not connect at all.
    auto relayOnly = [](RoomSession &session) {
        DevServerMeetings::forceRelay(session.engine()->pipeline());
    };
    join(alice, meeting, relayOnly);
    join(bob, meeting, relayOnly);

    expectMeetAndHear({&alice, &bob});
}

TEST_F(MeetingSfuRoomTest, LateJoinerSeesEveryoneAndLeaverWindowsGo)
{
    Participant &alice = person(u"Alice"_s);
    Participant &bob = person(u"Bob"_s);
    Participant &carol = person(u"Carol"_s);
    const Json meeting = meetingOf(alice, {&bob, &carol});
    join(alice, meeting);
    join(bob, meeting);
    ASSERT_TRUE(allSeeEachOther({&alice, &bob}, 10)) << seen({&alice, &bob});

    // Carol comes in while the others have been sending for a while: she
    // needs a fresh key frame from each of them.
    QElapsedTimer sinceJoin;
    sinceJoin.start();
    join(carol, meeting);
    ASSERT_TRUE(
        waitUntil([&] { return framesOf(carol, alice) > 0 && framesOf(carol, bob) > 0; }, 15s))
        << seen({&alice, &bob, &carol});
    std::printf("late joiner: first frames of both after %lld ms\n", qint64(sinceJoin.elapsed()));
    EXPECT_TRUE(allSeeEachOther({&alice, &bob, &carol}, 30)) << seen({&alice, &bob, &carol});

    // Bob leaves: his windows go on both other screens and he is recorded
    // as gone, while the media between the two who stay keeps flowing.
    const QString bobId = bob.memberId();
    leaveAndExpectTheOthersToCarryOn(bob, alice, carol);
    for (Participant *stayer : {&alice, &carol}) {
        EXPECT_TRUE(stayer->session->leftMemberIds().contains(bobId));
        EXPECT_TRUE(stayer->session->bigScreenKey().isEmpty());
    }
}

TEST_F(MeetingSfuRoomTest, RolesGateWhatIsHeardAndSeen)
{
    expectRolesToGateMedia();
}

TEST_F(HostedRoomTest, RolesGateWhatIsHeardAndSeen)
{
    expectRolesToGateMedia();
}

TEST_F(MeetingSfuRoomTest, MemberPromotedLongAfterJoiningIsSeenUnderOwnId)
{
    expectLatePromotionUnderOwnId();
}

TEST_F(HostedRoomTest, MemberPromotedLongAfterJoiningIsSeenUnderOwnId)
{
    expectLatePromotionUnderOwnId();
}

TEST_F(MeetingSfuRoomTest, MediaHeldBackAndResumedKeepsRenegotiationWorking)
{
    expectResumedMediaToKeepRenegotiating();
}

TEST_F(HostedRoomTest, MediaHeldBackAndResumedKeepsRenegotiationWorking)
{
    expectResumedMediaToKeepRenegotiating();
}

TEST_F(HostedRoomTest, TwoParticipantsSeeAndHearEachOther)
{
    Participant &alice = person(u"Alice"_s);
    Participant &bob = person(u"Bob"_s);
    const Json meeting = meetingOf(alice, {&bob});
    ASSERT_EQ(jsonString(meeting, "SFU"), QString());
    join(alice, meeting);
    join(bob, meeting);

    expectMeetAndHear({&alice, &bob});
    EXPECT_TRUE(alice.session->hostedSfu());
    EXPECT_EQ(alice.session->sfuAddress().port,
              ServerAddress::parse(s_server->hostedAddress()).port);
    // Windows are keyed by the member the server named for each mid.
    EXPECT_TRUE(alice.session->midToMember().values().contains(bob.memberId()));
}

// The one in the middle leaves: Alice got Bob's tracks in an offer of their
// own, Carol got them in one offer with Alice's, their mids interleaved.
TEST_F(HostedRoomTest, LeaverTracksRemovedAndTheOthersKeepReceiving)
{
    Participant &alice = person(u"Alice"_s);
    Participant &bob = person(u"Bob"_s);
    Participant &carol = person(u"Carol"_s);
    const Json meeting = meetingOf(alice, {&bob, &carol});
    join(alice, meeting);
    join(bob, meeting);
    join(carol, meeting);
    ASSERT_TRUE(allSeeEachOther({&alice, &bob, &carol}, 10)) << seen({&alice, &bob, &carol});

    // Bob's departure makes the server remove his tracks from the others'
    // connections ("cf-remove-tracks", then a new offer from each client,
    // answered by the server: the DTLS roles must survive that exchange).
    leaveAndExpectTheOthersToCarryOn(bob, alice, carol);
}

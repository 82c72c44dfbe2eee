// A RoomSession against a scripted SFU: the test kit's HTTPS server answers
// GetTURNCredential, its WebSocket server plays the signalling side, and a
// real peer connection in the test answers the offers.
#include "RoomFixtures.h"
#include "app/base/SettingsStore.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/session/SignalChannel.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"
#include "testkit/TestWebSocketServer.h"
#include "testkit/Wait.h"

#include <QDir>
#include <QUrlQuery>
#include <QWebSocket>
#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The key for both halves of the TURN exchange: replies are scripted under this path, and
// requestsTo() looks up the session's requests by it.
const QString turnPath = u"/parlavo/http/GetTURNCredential"_s;

// Json::parse throws on text that is not JSON, so a malformed frame from the session fails the
// test instead of being passed over.
Json decode(const QString &text)
{
    return Json::parse(text.toStdString());
}

QString kindOf(const QString &text)
{
    return jsonString(decode(text), "Kind");
}

// Puts the answerer's candidates into its SDP, as an ICE-lite SFU does.
QString withCandidates(const QString &sdp, const QList<Json> &candidates)
{
    // An SDP that ends in a line break splits into a last empty piece. The loop drops empty pieces
    // and the return adds one line break, so the result has no blank line in its middle.
    QStringList lines = sdp.split(u"\r\n"_s);
    int mline = -1;
    QStringList out;
    auto flush = [&](int index) {
        for (const Json &c : candidates) {
            if (c.value("sdpMLineIndex", 0) == index)
                out.append(u"a="_s + QString::fromStdString(c.value("candidate", "")));
        }
    };
    // Candidates belong at the end of their media section, which shows only when the next one
    // starts. With video then audio, reaching "m=audio" finds mline at 0 and writes the video
    // candidates first. The last section has no successor and is flushed after the loop. Session
    // lines before the first "m=" get none, since mline is still -1.
    for (const QString &line : lines) {
        if (line.startsWith(u"m="_s)) {
            if (mline >= 0)
                flush(mline);
            ++mline;
        }
        if (line.isEmpty())
            continue;
        out.append(line);
    }
    if (mline >= 0)
        flush(mline);
    return out.join(u"\r\n"_s) + u"\r\n"_s;
}

// Holds both scripted servers, the answering peer and the session under test. A test calls
// start(), waits for a sign of progress, scripts the far end and reads back what the session sent.
// A test that runs several visits in a row must tear down and reset the session between them and
// clear the recorded notices and closeRequests itself.
class ScriptedRoomTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Both servers must listen before anything else: the API address goes into the settings
        // below, and meeting() builds the SFU address from the port.
        ASSERT_TRUE(api.listen());
        ASSERT_TRUE(sfu.listen());
        api.reply(turnPath, ScriptedReply::text("turn-secret"));
        TestKit::writeSetting(SettingsStore::apiServerKey, api.address());
        // The plus sign is there on purpose. It is easily lost in a query string, so the
        // connection test can tell whether the token was escaped properly in both URLs.
        TestKit::writeSetting(SettingsStore::tokenKey, u"tok+1"_s);
        sources = std::make_shared<TestSources>();
    }

    // Runs after a failed ASSERT as well, so a session left in mid-visit is still shut down in
    // order. A test that has already torn its session down may leave it set, because a second
    // teardownRoom() does nothing.
    void TearDown() override
    {
        if (session)
            waitForTask(session->teardownRoom());
        session.reset();
        // The override is static and would outlive this fixture. Without the reset, a later test
        // would inherit the hosted address of this one.
        RoomSession::setHostedServiceForTesting(std::nullopt);
    }

    // A meeting owned by user 7, who is also the default user of start(). Overrides replace whole
    // top-level keys: {"SFU": ""} empties the address and leaves the other keys as they are.
    Json meeting(Json overrides = Json::object()) const
    {
        Json record{{"ID", 1234},
                    {"Code", "123456"},
                    {"UserID", 7},
                    {"IsAudienceDefault", 2},
                    {"Topic", "Scripted"},
                    {"Minutes", "old minutes"},
                    {"SFU", toStd(u"127.0.0.1:%1"_s.arg(sfu.port()))},
                    {"TURN", "127.0.0.1:9"}};
        // A Case that gives {} for its overrides holds a null Json, not an empty object, and
        // update() throws on null. The check lets such a case use the plain record.
        if (overrides.is_object())
            record.update(overrides);
        return record;
    }

    // Starts one visit and returns without waiting for it. The session gets the sources as they
    // are now, so a test that wants other devices must replace or change them before this call.
    void start(Json meetingRecord, Json user = Json{{"ID", 7}, {"Name", "Ann"}})
    {
        session = std::make_unique<RoomSession>(std::move(meetingRecord), std::move(user), &notices,
                                                sources);
        // Both connections are made before startRoom(), so a signal sent from within that call is
        // counted. The session is also their context object, so they end with it.
        QObject::connect(session.get(), &RoomSession::closeRequested, session.get(),
                         [this] { ++closeRequests; });
        started = false;
        // The server keeps the texts of earlier visits. Remembering where this one begins keeps
        // sent(), sentKinds() and countSent() from finding, say, the first-offer of the previous
        // case in a loop.
        m_firstText = sfu.receivedTexts().size();
        QObject::connect(session.get(), &RoomSession::startFinished, session.get(),
                         [this] { started = true; });
        session->startRoom();
    }

    // The payload of the first envelope of this kind the SFU received.
    std::optional<Json> sent(const QString &kind) const
    {
        // Three outcomes: nullopt when no such envelope has come, a null Json when it came without
        // a Payload, and otherwise the parsed payload.
        for (const QString &text : sfu.receivedTexts().mid(m_firstText)) {
            if (kindOf(text) == kind) {
                const Json message = decode(text);
                if (!message.contains("Payload"))
                    return Json();
                // The payload is JSON text inside a JSON string, as envelope() writes it, so it
                // needs a second parse: "{\"sdpMid\":\"0\"}" becomes an object only here.
                return Json::parse(message["Payload"].get<std::string>());
            }
        }
        return std::nullopt;
    }
    // The kinds of the envelopes the SFU received, in order.
    QStringList sentKinds() const
    {
        QStringList kinds;
        for (const QString &text : sfu.receivedTexts().mid(m_firstText))
            kinds.append(kindOf(text));
        return kinds;
    }
    int countSent(const QString &kind) const
    {
        int count = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const QString &text : sfu.receivedTexts().mid(m_firstText))
            count += kindOf(text) == kind;
        return count;
    }

    // Answers the first offer and brings ICE up, the answerer's candidates
    // going out after the answer.
    void connectMeetingRoom() { connectMeetingRoom(answerer); }
    // Takes the far end as a parameter because a peer already negotiated with one session cannot
    // serve the next; tests with several visits pass a new one each time. The ASSERT macros return
    // from this helper only, not from the calling test.
    void connectMeetingRoom(AnsweringPeer &far)
    {
        ASSERT_TRUE(waitUntil([&] { return sent(u"first-offer"_s).has_value(); }, 10s));
        const Json answer = waitForTask(far.answer(*sent(u"first-offer"_s)));
        // The loop below reads the candidate list once, so it must be complete by then. Gathering
        // starts when answer() sets the local description.
        ASSERT_TRUE(waitUntil([&] { return far.gatheringDone; }, 5s));
        sfu.sendText(envelope("first-answer", answer));
        for (const Json &candidate : far.candidates)
            sfu.sendText(envelope("candidate", candidate));
        ASSERT_TRUE(waitUntil([&] { return !session->connecting(); }, 10s));
    }

    // The fields of this message stand beside Kind at the top level, not in a Payload string, so
    // envelope() does not fit. A caller can add NewMember, LeftMember or DowngradeMember in the
    // same object.
    void sendMemberList(Json list)
    {
        list["Kind"] = "member-list";
        sfu.sendText(QString::fromStdString(list.dump()));
    }

    TestHttpsServer api;
    TestWebSocketServer sfu;
    // The session gets a plain pointer to this sink. It is declared before the session and so
    // destroyed after it.
    RecordingNotices notices;
    std::shared_ptr<TestSources> sources;
    // Its constructor initialises GStreamer, so that has happened before a test body builds a
    // session or an element.
    AnsweringPeer answerer;
    std::unique_ptr<RoomSession> session;
    int closeRequests = 0;
    bool started = false;
    qsizetype m_firstText = 0;
};

} // namespace

// Plays the handshake by hand instead of through connectMeetingRoom(), because the order is the
// point here: chat before the offer, then candidates before the answer.
TEST_F(ScriptedRoomTest, MeetingModeQueuesEarlyCandidatesUntilFirstAnswerAndConnects)
{
    // A frame that arrives before the first offer is out must not be lost.
    QObject::connect(&sfu, &TestWebSocketServer::clientConnected, &sfu, [](QWebSocket *socket) {
        socket->sendTextMessage(
            envelope("message", Json{{"Name", "Bob"}, {"CreatedAt", 1}, {"Text", "early"}}));
    });
    start(meeting());
    ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
    ASSERT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();

    // value(0) gives an empty URL if nobody connected, so the traces below can be built before any
    // check has shown that a connection or a request exists.
    const QUrlQuery query(sfu.connectionUrls().value(0));
    SCOPED_TRACE(sfu.connectionUrls().value(0).toString(QUrl::FullyEncoded).toStdString());
    SCOPED_TRACE(TestKit::readSetting(SettingsStore::tokenKey).toStdString());
    SCOPED_TRACE(api.requestsTo(turnPath).value(0).url.toString().toStdString());
    EXPECT_EQ(sfu.connectionUrls().value(0).path(), u"/parlavo/ws/sfu"_s);
    // FullyDecoded turns %2B back into a plus, and QUrlQuery leaves a bare plus as it is, so
    // "tok+1" comes back whole. A session that put a space there would fail.
    EXPECT_EQ(query.queryItemValue(u"Token"_s, QUrl::FullyDecoded), u"tok+1"_s);
    EXPECT_EQ(query.queryItemValue(u"MeetingID"_s), u"1234"_s);
    // queryItemValue() gives an empty string for a missing item as well as for an empty one. Only
    // this check shows that the parameter is sent at all.
    EXPECT_TRUE(query.hasQueryItem(u"UserMeetingCode"_s));
    EXPECT_EQ(query.queryItemValue(u"UserMeetingCode"_s), QString());
    EXPECT_EQ(query.queryItemValue(u"UUID"_s), session->selfMemberId());
    ASSERT_EQ(api.requestsTo(turnPath).size(), 1);
    EXPECT_EQ(api.requestsTo(turnPath).at(0).queryValue(u"Token"_s), u"tok+1"_s);
    EXPECT_EQ(session->turnCredential(), u"turn-secret"_s);
    EXPECT_EQ(session->minutesInput(), u"old minutes"_s);

    ASSERT_TRUE(waitUntil([&] { return session->chatMessages().size() == 1; }));
    EXPECT_EQ(session->unreadCount(), 1);
    // U+2068 and U+2069 are Unicode isolates around the name. They keep a name written right to
    // left from reordering the text that follows it.
    ASSERT_TRUE(waitUntil([&] { return notices.notices.contains(u"\u2068Bob\u2069: early"_s); }));

    // The offer went out before the start finished; the scripted SFU reads
    // it in a later turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return sent(u"first-offer"_s).has_value(); }));
    const Json offer = *sent(u"first-offer"_s);
    EXPECT_EQ(offer.value("type", ""), "offer");
    const QString sdp = QString::fromStdString(offer.value("sdp", ""));
    ASSERT_GE(sdp.indexOf(u"m=audio"_s), 0);
    EXPECT_LT(sdp.indexOf(u"m=video"_s), sdp.indexOf(u"m=audio"_s))
        << "video must be the first m-line";

    // The answer is made now but held back. Making it starts the answerer's gathering, which
    // yields real candidates to send ahead of it.
    const Json answer = waitForTask(answerer.answer(offer));
    ASSERT_TRUE(waitUntil([&] { return answerer.gatheringDone; }, 5s));
    ASSERT_FALSE(answerer.candidates.isEmpty());

    // Two candidates nobody answers on, then the first real one, all before the answer.
    Json unreachable = answerer.candidates.first();
    unreachable["candidate"] = "candidate:9 1 UDP 2015363327 127.0.0.1 9 typ host";
    sfu.sendText(envelope("candidate", unreachable));
    sfu.sendText(envelope("candidate", unreachable));
    sfu.sendText(envelope("candidate", answerer.candidates.first()));
    // Two copies of the unreachable candidate and one real one make 3, so the queue keeps
    // duplicates. The wait also proves that all of them were read before the answer is sent.
    ASSERT_TRUE(waitUntil([&] { return session->pendingCandidates().size() == 3; }));
    EXPECT_FALSE(session->firstAnswerReceived());

    // The answer, and right behind it (while the queue is being added) the rest.
    sfu.sendText(envelope("first-answer", answer));
    // Starts at 1 because candidate 0 went out before the answer.
    for (qsizetype i = 1; i < answerer.candidates.size(); ++i)
        sfu.sendText(envelope("candidate", answerer.candidates.at(i)));
    ASSERT_TRUE(waitUntil([&] { return !session->connecting(); }, 10s));
    EXPECT_TRUE(session->firstAnswerReceived());
    EXPECT_GE(session->pendingCandidates().size(), 3); // kept, not emptied
    EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();

    // Local candidates went out as "candidate" with their mid, none before
    // the offer (the offer is made while the channel opens).
    ASSERT_TRUE(waitUntil([&] { return sent(u"candidate"_s).has_value(); }));
    const std::optional<Json> local = sent(u"candidate"_s);
    // Both kinds are known to have arrived, so neither index is -1 and the comparison is between
    // real positions.
    EXPECT_LT(sentKinds().indexOf(u"first-offer"_s), sentKinds().indexOf(u"candidate"_s));
    EXPECT_TRUE(local->contains("candidate") && local->contains("sdpMid") &&
                local->contains("sdpMLineIndex"));

    // Connected: camera video off; the owner's microphone on.
    EXPECT_FALSE(session->localStream()->firstVideoTrack()->enabled());
    EXPECT_TRUE(session->localStream()->firstAudioTrack()->enabled());
    EXPECT_TRUE(session->microphoneOn());
}

struct MicrophoneCase
{
    const char *name;
    int userId; // the meeting's owner is 7
    int audienceDefault;
    bool microphone;
};

// Inherits the whole fixture and adds the parameter, so the cases start and connect exactly like
// the plain tests.
class MicrophoneStartTest : public ScriptedRoomTest,
                            public ::testing::WithParamInterface<MicrophoneCase>
{
};

TEST_P(MicrophoneStartTest, MicrophoneStartsByOwnershipAndAudienceDefault)
{
    const MicrophoneCase c = GetParam();
    start(meeting({{"IsAudienceDefault", c.audienceDefault}}),
          Json{{"ID", c.userId}, {"Name", "G"}});
    connectMeetingRoom();
    // The session's microphone state and the track's enabled flag are separate values; in hosted
    // mode they differ after connecting. Here both must follow the case.
    EXPECT_EQ(session->microphoneOn(), c.microphone);
    EXPECT_EQ(session->localStream()->firstAudioTrack()->enabled(), c.microphone);
    EXPECT_FALSE(session->localStream()->firstVideoTrack()->enabled());
}

// User 8 is a guest of owner 7: default 1 starts the microphone on, default 2 keeps it off. The
// owner starts with it on even under 2. The last argument turns each case's name into the test's
// suffix, which gtest wants unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneStartTest,
                         ::testing::Values(MicrophoneCase{"guest_audio_allowed", 8, 1, true},
                                           MicrophoneCase{"guest_host_must_allow", 8, 2, false},
                                           MicrophoneCase{"owner_host_must_allow", 7, 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The room is never answered in these cases. An open channel is enough, so each visit stops at the
// end of start-up and then gets its failure.
TEST_F(ScriptedRoomTest, ChannelFailuresEndTheRoomWithOneDialog)
{
    struct Case
    {
        const char *name;
        std::function<void(TestWebSocketServer &)> fail;
        QString expected; // exact, or a prefix when it ends with "*"
    };
    // A frame the session cannot use gives "riwl", a socket closed by the server gives "riwd". The
    // close reason is passed on word for word, and "closed" takes its place when there is none. In
    // the last case the bad frame comes first, so its prefix is the one expected.
    const QList<Case> cases = {
        {"non-text frame", [](TestWebSocketServer &s) { s.sendBinary("\x01\x02"); }, u"riwl:*"_s},
        {"not JSON", [](TestWebSocketServer &s) { s.sendText(u"{"_s); }, u"riwl:*"_s},
        {"Payload not a string",
         [](TestWebSocketServer &s) {
             s.sendText(u"{\"Kind\":\"first-answer\",\"Payload\":{}}"_s);
         },
         u"riwl:Payload is not a string"_s},
        {"member list without MemberList",
         [](TestWebSocketServer &s) { s.sendText(u"{\"Kind\":\"member-list\"}"_s); }, u"riwl:*"_s},
        {"closed with a reason", [](TestWebSocketServer &s) { s.closeLast(1000, u"room over"_s); },
         u"riwd:room over"_s},
        {"closed without a reason", [](TestWebSocketServer &s) { s.closeLast(1000); },
         u"riwd:closed"_s},
        // A second failure right behind the first is not shown.
        {"two failures",
         [](TestWebSocketServer &s) {
             s.sendBinary("x");
             s.closeLast(1000, u"later"_s);
         },
         u"riwl:*"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices.errors.clear();
        // start() does not reset this counter. Left at 1 from the previous case, it would end the
        // wait below before the failure had been handled.
        closeRequests = 0;
        start(meeting());
        ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
        ASSERT_TRUE(notices.errors.isEmpty());
        c.fail(sfu);
        ASSERT_TRUE(waitUntil([&] { return closeRequests == 1; }));
        // That a second dialog does not come cannot be waited for, so the test gives it 200 ms to
        // appear before it counts.
        QTest::qWait(200);
        ASSERT_EQ(notices.errors.size(), 1);
        // chopped(1) takes off the star, so "riwl:*" tests for the prefix "riwl:" and leaves the
        // rest of the message open.
        if (c.expected.endsWith(u'*'))
            EXPECT_TRUE(notices.errors.first().startsWith(c.expected.chopped(1)))
                << notices.errors.first().toStdString();
        else
            EXPECT_EQ(notices.errors.first(), c.expected);
        EXPECT_TRUE(session->closing());
        // Teardown's own shutdowns (channel, ICE closed) are not reported.
        waitForTask(session->teardownRoom());
        QTest::qWait(100);
        EXPECT_EQ(notices.errors.size(), 1);
        session.reset();
    }
}

// The channel keeps frames in order, so once the chat message has arrived the unknown one before
// it has been handled too, without ending the room.
TEST_F(ScriptedRoomTest, UnknownKindIsIgnoredAndLeaveShowsNoError)
{
    start(meeting());
    ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
    sfu.sendText(envelope("no-such-kind", Json::object()));
    sfu.sendText(envelope("message", Json{{"Name", "Bob"}, {"CreatedAt", 1}, {"Text", "after"}}));
    ASSERT_TRUE(waitUntil([&] { return session->chatMessages().size() == 1; }));
    EXPECT_TRUE(notices.errors.isEmpty());

    const qsizetype sentBefore = sfu.receivedTexts().size();
    session->leave();
    // No wait is needed: leave() asks for the close before it returns. It does not tear the room
    // down, which is left to whoever gets the signal, here the test.
    EXPECT_EQ(closeRequests, 1);
    waitForTask(session->teardownRoom());
    QTest::qWait(200);
    EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();
    EXPECT_EQ(sfu.receivedTexts().size(), sentBefore) << "nothing is sent on the way out";
    EXPECT_TRUE(session->isTornDown());
}

TEST_F(ScriptedRoomTest, StartFailuresEndTheRoomWithRi)
{
    struct Case
    {
        const char *name;
        Json overrides;
        // Changes the scripted server just before the start. It may be empty, and calling an empty
        // std::function throws, hence the check in the loop.
        std::function<void(ScriptedRoomTest &)> prepare;
        QString expectedPrefix;
        // Pins the order of start-up: a bad SFU address is found before the TURN credential is
        // requested, while a refused signalling connection comes after it.
        bool asksForTurn;
    };
    const QList<Case> cases = {
        {"SFU without a port", {{"SFU", "sfu.example"}}, {}, u"ri:Invalid server address"_s, false},
        {"SFU with a non-numeric port",
         {{"SFU", "127.0.0.1:https"}},
         {},
         u"ri:Invalid server address"_s,
         false},
        {"TURN credential refused",
         {},
         [](ScriptedRoomTest &t) {
             t.api.reply(turnPath, ScriptedReply::text("no relay for you", 403));
         },
         u"ri:no relay for you"_s,
         true},
        {"signalling refused", {{"SFU", "127.0.0.1:1"}}, {}, u"ri:"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices.errors.clear();
        // Requests from the previous case would make asksForTurn look true. The good reply is set
        // again because one case replaces it with a 403; prepare must therefore run after these
        // lines.
        api.clearRequests();
        api.reply(turnPath, ScriptedReply::text("turn-secret"));
        sources = std::make_shared<TestSources>();
        if (c.prepare)
            c.prepare(*this);
        closeRequests = 0;
        start(meeting(c.overrides));
        // Waits for the close request and not for startFinished, since each of these cases must
        // end the room.
        ASSERT_TRUE(waitUntil([&] { return closeRequests == 1; }, 15s));
        ASSERT_EQ(notices.errors.size(), 1);
        EXPECT_TRUE(notices.errors.first().startsWith(c.expectedPrefix))
            << notices.errors.first().toStdString();
        EXPECT_EQ(!api.requestsTo(turnPath).isEmpty(), c.asksForTurn);
        waitForTask(session->teardownRoom());
        session.reset();
    }
}

// What the offer says of each m-line, without what differs from call to call
// (ports, ICE and DTLS values, ssrcs, stream and track ids).
QStringList mlineSignature(const Json &offer)
{
    // Prefixes of the lines that describe codecs, direction and mids. "a=rtpmap:96 VP8/90000"
    // stays, "a=ice-ufrag:..." goes. Lines keep their order, so comparing two signatures also
    // compares the order of m-lines and codecs.
    static const QStringList kept = {u"m="_s,         u"a=rtpmap"_s,   u"a=fmtp"_s,
                                     u"a=rtcp-fb"_s,  u"a=mid"_s,      u"a=sendrecv"_s,
                                     u"a=sendonly"_s, u"a=recvonly"_s, u"a=inactive"_s};
    QStringList signature;
    for (const QString &line : QString::fromStdString(offer.value("sdp", "")).split(u"\r\n"_s)) {
        if (std::any_of(kept.begin(), kept.end(),
                        [&](const QString &p) { return line.startsWith(p); }))
            signature.append(line);
    }
    return signature;
}

// A machine without a camera or a microphone still enters: stand-ins carry
// black frames or silence in the same tracks, so the SFU sees the offer of a
// participant whose camera is off. Each missing device is told once; one
// that comes later is used.
TEST_F(ScriptedRoomTest, MissingDevicesGetStandInsAndTheOfferStaysTheSame)
{
    // A visit with both devices gives the reference. The count of two m-lines below makes sure the
    // later comparisons are not between two empty lists.
    start(meeting());
    connectMeetingRoom();
    const QStringList withDevices = mlineSignature(*sent(u"first-offer"_s));
    ASSERT_EQ(withDevices.filter(u"m="_s).size(), 2);
    waitForTask(session->teardownRoom());
    session.reset();

    struct Case
    {
        const char *name;
        bool camera;
        bool microphone;
        QStringList notices;
    };
    const QList<Case> cases = {
        {"no camera", false, true, {u"No camera found"_s}},
        {"no microphone", true, false, {u"No microphone found"_s}},
        {"neither", false, false, {u"No camera found"_s, u"No microphone found"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices.errors.clear();
        notices.notices.clear();
        sources = std::make_shared<TestSources>();
        // A device marked absent makes its factory throw AppError when the session opens it. The
        // flags are read at that moment, so they can be changed again later in the same visit.
        sources->cameraPresent = c.camera;
        sources->microphonePresent = c.microphone;
        AnsweringPeer far;
        start(meeting());
        connectMeetingRoom(far);
        ASSERT_FALSE(session->closing()) << notices.errors.join(u'\n').toStdString();
        EXPECT_EQ(mlineSignature(*sent(u"first-offer"_s)), withDevices);
        MediaStream *local = session->localStream();
        EXPECT_EQ(local->firstVideoTrack()->standIn(), !c.camera);
        EXPECT_EQ(local->firstAudioTrack()->standIn(), !c.microphone);
        EXPECT_FALSE(local->firstVideoTrack()->enabled());
        // The owner's microphone starts on, unless there is none.
        EXPECT_EQ(session->microphoneOn(), c.microphone);
        EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();
        // Comparing whole lists checks the wording, that each missing device is named once, and
        // that the camera comes before the microphone.
        EXPECT_EQ(notices.notices, c.notices);

        // Screen sharing works, and its end brings the stand-in back untold.
        FixedSourceChooser chooser(u"screen:0"_s);
        // The session gets a plain pointer to a local object. It is reset at the end of this pass,
        // before the chooser goes out of scope.
        session->setScreenSourceChooser(&chooser);
        // A true result means that the choice was cancelled, so false is the good outcome here.
        EXPECT_FALSE(waitForTask(session->switchCapture(u"environment"_s)));
        EXPECT_FALSE(session->localStream()->firstVideoTrack()->standIn());
        EXPECT_EQ(session->useLocalDevice(TrackKind::Video), c.camera);
        EXPECT_FALSE(waitForTask(session->switchCapture(u"user"_s)));
        EXPECT_EQ(session->localStream()->firstVideoTrack()->standIn(), !c.camera);
        EXPECT_EQ(session->localStream()->firstAudioTrack()->standIn(), !c.microphone);
        // Runs events that are already queued, so a repeated notice posted for a later turn would
        // be in the list before it is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(notices.notices, c.notices) << "told once";

        // Plugged in now: the same tracks read the devices.
        local = session->localStream();
        MediaTrack *video = local->firstVideoTrack();
        MediaTrack *audio = local->firstAudioTrack();
        sources->cameraPresent = true;
        sources->microphonePresent = true;
        EXPECT_TRUE(session->useLocalDevice(TrackKind::Video));
        EXPECT_TRUE(session->useLocalDevice(TrackKind::Audio));
        EXPECT_FALSE(video->standIn());
        EXPECT_FALSE(audio->standIn());
        // The device is attached inside the existing tracks. A new stream would also satisfy the
        // standIn() checks, so identity is checked as well.
        EXPECT_EQ(session->localStream(), local);
        QCoreApplication::processEvents();
        // Only a device that was missing is announced. Calling useLocalDevice() for one that was
        // there all along says nothing.
        EXPECT_EQ(notices.notices.contains(u"Camera connected"_s), !c.camera);
        EXPECT_EQ(notices.notices.contains(u"Microphone connected"_s), !c.microphone);
        waitForTask(session->teardownRoom());
        session.reset();
    }
}

// Closing does not end "connecting": while the error dialog of a room that
// never connected is up, the busy sign stays and chat sends nothing. The
// visit never goes back: a second teardown does nothing, and a failure
// reported after teardown shows no dialog.
TEST_F(ScriptedRoomTest, ClosingBeforeIceKeepsConnectingAndTheVisitNeverGoesBack)
{
    // The refusal ends start-up before any offer is made, so this room can never leave the
    // connecting state through ICE.
    api.reply(turnPath, ScriptedReply::text("no relay for you", 403));
    start(meeting());
    ASSERT_TRUE(waitUntil([&] { return closeRequests == 1; }, 10s));
    EXPECT_TRUE(session->closing());
    EXPECT_TRUE(session->connecting());
    session->sendChat(u"too late"_s);
    EXPECT_TRUE(session->chatMessages().isEmpty());

    int tornDown = 0;
    QObject::connect(session.get(), &RoomSession::tornDown, session.get(), [&] { ++tornDown; });
    // Both calls must complete, yet only the first may send tornDown.
    waitForTask(session->teardownRoom());
    waitForTask(session->teardownRoom());
    EXPECT_EQ(tornDown, 1);
    EXPECT_TRUE(session->isTornDown());
    session->reportRoomError(u"after the end"_s);
    QCoreApplication::processEvents(); // where the dialog would be shown
    // The one error is the refused credential from start-up, and the one close request belongs to
    // it. The late report adds to neither.
    EXPECT_EQ(notices.errors.size(), 1) << notices.errors.join(u'\n').toStdString();
    EXPECT_EQ(closeRequests, 1);
}

// Leaving while a start-up step still waits: the step finds the visit over
// and stops, and teardown goes on as soon as it has (not after its guard of
// several seconds). The start-up shows nothing and sends nothing.
TEST_F(ScriptedRoomTest, TeardownWhileStartUpWaitsEndsWhenTheStepReturns)
{
    ScriptedReply slow = ScriptedReply::text("turn-secret");
    // The delay opens a window in which the credential request is known to have arrived but its
    // reply has not, so leave() falls in the middle of that step.
    slow.delay = 800ms;
    api.reply(turnPath, slow);
    start(meeting());
    ASSERT_TRUE(waitUntil([&] { return !api.requestsTo(turnPath).isEmpty(); }, 10s));
    session->leave();
    bool tornDown = false;
    QObject::connect(session.get(), &RoomSession::tornDown, session.get(),
                     [&] { tornDown = true; });
    // A QCoro task starts running at once. Keeping it in a variable instead of waiting for it lets
    // the test put its own limit on tornDown: the reply is due after 0.8 s, and 6 s are allowed.
    QCoro::Task<> teardown = session->teardownRoom();
    EXPECT_TRUE(waitUntil([&] { return tornDown; }, 6s));
    // startFinished marks the end of start-up, not its success; it comes for a start-up that was
    // cut short as well.
    EXPECT_TRUE(started);
    EXPECT_TRUE(sfu.connectionUrls().isEmpty()) << "the start-up went no further";
    EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();
    // Finishes the coroutine before the session it works on is deleted. A task can only be moved,
    // hence std::move.
    waitForTask(std::move(teardown));
    session.reset();
}

TEST_F(ScriptedRoomTest, HostedModeOffersTracksAndAnswersRemoveTracksWithNewOffer)
{
    // Empty SFU and TURN fields select the hosted service. This points it at the local server and
    // must come before start(); TearDown takes it back.
    RoomSession::setHostedServiceForTesting(ServerAddress{u"127.0.0.1"_s, sfu.port()},
                                            u"stun:127.0.0.1:9"_s);
    start(meeting({{"SFU", ""}, {"TURN", ""}}));
    ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
    EXPECT_TRUE(session->hostedSfu());
    EXPECT_EQ(session->sfuPort(), sfu.port());
    // Hosted mode has its own STUN address and asks the API for no TURN credential.
    EXPECT_TRUE(api.requestsTo(turnPath).isEmpty());

    // Sent before start-up ends, but the server reads it a little later.
    ASSERT_TRUE(waitUntil([&] { return sent(u"cf-first-offer-tracks"_s).has_value(); }, 5s));
    const std::optional<Json> first = sent(u"cf-first-offer-tracks"_s);
    ASSERT_TRUE(first.has_value());
    // A reference into the optional above, which has to stay alive as long as the tracks are read.
    const Json &tracks = (*first)["tracks"];
    ASSERT_EQ(tracks.size(), 2u);
    const QString sdp = QString::fromStdString((*first)["sessionDescription"].value("sdp", ""));
    // video, then audio, each named by its m-line's mid and its sender's track
    const QStringList sections = sdp.split(u"m="_s).mid(1);
    // Splitting at "m=" gives the session part and one piece per m-line; mid(1) drops the first.
    // The separator is gone from the pieces, so the video section begins with "video".
    ASSERT_EQ(sections.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tracks[i].value("location", ""), "local");
        const QString mid = QString::fromStdString(tracks[i].value("mid", ""));
        // The line break belongs to the search text: without it, mid "1" would also be found in
        // "a=mid:10".
        EXPECT_TRUE(sections[i].contains(u"a=mid:"_s + mid + u"\r\n"_s)) << mid.toStdString();
        EXPECT_FALSE(tracks[i].value("trackName", "").empty());
    }
    EXPECT_TRUE(sections[0].startsWith(u"video"_s));

    const Json answer = waitForTask(answerer.answer((*first)["sessionDescription"]));
    ASSERT_TRUE(waitUntil([&] { return answerer.gatheringDone; }, 5s));
    Json answerWithCandidates = answer;
    // No candidate messages follow in this mode, so the answer itself must carry the addresses.
    // That is why gathering has to be finished before this line.
    answerWithCandidates["sdp"] =
        toStd(withCandidates(QString::fromStdString(answer["sdp"]), answerer.candidates));
    sfu.sendText(envelope("cf-first-answer", answerWithCandidates));
    ASSERT_TRUE(waitUntil([&] { return !session->connecting(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return countSent(u"cf-connected"_s) == 1; }));
    EXPECT_EQ(countSent(u"candidate"_s), 0) << "no candidates are sent in hosted mode";
    // The owner's microphone counts as off here although its track is enabled, unlike in meeting
    // mode, where both are on.
    EXPECT_FALSE(session->microphoneOn());
    EXPECT_TRUE(session->localStream()->firstAudioTrack()->enabled());

    // Mids given as a list or as an object; none of them is ours.
    sfu.sendText(envelope("cf-remove-tracks", Json::array({"no-such-mid"})));
    ASSERT_TRUE(waitUntil([&] { return countSent(u"cf-offer"_s) == 1; }));
    sfu.sendText(envelope("cf-remove-tracks", Json{{"other-mid", true}}));
    ASSERT_TRUE(waitUntil([&] { return countSent(u"cf-offer"_s) == 2; }));
    EXPECT_EQ(sent(u"cf-offer"_s)->value("type", ""), "offer");
    EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();
}

TEST_F(ScriptedRoomTest, MemberListsReplaceTheRosterAndNameNewMembers)
{
    start(meeting());
    ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
    const QString self = session->selfMemberId();
    // The role has two empty forms. No value means that the own id is not in the latest list; an
    // empty string, as after the first list below, means listed without a special role.
    EXPECT_FALSE(session->selfRole().has_value());
    EXPECT_EQ(session->memberLabel(u"m-4"_s), u"..."_s);

    sendMemberList(
        Json{{"MemberList",
              Json::array({{{"MemberID", toStd(self)}, {"Name", "Me"}, {"IsAudience", false}}})}});
    ASSERT_TRUE(waitUntil([&] { return session->memberRoles().contains(self); }));
    EXPECT_EQ(session->memberLabel(u"m-4"_s), u"..."_s) << "a miss is not cached";
    // An empty member id stands for the own member.
    EXPECT_EQ(session->memberLabel(QString()), u"Me"_s);
    EXPECT_EQ(session->selfRole(), QString());

    sendMemberList(Json::parse(R"({"MemberList": [
        {"MemberID": "m-1", "Name": "First host", "IsHost": true, "IsAudience": false},
        {"MemberID": "m-2", "Name": "Second host", "IsHost": true, "IsAudience": false},
        {"MemberID": "m-3", "Name": "Cohost", "IsCoHost": true, "IsAudience": true, "VideoDisabled": true},
        {"MemberID": "m-4", "Name": "Speaker", "IsAudience": false},
        {"MemberID": "m-5", "Name": "Listener", "IsAudience": true},
        {"MemberID": "m-6", "Name": "Nowhere"}],
      "NewMember": {"MemberID": "m-5", "Name": "Listener"}})"));
    // Six and not seven: the own entry from the first list is gone, so a list replaces the roster
    // and is not merged into it.
    ASSERT_TRUE(waitUntil([&] { return session->memberRoles().size() == 6; }));
    ASSERT_TRUE(session->hostMember().has_value());
    EXPECT_EQ(jsonString(*session->hostMember(), "MemberID"), u"m-2"_s) << "the later host wins";
    // Both hosts keep the role "host", although hostMember() can hold only one of them.
    EXPECT_EQ(session->memberRoles().value(u"m-1"_s), u"host"_s);
    EXPECT_EQ(session->memberRoles().value(u"m-2"_s), u"host"_s);
    ASSERT_EQ(session->coHosts().size(), 1);
    EXPECT_EQ(jsonString(session->coHosts().first(), "MemberID"), u"m-3"_s);
    EXPECT_EQ(session->memberRoles().value(u"m-3"_s), u"co-host"_s);
    // Hosts and co-hosts count in neither group, so m-3 is no listener despite its IsAudience
    // flag. Without that flag, m-6 is in neither group and has an empty role. That leaves m-4 as
    // speaker and m-5 as listener.
    ASSERT_EQ(session->speakers().size(), 1);
    ASSERT_EQ(session->audience().size(), 1);
    EXPECT_EQ(jsonString(session->audience().first(), "MemberID"), u"m-5"_s);
    EXPECT_TRUE(session->memberRoles().contains(u"m-6"_s));
    EXPECT_EQ(session->memberRoles().value(u"m-6"_s), QString());
    // The default is the opposite of what is expected, so a missing key fails the check: the
    // session must have written the mark itself. The later checks of "ing" work the same way.
    EXPECT_FALSE(session->coHosts().first().value("ing", true));
    EXPECT_TRUE(session->memberVideoDisabled(u"m-3"_s));
    EXPECT_FALSE(session->memberVideoDisabled(u"nobody"_s));
    EXPECT_EQ(session->memberLabel(u"m-4"_s), u"Speaker"_s);
    ASSERT_TRUE(waitUntil(
        [&] { return notices.notices.contains(u"\u2068Listener\u2069 joined the meeting"_s); }));
    EXPECT_EQ(notices.notices.count(u"\u2068Listener\u2069 joined the meeting"_s), 1);
    EXPECT_EQ(session->selfRole(), std::nullopt) << "not in this list";

    // A later rename keeps the first label; the busy mark goes with a new list.
    session->setMemberBusy(u"m-4"_s, true);
    EXPECT_TRUE(session->speakers().first().value("ing", false));
    sendMemberList(Json::parse(R"({"MemberList": [
        {"MemberID": "m-4", "Name": "Renamed", "IsAudience": false}],
      "LeftMember": {"MemberID": "m-5", "Name": "Listener"}})"));
    // The roster alone would not show why m-5 is gone. The LeftMember field is what puts it among
    // those who left.
    ASSERT_TRUE(waitUntil([&] { return session->leftMemberIds().contains(u"m-5"_s); }));
    EXPECT_EQ(session->memberLabel(u"m-4"_s), u"Speaker"_s);
    EXPECT_FALSE(session->speakers().first().value("ing", true));
    EXPECT_FALSE(session->hostMember().has_value());
    EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();
}

TEST_F(ScriptedRoomTest, CaptureSwitchAndOwnDemotionWhileSharing)
{
    FixedSourceChooser chooser(u"screen-1"_s);
    start(meeting());
    // Must be set before the first switch to "environment", which asks the chooser for a source.
    session->setScreenSourceChooser(&chooser);
    connectMeetingRoom();
    const QString self = session->selfMemberId();
    MediaStream *camera = session->localStream();
    VideoRenderer *cameraPreview = session->bigScreenRenderer();
    ASSERT_TRUE(cameraPreview);
    const bool microphoneBefore = camera->firstAudioTrack()->enabled();

    // Same mode: nothing happens.
    EXPECT_FALSE(waitForTask(session->switchCapture(u"user"_s)));
    EXPECT_EQ(session->localStream(), camera);

    // Share: the picker is asked, the new preview takes the large view, no renegotiation.
    const qsizetype offersBefore = countSent(u"first-offer"_s) + countSent(u"answer"_s);
    EXPECT_FALSE(waitForTask(session->switchCapture(u"environment"_s)));
    EXPECT_EQ(chooser.asked, 1);
    EXPECT_EQ(session->captureMode(), u"environment"_s);
    MediaStream *screen = session->localStream();
    ASSERT_NE(screen, camera);
    EXPECT_TRUE(camera->disposed());
    EXPECT_TRUE(cameraPreview->disposed());
    ASSERT_TRUE(screen->firstVideoTrack() && screen->firstAudioTrack());
    // An empty key with the own stream as source means that the large view shows the own picture
    // and not another member's.
    EXPECT_EQ(session->bigScreenKey(), QString());
    EXPECT_EQ(session->bigScreenRenderer()->source(), screen);
    EXPECT_EQ(countSent(u"first-offer"_s) + countSent(u"answer"_s), offersBefore);
    // The test sets the sharing flag itself, so that both demotions below meet a session that
    // counts as sharing.
    session->setScreenSharing(true);

    // Demoted while a switch runs: nothing changes locally.
    session->setSwitchingMedia(true);
    sendMemberList(
        Json{{"MemberList",
              Json::array({{{"MemberID", toStd(self)}, {"Name", "Ann"}, {"IsAudience", true}}})},
             {"DowngradeMember", {{"MemberID", toStd(self)}, {"Name", "Ann"}}}});
    ASSERT_TRUE(waitUntil([&] { return session->memberRoles().contains(self); }));
    // The roster shows that the message was read, but a reaction could still follow. The wait
    // gives it 700 ms to show before the state is compared.
    QTest::qWait(700);
    EXPECT_EQ(session->captureMode(), u"environment"_s);
    EXPECT_TRUE(session->screenSharing());
    session->setSwitchingMedia(false);

    // Demoted while sharing: back to the camera with video off, microphone untouched.
    sendMemberList(
        Json{{"MemberList",
              Json::array({{{"MemberID", toStd(self)}, {"Name", "Ann"}, {"IsAudience", true}}})},
             {"DowngradeMember", {{"MemberID", toStd(self)}, {"Name", "Ann"}}}});
    ASSERT_TRUE(waitUntil([&] { return session->captureMode() == u"user"_s; }, 5s));
    // Waited for separately, because the capture mode can change before the sharing flag is
    // cleared.
    ASSERT_TRUE(waitUntil([&] { return !session->screenSharing(); }));
    EXPECT_FALSE(session->cameraOn());
    EXPECT_TRUE(screen->disposed());
    EXPECT_FALSE(session->localStream()->firstVideoTrack()->enabled());
    EXPECT_EQ(session->localStream()->firstAudioTrack()->enabled(), true)
        << "a new capture's microphone starts enabled; demotion does not touch it";
    (void)microphoneBefore;
    EXPECT_EQ(session->bigScreenRenderer()->source(), session->localStream());
    EXPECT_TRUE(notices.errors.isEmpty()) << notices.errors.join(u'\n').toStdString();

    // A cancelled choice changes nothing.
    FixedSourceChooser cancelling(std::nullopt);
    session->setScreenSourceChooser(&cancelling);
    MediaStream *current = session->localStream();
    // True reports the cancelled choice. The old stream must still be running afterwards, so the
    // choice has to come before the old capture is given up.
    EXPECT_TRUE(waitForTask(session->switchCapture(u"environment"_s)));
    EXPECT_EQ(session->localStream(), current);
    EXPECT_EQ(session->captureMode(), u"user"_s);
    EXPECT_FALSE(current->disposed());
}

TEST_F(ScriptedRoomTest, RaisedHandClearsFiveSecondsAfterEachSignal)
{
    start(meeting());
    ASSERT_TRUE(waitUntil([&] { return started; }, 10s));
    // The member stands beside Kind at the top level, as in a member list, and not in a Payload.
    sfu.sendText(
        u"{\"Kind\":\"raise-hand\",\"HandMember\":{\"MemberID\":\"a\",\"Name\":\"Ann\"}}"_s);
    ASSERT_TRUE(waitUntil([&] { return session->raisedHandName() == u"\u2068Ann\u2069"_s; }));
    // Puts the second hand inside the first one's five seconds. The first timer is then due about
    // 2 s after Ben appears, within the 2.5 s allowed below, while Ben's own timer would need 5 s.
    QTest::qWait(3000);
    sfu.sendText(
        u"{\"Kind\":\"raise-hand\",\"HandMember\":{\"MemberID\":\"b\",\"Name\":\"Ben\"}}"_s);
    ASSERT_TRUE(waitUntil([&] { return session->raisedHandName() == u"\u2068Ben\u2069"_s; }));
    // The first timer clears the second name before its own 5 s are over.
    EXPECT_TRUE(waitUntil([&] { return session->raisedHandName().isEmpty(); }, 2500ms));

    // A sync-screen naming a member without a small window changes nothing.
    sfu.sendText(envelopeWithText("sync-screen", u"nobody"_s));
    // The payload is the bare member id and not JSON text, so envelope(), which would add quotes,
    // cannot be used. The own id has no small window either.
    sfu.sendText(envelopeWithText("sync-screen", session->selfMemberId()));
    QTest::qWait(200);
    EXPECT_EQ(session->bigScreenKey(), QString());
    EXPECT_TRUE(notices.errors.isEmpty());
}

namespace {
// Under Linux, /proc/self/task has one entry per thread of this process. A directory that cannot
// be read counts as 0.
int entriesIn(const char *directory)
{
    return int(QDir(QString::fromLatin1(directory))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}
} // namespace

TEST_F(ScriptedRoomTest, TeardownLeavesNoElementThreadOrDescriptor)
{
    // One whole visit: connected, then torn down and deleted. Returns whether
    // the engine's pipeline was finalised.
    auto visit = [&] {
        // Made anew for each visit and gone when the lambda returns, so the far end's own threads
        // and descriptors do not stay in the counts.
        AnsweringPeer far;
        start(meeting());
        connectMeetingRoom(far);
        EXPECT_FALSE(session->connecting());
        GstElement *pipeline = session->engine()->pipeline();
        // GLib writes null into the registered variable when the pipeline goes away, and does not
        // keep it alive meanwhile. The variable must therefore stay at the same address until
        // then.
        g_object_add_weak_pointer(G_OBJECT(pipeline), reinterpret_cast<gpointer *>(&pipeline));
        waitForTask(session->teardownRoom());
        EXPECT_TRUE(session->isTornDown());
        session.reset();
        // The pipeline may go a little after the session is deleted, so it is polled for up to 5 s
        // instead of being checked once.
        const bool finalised = waitUntil([&] { return pipeline == nullptr; }, 5s);
        // Still alive after the wait: the registration has to be withdrawn, or GLib would later
        // write into a local variable that no longer exists.
        if (pipeline)
            g_object_remove_weak_pointer(G_OBJECT(pipeline),
                                         reinterpret_cast<gpointer *>(&pipeline));
        return finalised;
    };
    // The first visit also starts process-wide pools (GLib, TLS, the test servers).
    ASSERT_TRUE(visit());
    // Lets threads that are on their way out end first. Counted too early, they would raise the
    // baseline and could hide a leak of the second visit.
    QTest::qWait(500);
    const int threads = entriesIn("/proc/self/task");
    const int descriptors = entriesIn("/proc/self/fd");

    ASSERT_TRUE(visit());
    // At most as many, not exactly as many: an idle pool thread may end between the two counts.
    // The polling allows for threads that finish after the teardown has returned.
    EXPECT_TRUE(waitUntil([&] { return entriesIn("/proc/self/task") <= threads; }, 5s))
        << entriesIn("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_TRUE(waitUntil([&] { return entriesIn("/proc/self/fd") <= descriptors; }, 5s))
        << entriesIn("/proc/self/fd") << " descriptors, " << descriptors << " before";
}

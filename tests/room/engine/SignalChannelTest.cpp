// The signalling socket on its own: its URL, the opening limit and the
// keep-alive that finds a dead peer.
#include "room/engine/session/SignalChannel.h"

#include "app/base/AppError.h"
#include "testkit/PendingCall.h"
#include "testkit/TestWebSocketServer.h"
#include "testkit/Wait.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A TCP relay in front of a server that can stop passing bytes while keeping
// both connections open: to the client, the peer has silently vanished.
class FreezableRelay : public QObject
{
public:
    FreezableRelay(quint16 targetPort, bool frozen) : m_targetPort(targetPort), m_frozen(frozen)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto *upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
                connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
                    if (!m_frozen && !m_clientBytesHeld)
                        upstream->write(client->readAll());
                });
                connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
                    if (m_frozen)
                        return;
                    client->write(upstream->readAll());
                    // Like a server that closes its socket right after its
                    // last frame, before the client's close reply arrives.
                    if (m_cutAfterNextBytes) {
                        client->flush();
                        client->abort();
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void freeze() { m_frozen = true; }
    // The client's bytes (its pings among them) wait here; the server's
    // still reach the client.
    void holdClientBytes() { m_clientBytesHeld = true; }
    void cutAfterNextBytes() { m_cutAfterNextBytes = true; }

private:
    QTcpServer m_server;
    quint16 m_targetPort;
    bool m_frozen;
    bool m_clientBytesHeld = false;
    bool m_cutAfterNextBytes = false;
};

QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

TEST(SignalChannelTest, UrlNamesMeetingOrPersonalRoomWithAllFourKeys)
{
    struct Case
    {
        const char *meeting;
        QString meetingId;
        QString personalCode;
    };
    const Case cases[] = {
        {R"({"ID": 1234, "Code": "ABC"})", u"1234"_s, u""_s},
        {R"({"ID": -7, "Code": "P-99"})", u""_s, u"P-99"_s},
        {R"({"ID": 0, "Code": "Z"})", u""_s, u"Z"_s},
    };
    const QString self = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
    for (const Case &c : cases) {
        const QUrl url =
            SignalChannel::signalUrl({u"sfu.test"_s, 8443}, u"tok"_s, Json::parse(c.meeting), self);
        SCOPED_TRACE(c.meeting);
        EXPECT_EQ(url.scheme(), u"wss"_s);
        EXPECT_EQ(url.host(), u"sfu.test"_s);
        EXPECT_EQ(url.port(), 8443);
        EXPECT_EQ(url.path(), u"/parlavo/ws/sfu"_s);
        EXPECT_EQ(url.query(QUrl::FullyEncoded), u"Token=tok&MeetingID="_s + c.meetingId +
                                                     u"&UserMeetingCode="_s + c.personalCode +
                                                     u"&UUID="_s + self);
    }
}

TEST(SignalChannelTest, UrlEncodesEveryValueAsQueryComponent)
{
    const QString token = u"a+b/c=d&e f%"_s;
    const QUrl url = SignalChannel::signalUrl({u"127.0.0.1"_s, 1}, token,
                                              Json::parse(R"({"ID": -1, "Code": "x&y"})"), u"id"_s);
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.contains(u"Token=a%2Bb%2Fc%3Dd%26e%20f%25&"_s)) << encoded.toStdString();
    EXPECT_EQ(queryValue(url, u"Token"_s), token);
    EXPECT_EQ(queryValue(url, u"UserMeetingCode"_s), u"x&y"_s);
}

// The product waits ten seconds for the opening and pings every ten
// seconds; the timing tests below run on shorter limits of the same kind.
TEST(SignalChannelTest, ProductLimitsAreTenSecondsEach)
{
    SignalChannel::resetLimitsForTesting();
    EXPECT_EQ(SignalChannel::limits().connect, 10s);
    EXPECT_EQ(SignalChannel::limits().ping, 10s);
}

// Sets the channels' limits for one test.
class ShortLimits
{
public:
    explicit ShortLimits(SignalChannel::Limits limits)
    {
        SignalChannel::setLimitsForTesting(limits);
    }
    ~ShortLimits() { SignalChannel::resetLimitsForTesting(); }
};

TEST(SignalChannelTest, OpeningThatNeverCompletesFailsAtTheConnectLimit)
{
    const ShortLimits limits({1s, 10s});
    TestWebSocketServer server;
    ASSERT_TRUE(server.listen());
    FreezableRelay blackHole(server.port(), /*frozen=*/true);
    SignalChannel channel;
    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        waitForTask(
            channel.open(QUrl(u"wss://127.0.0.1:%1/parlavo/ws/sfu"_s.arg(blackHole.port()))));
    } catch (const AppError &e) {
        error = e.text();
    }
    EXPECT_FALSE(error.isEmpty());
    const auto elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 950);
    EXPECT_LT(elapsed, 6000);
    EXPECT_THROW(channel.sendKind(u"cf-connected"_s), AppError);
}

TEST(SignalChannelTest, KeepAliveEndsChannelWhenPeerStopsAnswering)
{
    const ShortLimits limits({10s, 1500ms});
    TestWebSocketServer server;
    ASSERT_TRUE(server.listen());
    FreezableRelay relay(server.port(), /*frozen=*/false);
    SignalChannel channel;
    waitForTask(channel.open(QUrl(u"wss://127.0.0.1:%1/parlavo/ws/sfu"_s.arg(relay.port()))));
    bool ended = false;
    QString failure;
    QObject::connect(&channel, &SignalChannel::ended, &channel, [&] { ended = true; });
    QObject::connect(&channel, &SignalChannel::failed, &channel,
                     [&](const QString &text) { failure = text; });
    channel.attachReader();

    // Alive: the first ping's pong is there when the second ping goes out.
    QTest::qWait(3500);
    EXPECT_FALSE(ended);
    relay.freeze();
    // Dead: at most two more intervals until the missing pong is noticed.
    EXPECT_TRUE(waitUntil([&] { return ended || !failure.isEmpty(); }, 6s));
    EXPECT_TRUE(ended);
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(channel.reasonText(), u"closed"_s);
}

// A link saturated in one direction: the pings wait (so the pongs come
// late), but the SFU's signals keep coming. The peer is alive while they
// come; once they stop too, the missing pong ends the channel as before.
TEST(SignalChannelTest, KeepAliveTakesAnyFrameAsLifeWhileThePongIsLate)
{
    const ShortLimits limits({10s, 1500ms});
    TestWebSocketServer server;
    ASSERT_TRUE(server.listen());
    FreezableRelay relay(server.port(), /*frozen=*/false);
    SignalChannel channel;
    waitForTask(channel.open(QUrl(u"wss://127.0.0.1:%1/parlavo/ws/sfu"_s.arg(relay.port()))));
    bool ended = false;
    QString failure;
    int received = 0;
    QObject::connect(&channel, &SignalChannel::ended, &channel, [&] { ended = true; });
    QObject::connect(&channel, &SignalChannel::failed, &channel,
                     [&](const QString &text) { failure = text; });
    QObject::connect(&channel, &SignalChannel::textReceived, &channel, [&] { ++received; });
    channel.attachReader();
    ASSERT_TRUE(waitUntil([&] { return server.lastConnection() != nullptr; }, 5s));

    relay.holdClientBytes();
    QTimer sfuSignals;
    QObject::connect(&sfuSignals, &QTimer::timeout, &server,
                     [&] { server.sendText(uR"({"Kind":"member-list","MemberList":[]})"_s); });
    sfuSignals.start(500ms);
    // Four whole intervals without a pong.
    QTest::qWait(6000);
    EXPECT_FALSE(ended);
    EXPECT_EQ(failure, QString());
    EXPECT_GE(received, 8);

    sfuSignals.stop();
    EXPECT_TRUE(waitUntil([&] { return ended || !failure.isEmpty(); }, 6s));
    EXPECT_TRUE(ended);
    EXPECT_EQ(failure, QString());
}

TEST(SignalChannelTest, CloseFrameFollowedByTcpCloseIsANormalEnd)
{
    TestWebSocketServer server;
    ASSERT_TRUE(server.listen());
    FreezableRelay relay(server.port(), /*frozen=*/false);
    SignalChannel channel;
    waitForTask(channel.open(QUrl(u"wss://127.0.0.1:%1/parlavo/ws/sfu"_s.arg(relay.port()))));
    bool ended = false;
    QString failure;
    QObject::connect(&channel, &SignalChannel::ended, &channel, [&] { ended = true; });
    QObject::connect(&channel, &SignalChannel::failed, &channel,
                     [&](const QString &text) { failure = text; });
    channel.attachReader();
    ASSERT_TRUE(waitUntil([&] { return server.lastConnection() != nullptr; }, 5s));

    relay.cutAfterNextBytes();
    server.closeLast(1001, u"room closed"_s);
    EXPECT_TRUE(waitUntil([&] { return ended || !failure.isEmpty(); }, 5s));
    EXPECT_TRUE(ended);
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(channel.reasonText(), u"room closed"_s);
}

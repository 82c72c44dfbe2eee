// Checks of the test kit itself: if the server misreads what a client sends,
// every test built on it checks the wrong thing.
#include "AccessibilityAudit.h"
#include "TestHttpsServer.h"
#include "TestWebSocketServer.h"
#include "Wait.h"

#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QToolButton>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

class TestKitTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.listen()); }

    QUrl url(const QByteArray &pathAndQuery) const
    {
        return QUrl::fromEncoded("https://127.0.0.1:" + QByteArray::number(m_server.port()) +
                                 pathAndQuery);
    }

    Outcome send(const QByteArray &method, const QByteArray &pathAndQuery,
                 const QByteArray &body = {})
    {
        QNetworkRequest request(url(pathAndQuery));
        request.setRawHeader("X-Probe", "yes");
        QNetworkReply *reply = m_manager.sendCustomRequest(request, method, body);
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }, 20s));
        Outcome outcome{
            reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
        reply->deleteLater();
        return outcome;
    }

    TestHttpsServer m_server;
    QNetworkAccessManager m_manager;
};

TEST_F(TestKitTest, RecordsMethodPathDecodedQueryHeadersAndBody)
{
    m_server.reply(u"/a b"_s, ScriptedReply::json("{}"));
    const Outcome outcome =
        send("POST", "/a%20b?Token=&Name=J%C3%BCrg+X&Sum=1%2B1%3D2&Flag", "payload");
    EXPECT_EQ(outcome.error, QNetworkReply::NoError);
    EXPECT_EQ(outcome.contentType, "application/json");

    const RecordedRequest request = m_server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, u"/a b"_s);
    EXPECT_EQ(request.queryKeys(), (QStringList{u"Token"_s, u"Name"_s, u"Sum"_s, u"Flag"_s}));
    EXPECT_EQ(request.queryValue(u"Token"_s), QString());
    EXPECT_EQ(request.queryValue(u"Name"_s), u"Jürg X"_s);
    EXPECT_EQ(request.queryValue(u"Sum"_s), u"1+1=2"_s);
    EXPECT_EQ(request.headers.value("x-probe"), "yes");
    EXPECT_EQ(request.body, "payload");
    EXPECT_EQ(request.url.query(QUrl::FullyEncoded),
              u"Token=&Name=J%C3%BCrg+X&Sum=1%2B1%3D2&Flag"_s);
    EXPECT_EQ(request.url.port(), m_server.port());
}

TEST_F(TestKitTest, QueuedRepliesInOrderThenTheLastRepeatsOverOneConnection)
{
    m_server.replyQueue(u"/q"_s, {ScriptedReply::text("one"), ScriptedReply::text("two", 201),
                                  ScriptedReply::text("three")});
    int encrypted = 0;
    QObject::connect(&m_manager, &QNetworkAccessManager::encrypted, &m_manager,
                     [&encrypted] { ++encrypted; });

    QList<QByteArray> bodies;
    QList<int> statuses;
    for (int i = 0; i < 4; ++i) {
        const Outcome outcome = send("GET", "/q");
        bodies << outcome.body;
        statuses << outcome.status;
    }
    EXPECT_EQ(bodies, (QList<QByteArray>{"one", "two", "three", "three"}));
    EXPECT_EQ(statuses, (QList<int>{200, 201, 200, 200}));
    EXPECT_EQ(encrypted, 1) << "keep-alive: every request after the first reuses the connection";

    EXPECT_EQ(send("GET", "/elsewhere").status, 404);
    EXPECT_EQ(m_server.requestsTo(u"/q"_s).size(), 4);
}

TEST_F(TestKitTest, HandlerSeesTheRequest)
{
    m_server.handle(u"/echo"_s, [](const RecordedRequest &request) {
        return ScriptedReply::text(request.queryValue(u"x"_s).toUtf8() + request.body);
    });
    EXPECT_EQ(send("PUT", "/echo?x=%E4%BD%A0", "!").body, "你!");
}

TEST_F(TestKitTest, TrickledBodyArrivesWholeAndClosedConnectionFails)
{
    ScriptedReply slow = ScriptedReply::text("abcde");
    slow.trickle = 30ms;
    m_server.reply(u"/slow"_s, slow);
    ScriptedReply dropped;
    dropped.close = true;
    m_server.reply(u"/drop"_s, dropped);

    EXPECT_EQ(send("GET", "/slow").body, "abcde");
    EXPECT_NE(send("GET", "/drop").error, QNetworkReply::NoError);
}

TEST_F(TestKitTest, StalledRequestNeverAnswers)
{
    ScriptedReply stall;
    stall.stall = true;
    m_server.reply(u"/stall"_s, stall);
    std::unique_ptr<QNetworkReply> reply(m_manager.get(QNetworkRequest(url("/stall"))));
    EXPECT_TRUE(waitUntil([this] { return m_server.requests().size() == 1; }));
    EXPECT_FALSE(waitUntil([&reply] { return reply->isFinished(); }, 500ms));
    m_server.stop();
    EXPECT_TRUE(waitUntil([&reply] { return reply->isFinished(); }));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

TEST(TestWebSocketServerTest, RecordsUrlsAndTextsAndSendsAndCloses)
{
    TestWebSocketServer server;
    ASSERT_TRUE(server.listen());
    QWebSocket client;
    QList<QString> received;
    QList<QByteArray> binaries;
    QObject::connect(&client, &QWebSocket::textMessageReceived, &client,
                     [&received](const QString &text) { received << text; });
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, &client,
                     [&binaries](const QByteArray &bytes) { binaries << bytes; });

    client.open(QUrl::fromEncoded("wss://127.0.0.1:" + QByteArray::number(server.port()) +
                                  "/ws?MeetingID=-7&Token=ab"));
    ASSERT_TRUE(waitUntil([&client] { return client.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_EQ(server.connectionUrls().size(), 1);
    EXPECT_EQ(server.connectionUrls().first().path(), u"/ws"_s);
    EXPECT_EQ(server.connectionUrls().first().query(), u"MeetingID=-7&Token=ab"_s);

    client.sendTextMessage(u"hello"_s);
    client.sendTextMessage(u"again"_s);
    ASSERT_TRUE(waitUntil([&server] { return server.receivedTexts().size() == 2; }));
    EXPECT_EQ(server.receivedTexts(), (QList<QString>{u"hello"_s, u"again"_s}));

    server.sendText(u"{\"event\":\"x\"}"_s);
    server.sendBinary("\x01\x02");
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1 && binaries.size() == 1; }));
    EXPECT_EQ(binaries.first(), "\x01\x02");

    server.closeLast(1001, u"bye"_s);
    ASSERT_TRUE(
        waitUntil([&client] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(client.closeReason(), u"bye"_s);
}

// The audit reports what a screen reader would announce as nothing, and
// only that: hidden and disabled controls, and labels, are not controls a
// user can reach.
TEST(AccessibilityAuditTest, ReportsReachableControlsWithoutANameAndTabStepsBackwards)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *named = new QPushButton(u"Refresh"_s, &window);
    auto *iconOnly = new QToolButton(&window);
    iconOnly->setObjectName(u"iconOnly"_s);
    iconOnly->setToolTip(u"a tooltip alone is only a description"_s);
    iconOnly->setFocusPolicy(Qt::StrongFocus);
    auto *hidden = new QToolButton(&window);
    hidden->setFocusPolicy(Qt::StrongFocus);
    auto *disabled = new QToolButton(&window);
    disabled->setFocusPolicy(Qt::StrongFocus);
    disabled->setEnabled(false);
    for (QWidget *widget : {static_cast<QWidget *>(named), static_cast<QWidget *>(iconOnly),
                            static_cast<QWidget *>(hidden), static_cast<QWidget *>(disabled)})
        layout->addWidget(widget);
    window.show();
    hidden->hide();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QStringList unnamed = AccessibilityAudit::unnamedControls(&window);
    ASSERT_EQ(unnamed.size(), 1) << unnamed.join(u'\n').toStdString();
    EXPECT_TRUE(unnamed.first().contains(u"iconOnly"_s)) << unnamed.first().toStdString();
    iconOnly->setAccessibleName(u"Copy"_s);
    EXPECT_TRUE(AccessibilityAudit::unnamedControls(&window).isEmpty());

    EXPECT_TRUE(AccessibilityAudit::tabOrderBreaks(&window).isEmpty());
    QWidget::setTabOrder(iconOnly, named); // right to left
    EXPECT_EQ(AccessibilityAudit::tabChain(&window), (QList<QWidget *>{iconOnly, named}));
    EXPECT_EQ(AccessibilityAudit::tabOrderBreaks(&window).size(), 1);
}

} // namespace

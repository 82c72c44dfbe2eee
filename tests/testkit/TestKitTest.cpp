// Checks of the test kit itself: if the server misreads what a client sends,
// every test built on it checks the wrong thing.
#include "AccessibilityAudit.h"
#include "TestHttpsServer.h"
#include "TestWebSocketServer.h"
#include "Wait.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// Copies what a finished reply held, so a test can still read it after send() has handed the
// QNetworkReply to deleteLater().
struct Outcome
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no status line arrived, because toInt() on the missing attribute gives 0.
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Each test gets its own server on a free port and its own network manager, so scripted replies,
// recorded requests and kept-alive connections do not carry over. The ASSERT in SetUp() is fatal:
// if listen() fails, the test body is not run.
class TestKitTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.listen()); }

    // fromEncoded() keeps the percent escapes as written, so a test decides exactly which bytes go
    // out. The port is only known after listen(), so call this from SetUp() onwards.
    QUrl url(const QByteArray &pathAndQuery) const
    {
        return QUrl::fromEncoded("https://127.0.0.1:" + QByteArray::number(m_server.port()) +
                                 pathAndQuery);
    }

    // Makes an asynchronous request look synchronous: it sends, waits for the reply to finish and
    // returns a copy of the result. Every request carries X-Probe, which the header check below
    // looks for.
    Outcome send(const QByteArray &method, const QByteArray &pathAndQuery,
                 const QByteArray &body = {})
    {
        QNetworkRequest request(url(pathAndQuery));
        request.setRawHeader("X-Probe", "yes");
        QNetworkReply *reply = m_manager.sendCustomRequest(request, method, body);
        // EXPECT and not ASSERT: a fatal assertion returns nothing and so does not compile in a
        // function that returns an Outcome. After a timeout the test is marked failed and goes on
        // with whatever the reply holds.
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
    // The reply is registered under the decoded path while the request is sent as "/a%20b", so a
    // match shows that the server decodes the path before looking it up. The JSON content type
    // tells this reply from the plain text default.
    m_server.reply(u"/a b"_s, ScriptedReply::json("{}"));
    const Outcome outcome =
        send("POST", "/a%20b?Token=&Name=J%C3%BCrg+X&Sum=1%2B1%3D2&Flag", "payload");
    EXPECT_EQ(outcome.error, QNetworkReply::NoError);
    EXPECT_EQ(outcome.contentType, "application/json");

    const RecordedRequest request = m_server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, u"/a b"_s);
    // The order is that of the request, and "Flag" counts as a key although it has no "=".
    EXPECT_EQ(request.queryKeys(), (QStringList{u"Token"_s, u"Name"_s, u"Sum"_s, u"Flag"_s}));
    // An empty and a null QString compare equal, so this would hold for an absent key too; the key
    // list above shows that Token was there.
    EXPECT_EQ(request.queryValue(u"Token"_s), QString());
    // C3 BC is the UTF-8 form of "ü", and a bare "+" stands for a space.
    EXPECT_EQ(request.queryValue(u"Name"_s), u"Jürg X"_s);
    // The escaped %2B must stay a plus sign and not become a space, and the escaped %3D must not
    // split the value.
    EXPECT_EQ(request.queryValue(u"Sum"_s), u"1+1=2"_s);
    EXPECT_EQ(request.headers.value("x-probe"), "yes");
    EXPECT_EQ(request.body, "payload");
    // Unlike queryValue(), the recorded URL keeps the escapes and the "+" as the client sent them.
    EXPECT_EQ(request.url.query(QUrl::FullyEncoded),
              u"Token=&Name=J%C3%BCrg+X&Sum=1%2B1%3D2&Flag"_s);
    EXPECT_EQ(request.url.port(), m_server.port());
}

TEST_F(TestKitTest, QueuedRepliesInOrderThenTheLastRepeatsOverOneConnection)
{
    m_server.replyQueue(u"/q"_s, {ScriptedReply::text("one"), ScriptedReply::text("two", 201),
                                  ScriptedReply::text("three")});
    // The signal comes once for each finished TLS handshake, so it counts new connections, not
    // requests.
    int encrypted = 0;
    QObject::connect(&m_manager, &QNetworkAccessManager::encrypted, &m_manager,
                     [&encrypted] { ++encrypted; });

    QList<QByteArray> bodies;
    QList<int> statuses;
    // Four requests against three replies: the fourth finds no further entry and gets "three" with
    // status 200 again. As send() waits for each reply, the requests never overlap and one
    // connection is enough.
    for (int i = 0; i < 4; ++i) {
        const Outcome outcome = send("GET", "/q");
        bodies << outcome.body;
        statuses << outcome.status;
    }
    EXPECT_EQ(bodies, (QList<QByteArray>{"one", "two", "three", "three"}));
    EXPECT_EQ(statuses, (QList<int>{200, 201, 200, 200}));
    EXPECT_EQ(encrypted, 1) << "keep-alive: every request after the first reuses the connection";

    // Nothing is scripted for this path, so the default fallback answers; the request must not be
    // counted under /q either.
    EXPECT_EQ(send("GET", "/elsewhere").status, 404);
    EXPECT_EQ(m_server.requestsTo(u"/q"_s).size(), 4);
}

TEST_F(TestKitTest, HandlerSeesTheRequest)
{
    // E4 BD A0 is the UTF-8 form of "你". The handler gets it decoded, turns it back into bytes and
    // appends the body "!".
    m_server.handle(u"/echo"_s, [](const RecordedRequest &request) {
        return ScriptedReply::text(request.queryValue(u"x"_s).toUtf8() + request.body);
    });
    EXPECT_EQ(send("PUT", "/echo?x=%E4%BD%A0", "!").body, "你!");
}

TEST_F(TestKitTest, TrickledBodyArrivesWholeAndClosedConnectionFails)
{
    ScriptedReply slow = ScriptedReply::text("abcde");
    // Five bytes with a pause between them take about 120 ms, so the client has to put the body
    // together from pieces.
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
    // Not send(), which would wait 20 seconds for an end that does not come and then fail the
    // test. The unique_ptr deletes the reply before the fixture's manager goes.
    std::unique_ptr<QNetworkReply> reply(m_manager.get(QNetworkRequest(url("/stall"))));
    // Waiting for the request to arrive first makes the 500 ms below measure the silence of the
    // server, not the time to connect.
    EXPECT_TRUE(waitUntil([this] { return m_server.requests().size() == 1; }));
    EXPECT_FALSE(waitUntil([&reply] { return reply->isFinished(); }, 500ms));
    // Dropping the connection is what ends the stalled request, and it must end with an error.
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
    // The literal becomes a QByteArray that ends at the first zero byte, so test bytes written
    // this way must not contain one.
    server.sendBinary("\x01\x02");
    // Text and binary frames arrive through separate signals, so wait until both lists are filled.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1 && binaries.size() == 1; }));
    EXPECT_EQ(binaries.first(), "\x01\x02");

    server.closeLast(1001, u"bye"_s);
    // The close code and reason are read only once the client is unconnected, when the server's
    // close frame has reached it.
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
    // This button and the disabled one have no name either: if the audit counted them, it would
    // report three controls and not one.
    auto *hidden = new QToolButton(&window);
    hidden->setFocusPolicy(Qt::StrongFocus);
    auto *disabled = new QToolButton(&window);
    disabled->setFocusPolicy(Qt::StrongFocus);
    disabled->setEnabled(false);
    // The casts give the braced list a single element type, without which the loop does not
    // compile. The order added is the order from left to right.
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

    // Tab follows the order of creation, named and then iconOnly, which matches the layout. The
    // wrap from the last control back to the first is not counted as a break.
    EXPECT_TRUE(AccessibilityAudit::tabOrderBreaks(&window).isEmpty());
    // Now the only step goes from iconOnly back to named on its left, which gives exactly one
    // break.
    QWidget::setTabOrder(iconOnly, named); // right to left
    EXPECT_EQ(AccessibilityAudit::tabChain(&window), (QList<QWidget *>{iconOnly, named}));
    EXPECT_EQ(AccessibilityAudit::tabOrderBreaks(&window).size(), 1);
}

// The pixel checks read what is drawn: text too pale for what it stands on,
// a Tab stop that looks the same focused; and a panel that lets Tab walk
// out into the controls under it.
TEST(AccessibilityAuditTest, ReportsPaleTextUnshownFocusAndTabStopsUnderAPanel)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21. The
    // grey below has a luminance of about 0.181, so 1.05 / 0.231 = 4.54.
    EXPECT_NEAR(AccessibilityAudit::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(AccessibilityAudit::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);

    QWidget window;
    window.resize(320, 240);
    // A fixed white background keeps the contrast results independent of the desktop theme.
    window.setStyleSheet(u"QWidget { background: white; }"_s);
    auto *pale = new QLabel(u"pale grey"_s, &window);
    pale->setObjectName(u"pale"_s);
    // This grey on white has a contrast of only about 2.2.
    pale->setStyleSheet(u"color: #b0b0b0; font-size: 16px;"_s);
    pale->setGeometry(10, 10, 120, 24);
    auto *readable = new QLabel(u"black"_s, &window);
    readable->setStyleSheet(u"color: black; font-size: 16px;"_s);
    readable->setGeometry(10, 40, 120, 24);
    auto *field = new QLineEdit(&window);
    field->setAccessibleName(u"Field"_s);
    field->setStyleSheet(u"QLineEdit:focus { border: 2px solid blue; }"_s);
    field->setGeometry(10, 80, 120, 28);
    auto *blank = new QWidget(&window); // takes Tab, draws nothing of it
    blank->setObjectName(u"blank"_s);
    blank->setFocusPolicy(Qt::StrongFocus);
    blank->setGeometry(10, 120, 40, 20);
    window.show();
    window.activateWindow();
    // Only the active window gives a widget keyboard focus, so without this wait the :focus border
    // would not be drawn.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QStringList faint = AccessibilityAudit::lowContrastTexts(&window);
    ASSERT_EQ(faint.size(), 1) << faint.join(u'\n').toStdString();
    EXPECT_TRUE(faint.first().contains(u"pale"_s));
    const QStringList unshown = AccessibilityAudit::focusNotShown(&window);
    ASSERT_EQ(unshown.size(), 1) << unshown.join(u'\n').toStdString();
    EXPECT_TRUE(unshown.first().contains(u"blank"_s));

    // A panel over the right half; Tab from its button goes on to the one
    // it covers.
    auto *under = new QPushButton(u"Under"_s, &window);
    under->setObjectName(u"under"_s);
    under->setGeometry(200, 150, 80, 30);
    auto *panel = new QFrame(&window);
    // Covers x 160 to 320 over the full height, and so the whole of the button at x 200 to 280, y
    // 150 to 180. The field and the blank widget end left of x 160 and must not be reported.
    panel->setGeometry(160, 0, 160, 240);
    auto *inside = new QPushButton(u"Inside"_s, panel);
    inside->setGeometry(10, 10, 80, 30);
    // Children added to a window that is already shown stay hidden until they are shown
    // themselves; the panel brings its own button along.
    under->show();
    panel->show();
    panel->raise();
    QWidget::setTabOrder(inside, under);
    const QStringList stops = AccessibilityAudit::tabStopsUnder(&window, panel);
    ASSERT_EQ(stops.size(), 1) << stops.join(u'\n').toStdString();
    // The match is case-sensitive, so it finds the object name "under" and not the button text
    // "Under".
    EXPECT_TRUE(stops.first().contains(u"under"_s));
}

} // namespace

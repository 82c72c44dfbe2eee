// The request frame: URI and query encoding, headers, status and decoding
// failures, address errors, network failures and the time limits.
#include "api/ApiClient.h"

#include "ApiTestFixture.h"
#include "api/ApiError.h"
#include "api/ApiOperations.h"
#include "api/ServerAddress.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class ApiClientTest : public ApiTestFixture
{
};

// The call fails on this side (decoding, address, network), not as a refusal
// of the server, and says why.
template <typename T>
void expectLocalFailure(QCoro::Task<T> task, std::chrono::milliseconds timeout = 5s)
{
    PendingCall<T> call(std::move(task));
    ASSERT_TRUE(waitUntil([&] { return call.finished(); }, timeout));
    EXPECT_TRUE(call.template failedWith<AppError>());
    EXPECT_FALSE(call.template failedWith<ApiError>());
    EXPECT_FALSE(call.errorText().isEmpty());
}

TEST_F(ApiClientTest, GetUserGoesToTheStoredServerWithTheTokenOnly)
{
    // A host name rather than an address: the certificate also names localhost.
    TestKit::writeSetting(SettingsStore::apiServerKey,
                          u"localhost:"_s + QString::number(m_api.port()));
    m_api.reply(u"/parlavo/http/GetUser"_s,
                ScriptedReply::json(R"({"Name":"Li","ID":7,"Ratio":1.5})"));

    const Json user = waitForTask(Api::getUser());

    ASSERT_EQ(m_api.requests().size(), 1);
    const RecordedRequest request = m_api.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/parlavo/http/GetUser?Token=0a1b2c");
    EXPECT_EQ(request.headers.value("host"), "localhost:" + QByteArray::number(m_api.port()));
    EXPECT_EQ(request.headers.value("user-agent"), "Parlavo");
    EXPECT_FALSE(request.headers.contains("content-length")) << "a GET has no body to announce";
    EXPECT_FALSE(request.headers.contains("content-type"));
    EXPECT_FALSE(request.headers.contains("authorization"));
    // Members in the server's order; integers stay integers.
    EXPECT_EQ(user.dump(), R"({"Name":"Li","ID":7,"Ratio":1.5})");
    EXPECT_TRUE(user["ID"].is_number_integer());
}

TEST_F(ApiClientTest, QueryValuesOutsideTheUnreservedSetArePercentEncoded)
{
    const QString oddToken = u"a b+c&d=e/f?g#h%i;j\u00e9"_s;
    const QString oddName = u"Ann & Bob + 王小明 100%"_s;
    TestKit::writeSetting(SettingsStore::tokenKey, oddToken);
    m_api.reply(u"/parlavo/http/UpdateUser"_s, ScriptedReply::json("{}"));

    waitForTask(Api::updateUser(oddName));

    const RecordedRequest request = m_api.lastRequest();
    EXPECT_EQ(request.queryKeys(), (QStringList{u"Token"_s, u"Name"_s}));
    EXPECT_EQ(request.queryValue(u"Token"_s), oddToken);
    EXPECT_EQ(request.queryValue(u"Name"_s), oddName);
    // Only unreserved characters, percent-escapes and '+' (a blank) between
    // the separators; a raw '&', '=', '+', '#' or '%' would change the meaning.
    const QByteArray query = request.target.mid(request.target.indexOf('?') + 1);
    static const QRegularExpression formEncoded(
        uR"(^[A-Za-z0-9._~+-]*(%[0-9A-Fa-f]{2}[A-Za-z0-9._~+-]*)*$)"_s);
    for (const QByteArray &pair : query.split('&')) {
        const QList<QByteArray> parts = pair.split('=');
        ASSERT_EQ(parts.size(), 2) << pair.toStdString();
        EXPECT_TRUE(formEncoded.match(QString::fromLatin1(parts[1])).hasMatch())
            << pair.toStdString();
    }
}

TEST_F(ApiClientTest, EmptyTokenIsStillSent)
{
    TestKit::writeSetting(SettingsStore::tokenKey, QString());
    m_api.reply(u"/parlavo/http/GetUser"_s, ScriptedReply::json("{}"));
    waitForTask(Api::getUser());
    EXPECT_EQ(m_api.lastRequest().target, "/parlavo/http/GetUser?Token=");
}

TEST_F(ApiClientTest, AnyStatusButOkFailsWithTheBodyText)
{
    const struct
    {
        int status;
        QByteArray body;
    } cases[] = {
        {201, R"({"ID":5,"Topic":"valid JSON"})"},
        {500, "  created\n"},
        {403, "会议已结束"},
        {404, ""},
    };
    for (const auto &[status, body] : cases) {
        SCOPED_TRACE(status);
        m_api.reply(u"/parlavo/http/GetUser"_s, ScriptedReply::text(body, status));
        try {
            waitForTask(Api::getUser());
            ADD_FAILURE() << "status " << status << " taken for a success";
        } catch (const ApiError &error) {
            EXPECT_EQ(error.status(), status);
            EXPECT_EQ(error.text(), QString::fromUtf8(body)) << "exactly the body, untrimmed";
        }
    }
}

TEST_F(ApiClientTest, MalformedBodyOfASuccessFailsWithoutBeingAServerRefusal)
{
    const struct
    {
        const char *what;
        QByteArray body;
        bool json;
    } cases[] = {
        {"invalid UTF-8 text", "abc\xC3\x28", false},
        {"truncated JSON", R"({"ID":)", true},
        {"JSON with trailing garbage", R"({"ID":1} x)", true},
        {"invalid UTF-8 inside JSON", "{\"Name\":\"\xFF\"}", true},
        {"empty body for JSON", "", true},
    };
    for (const auto &[what, body, json] : cases) {
        SCOPED_TRACE(what);
        m_api.reply(json ? u"/parlavo/http/GetUser"_s : u"/parlavo/http/GetFS"_s,
                    ScriptedReply::text(body));
        if (json)
            expectLocalFailure(Api::getUser());
        else
            expectLocalFailure(Api::getFileServer());
    }
}

template <typename T> void expectCutOff(QCoro::Task<T> task)
{
    PendingCall<T> call(std::move(task));
    ASSERT_TRUE(waitUntil([&] { return call.finished(); }, 5s));
    ASSERT_FALSE(call.succeeded()) << "a cut-off reply taken for a success";
    EXPECT_TRUE(call.template failedWith<AppError>());
    EXPECT_FALSE(call.template failedWith<ApiError>());
    EXPECT_TRUE(call.errorText().contains(u"cut off"_s)) << call.errorText().toStdString();
}

// A reply whose connection closes before the announced body is complete is
// a transport failure, whatever its status: a Signin token cut short must
// never be stored as the token, a page of meetings never half-read.
TEST_F(ApiClientTest, ReplyCutOffMidBodyIsATransportFailure)
{
    ScriptedReply signin = ScriptedReply::text(QByteArray(64, 'a'));
    signin.cutAfter = 20;
    m_api.reply(u"/parlavo/http/Signin"_s, signin);
    ScriptedReply page = ScriptedReply::json(R"([{"ID":3,"Topic":"a"},{"ID":2,"Topic":"b"}])");
    page.cutAfter = 21; // the first record complete, then the cut
    m_api.reply(u"/parlavo/http/GetMeetingList"_s, page);

    {
        SCOPED_TRACE("Signin at 20 of 64 bytes");
        expectCutOff(
            Api::signin(ServerAddress::parse(m_api.address()), u"a@b.c"_s, u"1"_s, u"t"_s));
    }
    {
        SCOPED_TRACE("a list page mid-body");
        expectCutOff(Api::getFirstMeetingPage());
    }
}

TEST(Utf8DecodingTest, MalformedSequencesAreErrors)
{
    EXPECT_EQ(decodeUtf8("h\xC3\xA9 \xE4\xBD\xA0 \xF0\x9F\x98\x80"), u"hé 你 😀"_s);
    const QByteArray malformed[] = {
        "\xC0\xAF",         // overlong '/'
        "\xED\xA0\x80",     // UTF-16 surrogate
        "\xE4\xBD",         // truncated
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\x80",             // lone continuation byte
    };
    for (const QByteArray &bytes : malformed)
        EXPECT_THROW(decodeUtf8(bytes), AppError) << bytes.toHex().toStdString();
}

TEST(ServerAddressTest, SplitsAtEveryColon)
{
    EXPECT_EQ(ServerAddress::parse(u"api.example.test:8443"_s),
              (ServerAddress{u"api.example.test"_s, 8443}));
    EXPECT_EQ(ServerAddress::parse(u"h:443:ignored"_s), (ServerAddress{u"h"_s, 443}));
    for (const QString &text :
         {u""_s, u"api.example.test"_s, u"host:"_s, u"host:abc"_s, u"host:80x"_s})
        EXPECT_THROW(ServerAddress::parse(text), AppError) << text.toStdString();
}

TEST_F(ApiClientTest, UnusableStoredServerFailsTheCall)
{
    for (const QString &stored : {u""_s, u"127.0.0.1"_s, u"127.0.0.1:port"_s}) {
        SCOPED_TRACE(stored.toStdString());
        TestKit::writeSetting(SettingsStore::apiServerKey, stored);
        expectLocalFailure(Api::getUser());
    }
    EXPECT_TRUE(m_api.requests().isEmpty());
}

TEST_F(ApiClientTest, NetworkFailuresFailTheCall)
{
    // Refused: a port that was just free.
    TestHttpsServer closed;
    ASSERT_TRUE(closed.listen());
    const QString refusedAddress = closed.address();
    closed.stop();
    // Dropped: the server closes the connection instead of answering.
    ScriptedReply drop;
    drop.close = true;
    m_api.reply(u"/parlavo/http/GetUser"_s, drop);
    // Untrusted: 127.0.0.2 is not among the names of the test certificate.
    TestHttpsServer mismatched;
    ASSERT_TRUE(mismatched.listen(0, QHostAddress(u"127.0.0.2"_s)));
    mismatched.reply(u"/parlavo/http/GetUser"_s, ScriptedReply::json("{}"));

    for (const QString &address : {refusedAddress, m_api.address(), mismatched.address()}) {
        SCOPED_TRACE(address.toStdString());
        TestKit::writeSetting(SettingsStore::apiServerKey, address);
        expectLocalFailure(Api::getUser(), 15s);
    }
    EXPECT_TRUE(mismatched.requests().isEmpty())
        << "nothing is sent to a server that is not trusted";
}

// The product's limits: 10 s for a GET, 10 s to connect for API calls and
// 60 s for uploads. The timing tests below run on shorter ones.
TEST_F(ApiClientTest, ProductLimits)
{
    ApiClient::resetLimitsForTesting();
    EXPECT_EQ(ApiClient::api().limits().get, 10s);
    EXPECT_EQ(ApiClient::api().limits().connect, 10s);
    EXPECT_EQ(ApiClient::upload().limits().connect, 60s);
}

// Sets both clients' limits for one test.
class ShortLimits
{
public:
    explicit ShortLimits(ApiClient::Limits limits) { ApiClient::setLimitsForTesting(limits); }
    ~ShortLimits() { ApiClient::resetLimitsForTesting(); }
};

// Real time, about 1.5 s: three calls run side by side against a GET limit
// of 1 s.
TEST_F(ApiClientTest, GetMustEndWithinItsLimitBodyIncludedButPostHasNoOverallLimit)
{
    const ShortLimits limits({1s, 10s});
    ScriptedReply late = ScriptedReply::json(R"({"ID":1})");
    late.delay = 1500ms;
    m_api.reply(u"/parlavo/http/GetUser"_s, late);
    ScriptedReply trickling = ScriptedReply::text("127.0.0.1:1234"); // 14 bytes, 5 a second
    trickling.trickle = 200ms;
    m_api.reply(u"/parlavo/http/GetFS"_s, trickling);
    ScriptedReply latePost = ScriptedReply::text("");
    latePost.delay = 1500ms;
    m_api.reply(u"/parlavo/http/UpdateMeeting"_s, latePost);

    QElapsedTimer clock;
    clock.start();
    PendingCall<Json> lateGet(Api::getUser());
    PendingCall<QString> tricklingGet(Api::getFileServer());
    PendingCall<void> post(Api::updateMeeting(Json{{"ID", 1}}));

    ASSERT_TRUE(waitUntil([&] { return lateGet.finished() && tricklingGet.finished(); }, 10s));
    const qint64 getElapsed = clock.elapsed();
    EXPECT_TRUE(lateGet.failedWith<AppError>());
    EXPECT_TRUE(tricklingGet.failedWith<AppError>())
        << "the limit covers the body, not only the start";
    // The server was reached: the texts say the reply was late, not that
    // no connection could be made.
    for (const QString &text : {lateGet.errorText(), tricklingGet.errorText()}) {
        EXPECT_TRUE(text.contains(u"no complete reply"_s)) << text.toStdString();
        EXPECT_FALSE(text.contains(u"connect"_s)) << text.toStdString();
    }
    EXPECT_GE(getElapsed, 950) << "the limit is kept, not cut short";

    ASSERT_TRUE(waitUntil([&] { return post.finished(); }, 10s));
    EXPECT_TRUE(post.succeeded()) << post.errorText().toStdString();
}

// A read whose screen goes is aborted: its waiter ends at once with a
// failure instead of staying suspended on a server that never answers. A
// change (no owner) keeps running.
TEST_F(ApiClientTest, ReadEndsWhenItsOwnerIsDestroyed)
{
    ScriptedReply silent = ScriptedReply::text("");
    silent.stall = true;
    m_api.reply(u"/parlavo/http/GetUser"_s, silent);
    ScriptedReply latePost = ScriptedReply::text("");
    latePost.delay = 1500ms;
    m_api.reply(u"/parlavo/http/UpdateMeeting"_s, latePost);

    auto screen = std::make_unique<QObject>();
    PendingCall<Json> read(Api::getUser(screen.get()));
    PendingCall<void> change(Api::updateMeeting(Json{{"ID", 1}}));
    ASSERT_TRUE(waitUntil([&] { return m_api.requests().size() == 2; }));
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return read.finished(); }, 5s));
    EXPECT_TRUE(read.failedWith<AppError>());
    EXPECT_FALSE(read.failedWith<ApiError>());
    EXPECT_FALSE(read.errorText().contains(u"no complete reply"_s))
        << "ended by the owner, not by the time limit: " << read.errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return change.finished(); }));
    EXPECT_TRUE(change.succeeded()) << change.errorText().toStdString();
}

// Real time, about 1 s: a listener that accepts TCP and never answers the
// TLS handshake. A POST has no overall limit, so only the connection set-up
// limit (shortened to 1 s) can end it.
TEST_F(ApiClientTest, ConnectionSetUpIsLimited)
{
    const ShortLimits limits({10s, 1s});
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted << socket;
    });
    TestKit::writeSetting(SettingsStore::apiServerKey,
                          u"127.0.0.1:"_s + QString::number(silent.serverPort()));

    QElapsedTimer clock;
    clock.start();
    PendingCall<void> post(Api::updateMeeting(Json{{"ID", 1}}));
    ASSERT_TRUE(waitUntil([&] { return post.finished(); }, 10s));
    EXPECT_TRUE(post.failedWith<AppError>());
    EXPECT_FALSE(accepted.isEmpty());
    EXPECT_GE(clock.elapsed(), 950) << "the limit is kept, not cut short";
    EXPECT_TRUE(post.errorText().contains(u"could not connect"_s))
        << post.errorText().toStdString();
}

} // namespace

// Every operation's wire form: server, method, path, query pairs in order,
// body and headers, as one table driven against loopback servers.
#include "ApiTestFixture.h"
#include "api/ApiOperations.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Where a call must go: the stored API server, the room's SFU, or a server
// the caller names (the sign-in page's typed server, the file server).
enum class Target
{
    Api,
    Sfu,
    Named
};

// Addresses passed to a row at run time, because the loopback servers have an address only after
// SetUp has made them listen, while the table is built earlier. The API server is absent here:
// operations take it from the settings store.
struct Servers
{
    ServerAddress sfu;
    ServerAddress named;
};

// Rows fill this struct by position, so the order of its members matters; a field inserted in the
// middle would shift every row. Only the last one has a default and may be left out.
struct CatalogueCase
{
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits or
    // underscores. Operations with several rows therefore get a suffix.
    const char *name;
    // Each lambda awaits its operation and drops the result, so one signature fits operations with
    // different result types. Servers is taken by value: the coroutine keeps its own copy across
    // suspension and doesn't depend on the caller's temporary.
    std::function<QCoro::Task<>(Servers)> call;
    Target target;
    QByteArray method;
    QString path;
    QList<QPair<QString, QString>> query; // "Token" stands for the stored token
    QByteArray body;                      // "" for none
    // Must be something the operation can decode, or the call fails before its request is checked.
    // Rows whose operation doesn't expect a JSON object override it, for example with "[]" for a
    // meeting list.
    QByteArray reply = "{}";
};

// Test names and failure messages show the operation, not the struct's bytes.
void PrintTo(const CatalogueCase &operation, std::ostream *out)
{
    *out << operation.name;
}

// Serves both as the query key and as the placeholder value in {T, T}; the test body swaps only
// the value. It must stay above the table, which copies it during initialisation.
const QString T = u"Token"_s;
// Must equal ApiTestFixture::token, which SetUp writes to the settings store; if only one of them
// changes, the rows that expect a token fail.
const QString storedToken = u"0a1b2c"_s;
// A negative ID shows that the sign survives: the query must carry "-42", which an unsigned
// conversion would not produce.
constexpr qint64 personalMeeting = -42; // minus the owner's user ID

const CatalogueCase catalogue[] = {
    {"SigninSendCode",
     [](Servers s) -> QCoro::Task<> {
         co_await Api::signinSendCode(s.named, u"li+x@example.test"_s);
     },
     Target::Named,
     "GET",
     u"/parlavo/http/SigninSendCode"_s,
     {{u"Email"_s, u"li+x@example.test"_s}},
     {}},
    {"Signin",
     [](Servers s) -> QCoro::Task<> {
         // The code token contains '=' and '/', so an unescaped '=' would be confused with the
         // separator between key and value. No Token pair is expected, as in the other sign-in
         // row.
         co_await Api::signin(s.named, u"li@example.test"_s, u"123456"_s, u"ct/9=="_s);
     },
     Target::Named,
     "GET",
     u"/parlavo/http/Signin"_s,
     {{u"Email"_s, u"li@example.test"_s}, {u"Code"_s, u"123456"_s}, {u"CodeToken"_s, u"ct/9=="_s}},
     {}},
    {"GetUser",
     [](Servers) -> QCoro::Task<> { co_await Api::getUser(); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetUser"_s,
     {{T, T}},
     {}},
    {"UpdateUser",
     [](Servers) -> QCoro::Task<> { co_await Api::updateUser(u"Zoë Li"_s); },
     Target::Api,
     "GET",
     u"/parlavo/http/UpdateUser"_s,
     {{T, T}, {u"Name"_s, u"Zoë Li"_s}},
     {}},
    {"UpdateUserUUID",
     [](Servers) -> QCoro::Task<> { co_await Api::updateUserUuid(); },
     Target::Api,
     "GET",
     u"/parlavo/http/UpdateUserUUID"_s,
     {{T, T}},
     {}},
    {"GetMeetingListFirstPage",
     [](Servers) -> QCoro::Task<> { co_await Api::getFirstMeetingPage(); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetMeetingList"_s,
     {{T, T}, {u"LastMeetingID"_s, u""_s}},
     {},
     "[]"},
    {"GetMeetingListUnbounded",
     [](Servers) -> QCoro::Task<> {
         // Absent bounds are still sent, as keys with empty values. The first-page row above
         // differs: there the two bound keys must not appear at all.
         co_await Api::getMeetingList({u""_s, std::nullopt, std::nullopt});
     },
     Target::Api,
     "GET",
     u"/parlavo/http/GetMeetingList"_s,
     {{T, T},
      {u"LastMeetingID"_s, u""_s},
      {u"BeginAtGreaterThan"_s, u""_s},
      {u"BeginAtLessThan"_s, u""_s}},
     {},
     "[]"},
    {"GetMeetingListBounded",
     [](Servers) -> QCoro::Task<> {
         co_await Api::getMeetingList({u"17"_s, qint64(1700000000), qint64(1700086400)});
     },
     Target::Api,
     "GET",
     u"/parlavo/http/GetMeetingList"_s,
     {{T, T},
      {u"LastMeetingID"_s, u"17"_s},
      {u"BeginAtGreaterThan"_s, u"1700000000"_s},
      {u"BeginAtLessThan"_s, u"1700086400"_s}},
     {},
     "[]"},
    {"JoinMeetingByCode",
     [](Servers) -> QCoro::Task<> { co_await Api::joinMeetingByCode(u"12-ab c"_s); },
     Target::Api,
     "GET",
     u"/parlavo/http/JoinMeeting"_s,
     {{T, T}, {u"Code"_s, u"12-ab c"_s}, {u"UserMeetingCode"_s, u"12-ab c"_s}},
     {}},
    {"JoinMeetingRegisterAttendance",
     [](Servers) -> QCoro::Task<> { co_await Api::registerAttendance(u"12-abc"_s); },
     Target::Api,
     "GET",
     u"/parlavo/http/JoinMeeting"_s,
     {{T, T}, {u"Code"_s, u"12-abc"_s}, {u"isJoin"_s, u"2"_s}},
     {}},
    {"GetUserMeetingForJoin",
     [](Servers) -> QCoro::Task<> { co_await Api::getUserMeetingForJoin(u"7-4f2e"_s); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetUserMeeting"_s,
     {{T, T}, {u"Code"_s, u"7-4f2e"_s}, {u"UserMeetingCode"_s, u"7-4f2e"_s}},
     {}},
    {"GetUserMeeting",
     [](Servers) -> QCoro::Task<> { co_await Api::getUserMeeting(u"7-4f2e"_s); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetUserMeeting"_s,
     {{T, T}, {u"UserMeetingCode"_s, u"7-4f2e"_s}},
     {}},
    {"CreateMeeting",
     [](Servers) -> QCoro::Task<> {
         // The values cover JSON escaping: the quotes and the line break must be escaped, while
         // the Chinese character stays as plain UTF-8. The email belongs in the query, not in the
         // body.
         co_await Api::createMeeting(
             u"rec@example.test"_s,
             {2, 1700000000, 1700003600, u"Plan \"Q3\""_s, u"# Brief\n- 一"_s, 3});
     },
     Target::Api,
     "POST",
     u"/parlavo/http/CreateMeeting"_s,
     {{T, T}, {u"MinutesEmail"_s, u"rec@example.test"_s}},
     R"({"IsAudienceDefault":2,"BeginAt":1700000000,"EndAt":1700003600,"Topic":"Plan \"Q3\"","Description":"# Brief\n- 一","Recurring":3})"},
    {"CreateMeetingFromAnother",
     [](Servers) -> QCoro::Task<> {
         // The optional last argument adds the FormMeetingID pair; the row above omits it and
         // expects no such key.
         co_await Api::createMeeting(u"rec@example.test"_s, {1, 10, 20, u"T"_s, u""_s, 0},
                                     qint64(9));
     },
     Target::Api,
     "POST",
     u"/parlavo/http/CreateMeeting"_s,
     {{T, T}, {u"MinutesEmail"_s, u"rec@example.test"_s}, {u"FormMeetingID"_s, u"9"_s}},
     R"({"IsAudienceDefault":1,"BeginAt":10,"EndAt":20,"Topic":"T","Description":"","Recurring":0})"},
    {"UpdateMeeting",
     [](Servers) -> QCoro::Task<> {
         // Zeta stands before Alpha on purpose: a JSON type that sorts its keys would send Alpha
         // first and fail. Unknown members and the null must also pass through unchanged, and an
         // empty reply must count as success.
         co_await Api::updateMeeting(
             Json::parse(R"({"ID":9,"Topic":"T","Zeta":1,"Alpha":[true,null]})"));
     },
     Target::Api,
     "POST",
     u"/parlavo/http/UpdateMeeting"_s,
     {{T, T}},
     R"({"ID":9,"Topic":"T","Zeta":1,"Alpha":[true,null]})",
     ""},
    {"GetMeeting",
     [](Servers) -> QCoro::Task<> { co_await Api::getMeeting(9); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetMeeting"_s,
     {{T, T}, {u"MeetingID"_s, u"9"_s}},
     {}},
    {"GetFS",
     [](Servers) -> QCoro::Task<> { co_await Api::getFileServer(); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetFS"_s,
     {{T, T}},
     {},
     "files.example.test:443"},
    {"Upload",
     [](Servers s) -> QCoro::Task<> {
         // The explicit length keeps the zero byte and the 0xFF after it; without it the array
         // would end after the four bytes of "%PDF". The body must arrive byte for byte.
         co_await Api::uploadFile(s.named, u"report 1 & 2.pdf"_s, QByteArray("%PDF\x00\xFF", 6));
     },
     Target::Named,
     "PUT",
     u"/"_s,
     {{T, T}, {u"Kind"_s, u"parlavo"_s}, {u"name"_s, u"report 1 & 2.pdf"_s}},
     QByteArray("%PDF\x00\xFF", 6),
     "https://files.example.test/x.pdf"},
    {"GetTURNCredential",
     [](Servers) -> QCoro::Task<> { co_await Api::getTurnCredential(); },
     Target::Api,
     "GET",
     u"/parlavo/http/GetTURNCredential"_s,
     {{T, T}},
     {},
     "cred"},
    {"AllowMember",
     [](Servers s) -> QCoro::Task<> {
         co_await Api::allowMember(s.sfu, personalMeeting, u"m-1"_s);
     },
     Target::Sfu,
     "GET",
     u"/parlavo/http/AllowMember"_s,
     {{T, T}, {u"MeetingID"_s, u"-42"_s}, {u"MemberID"_s, u"m-1"_s}},
     {}},
    {"DisallowMember",
     [](Servers s) -> QCoro::Task<> {
         co_await Api::disallowMember(s.sfu, personalMeeting, u"m-1"_s);
     },
     Target::Sfu,
     "GET",
     u"/parlavo/http/DisallowMember"_s,
     {{T, T}, {u"MeetingID"_s, u"-42"_s}, {u"MemberID"_s, u"m-1"_s}},
     {}},
    {"AssignCoHost",
     [](Servers s) -> QCoro::Task<> { co_await Api::assignCoHost(s.sfu, 31, u"m-2"_s); },
     Target::Sfu,
     "GET",
     u"/parlavo/http/AssignCoHost"_s,
     {{T, T}, {u"MeetingID"_s, u"31"_s}, {u"MemberID"_s, u"m-2"_s}},
     {}},
    {"RevokeCoHost",
     [](Servers s) -> QCoro::Task<> {
         co_await Api::revokeCoHost(s.sfu, personalMeeting, u"m-2"_s);
     },
     Target::Sfu,
     "GET",
     u"/parlavo/http/RevokeCoHost"_s,
     {{T, T}, {u"MeetingID"_s, u"-42"_s}, {u"MemberID"_s, u"m-2"_s}},
     {}},
    {"RaiseHand",
     [](Servers s) -> QCoro::Task<> { co_await Api::raiseHand(s.sfu, personalMeeting); },
     Target::Sfu,
     "GET",
     u"/parlavo/http/RaiseHand"_s,
     {{T, T}, {u"MeetingID"_s, u"-42"_s}},
     {},
     R"({"event":"raise-hand"})"},
    {"SyncScreen",
     [](Servers s) -> QCoro::Task<> { co_await Api::syncScreen(s.sfu, personalMeeting, u"m-3"_s); },
     Target::Sfu,
     "GET",
     u"/parlavo/http/SyncScreen"_s,
     {{T, T}, {u"MeetingID"_s, u"-42"_s}, {u"MemberID"_s, u"m-3"_s}},
     {},
     ""},
    {"UpdateVideoDisabledTrue",
     [](Servers s) -> QCoro::Task<> {
         // The flag travels as the word "true" or "false", not as 1 or 0, hence a row for each
         // value.
         co_await Api::updateVideoDisabled(s.sfu, personalMeeting, true);
     },
     Target::Sfu,
     "GET",
     u"/parlavo/http/UpdateVideoDisabled"_s,
     {{T, T}, {u"MeetingID"_s, u"-42"_s}, {u"VideoDisabled"_s, u"true"_s}},
     {}},
    {"UpdateVideoDisabledFalse",
     [](Servers s) -> QCoro::Task<> { co_await Api::updateVideoDisabled(s.sfu, 31, false); },
     Target::Sfu,
     "GET",
     u"/parlavo/http/UpdateVideoDisabled"_s,
     {{T, T}, {u"MeetingID"_s, u"31"_s}, {u"VideoDisabled"_s, u"false"_s}},
     {}},
};

// gtest builds a new fixture object for each row, so the servers start with no recorded requests
// and the test can demand exactly one.
class ApiCatalogueTest : public ApiTestFixture, public ::testing::WithParamInterface<CatalogueCase>
{
protected:
    void SetUp() override
    {
        // Starts m_api and stores its address and the token, which the rows aimed at the API
        // server depend on.
        ApiTestFixture::SetUp();
        ASSERT_TRUE(m_sfu.listen());
        ASSERT_TRUE(m_named.listen());
    }

    // Returns a reference to the fixture's own server, so callers can compare addresses to tell
    // the servers apart.
    TestHttpsServer &server(Target target)
    {
        switch (target) {
        case Target::Api:
            return m_api;
        case Target::Sfu:
            return m_sfu;
        case Target::Named:
            return m_named;
        }
        // Reached by none of the enumerators; it gives the function a return value on every path.
        // Leaving out a default case lets the compiler warn when a new Target is not handled.
        return m_api;
    }

    TestHttpsServer m_sfu;
    TestHttpsServer m_named;
};

TEST_P(ApiCatalogueTest, SendsTheOperationsWireForm)
{
    const CatalogueCase &operation = GetParam();
    // All three servers get the reply, so a misrouted call can still finish and be reported by the
    // wrong-server check below.
    for (Target target : {Target::Api, Target::Sfu, Target::Named})
        server(target).fallback(ScriptedReply::json(operation.reply));

    waitForTask(operation.call(
        Servers{ServerAddress::parse(m_sfu.address()), ServerAddress::parse(m_named.address())}));

    TestHttpsServer &expected = server(operation.target);
    for (Target target : {Target::Api, Target::Sfu, Target::Named}) {
        if (&server(target) != &expected) {
            EXPECT_TRUE(server(target).requests().isEmpty()) << "sent to the wrong server";
        }
    }
    // Fatal, because reading the last request makes sense only if there is one; it also catches an
    // operation that sends its request twice.
    ASSERT_EQ(expected.requests().size(), 1);
    const RecordedRequest request = expected.lastRequest();

    // Works on a copy, as the table is const: {T, T} becomes {"Token", "0a1b2c"}.
    QList<QPair<QString, QString>> query = operation.query;
    for (auto &pair : query) {
        if (pair.first == T)
            pair.second = storedToken;
    }
    EXPECT_EQ(request.method, operation.method);
    EXPECT_EQ(request.path, operation.path);
    // Lists compare element by element, so a missing, additional or reordered pair fails.
    EXPECT_EQ(request.query, query) << request.target.toStdString();
    EXPECT_EQ(request.body, operation.body);

    // The upload row has a body too, but as a PUT it must carry no Content-Type; a missing header
    // reads as empty here.
    const bool jsonBody = operation.method == "POST";
    EXPECT_EQ(request.headers.value("content-type"), jsonBody ? "application/json" : "")
        << "Content-Type only with a JSON body";
    // Only the Signin path ends this way; SigninSendCode does not match and expects the usual
    // agent.
    EXPECT_EQ(request.headers.value("user-agent"),
              operation.path.endsWith(u"/Signin") ? "nubo" : "Parlavo");
    // The token travels in the query alone.
    EXPECT_FALSE(request.headers.contains("authorization"));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ApiCatalogueTest, ::testing::ValuesIn(catalogue),
                         [](const ::testing::TestParamInfo<CatalogueCase> &info) {
                             // Without this generator gtest would number the rows instead of
                             // naming them.
                             return std::string(info.param.name);
                         });

} // namespace

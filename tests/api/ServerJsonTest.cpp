// What a hostile or broken server can send in JSON: trees nested deep enough
// to overflow the stack when copied, and numbers no 64-bit integer holds.
#include "ApiTestFixture.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Json.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString nested(int depth, const QString &inner = QString())
{
    return QString(depth, u'[') + inner + QString(depth, u']');
}

QString refusal(const QString &text)
{
    try {
        parseServerJson(text);
    } catch (const AppError &error) {
        return error.text();
    }
    return QString();
}

} // namespace

TEST(ServerJsonTest, NestingAndNumberRangeDecideAcceptance)
{
    const struct
    {
        const char *name;
        QString text;
        bool accepted;
    } cases[] = {
        {"64 levels", nested(64), true},
        {"65 levels", nested(65), false},
        {"objects count as levels", u"{\"a\":"_s + nested(64) + u"}"_s, false},
        {"largest qint64", uR"({"ID":9223372036854775807})"_s, true},
        {"smallest qint64", uR"({"ID":-9223372036854775808})"_s, true},
        {"2^64-1 (would read as -1)", uR"({"ID":18446744073709551615})"_s, false},
        {"2^63", uR"({"ID":9223372036854775808})"_s, false},
        {"1e19 as a float", uR"({"ID":1e19})"_s, false},
        {"a fraction elsewhere", uR"({"Ratio":1.5})"_s, true},
        {"a number in a deep member list", uR"({"MemberList":[{"MemberID":"a","X":[1e300]}]})"_s,
         false},
    };
    for (const auto &c : cases) {
        const QString error = refusal(c.text);
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.name << ": " << error.toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(error.startsWith(u"FormatException: the reply is not valid JSON"_s))
                << c.name;
        }
    }
}

TEST(ServerJsonTest, IntegerFieldsReadOnlyWholeNumbersThatFit)
{
    const Json record = Json::parse(
        R"({"ID":7,"Big":18446744073709551615,"Whole":3.0,"Half":0.5,"Text":"7","Huge":1e19})");
    EXPECT_EQ(jsonInt(record, "ID"), 7);
    EXPECT_EQ(jsonInt(record, "Whole"), 3);
    EXPECT_EQ(jsonInt(record, "Text"), 0);
    EXPECT_EQ(jsonInt(record, "Missing"), 0);
    for (const char *key : {"Big", "Half", "Huge"})
        EXPECT_THROW(jsonInt(record, key), AppError) << key;
}

// A bounded list keeps its first entries whole, whatever they hold, and
// counts the rest; the other limits still apply to what it keeps.
TEST(ServerJson, BoundedListKeepsTheFirstEntries)
{
    ServerListBound bound{2};
    const Json kept = parseServerJson(
        uR"([{"ID":1,"Tags":[1,[2]]},{"ID":2},{"ID":3,"Deep":{"x":[]}},4,[5]])"_s, bound);
    EXPECT_EQ(kept.dump(), R"([{"ID":1,"Tags":[1,[2]]},{"ID":2}])");
    EXPECT_EQ(bound.dropped, 3u);

    ServerListBound again{2};
    EXPECT_EQ(parseServerJson(u"[]"_s, again).dump(), "[]");
    EXPECT_EQ(parseServerJson(uR"({"MemberList":[1,2,3]})"_s, again).dump(),
              R"({"MemberList":[1,2,3]})"); // only a top-level array is bounded
    EXPECT_EQ(again.dropped, 0u);
    EXPECT_THROW(parseServerJson(nested(100), again), AppError);
}

class ServerJsonReplyTest : public ApiTestFixture
{
};

// A 200 KB reply of nested arrays fails as bad JSON instead of crashing the
// client, and so does a user record whose ID would read as -1.
TEST_F(ServerJsonReplyTest, HostileRepliesFailAsBadJson)
{
    m_api.reply(u"/parlavo/http/GetMeetingList"_s, ScriptedReply::json(nested(100000).toUtf8()));
    m_api.reply(u"/parlavo/http/GetUser"_s,
                ScriptedReply::json(R"({"ID":18446744073709551615,"Name":"x"})"));
    for (auto call : {+[] { return Api::getFirstMeetingPage(); }, +[] { return Api::getUser(); }}) {
        QString error;
        try {
            waitForTask(call());
        } catch (const AppError &e) {
            error = e.text();
        }
        EXPECT_TRUE(error.startsWith(u"FormatException: the reply is not valid JSON"_s))
            << error.toStdString();
    }
}

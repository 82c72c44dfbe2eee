#pragma once

#include "app/base/Json.h"
#include "testkit/ApiPath.h"
#include "testkit/PageWindow.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"
#include "testkit/WidgetTestKit.h"

// Shared by the account screens' tests: the server's records of users and
// meetings; the window, settings and dialog helpers come from the test kit.
namespace AccountFixture {

using namespace TestKit;

inline QByteArray userJson(qint64 id, const QString &name, const QString &uuid,
                           const QString &email = QStringLiteral("ada@example.com"))
{
    Json user{{"ID", id},
              {"Email", toStd(email)},
              {"Name", toStd(name)},
              {"UUID", toStd(uuid)},
              {"SFU", ""},
              {"TURN", ""}};
    return QByteArray::fromStdString(user.dump());
}

inline Json meeting(qint64 id, const QString &topic, qint64 beginAt, qint64 endAt,
                    int recurring = 0)
{
    return Json{{"ID", id},
                {"UserID", 7},
                {"MinutesUserID", 7},
                {"IsAudienceDefault", 2},
                {"Topic", toStd(topic)},
                {"Description", ""},
                {"Minutes", ""},
                {"Code", "abc"},
                {"SFU", ""},
                {"TURN", ""},
                {"BeginAt", beginAt},
                {"EndAt", endAt},
                {"Recurring", recurring}};
}

// Meetings with IDs from `firstId` downwards, one hour each.
inline QByteArray meetingPage(qint64 firstId, int count)
{
    Json page = Json::array();
    for (int i = 0; i < count; ++i) {
        const qint64 id = firstId - i;
        page.push_back(meeting(id, QStringLiteral("Meeting %1").arg(id), 1750000000 + id * 3600,
                               1750000000 + id * 3600 + 1800));
    }
    return QByteArray::fromStdString(page.dump());
}

// A server whose meeting list is one page: the first request gets it, any
// request for a further page an empty one, as the real server answers.
inline void serveOnePageOfMeetings(TestHttpsServer &server, const QByteArray &page)
{
    server.handle(path("GetMeetingList"), [page](const RecordedRequest &request) {
        return ScriptedReply::json(request.queryValue(QStringLiteral("LastMeetingID")).isEmpty()
                                       ? page
                                       : QByteArray("[]"));
    });
}

} // namespace AccountFixture

/*
 * Signs a host in through the same API calls a user's sign-in takes, then creates meetings for
 * that account. signInHost() has to complete before createMeeting().
 */
#include "BenchMeetings.h"

#include "api/ApiOperations.h"
#include "app/base/SettingsStore.h"
#include "testkit/DevServer.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace BenchMeetings {

QCoro::Task<Json> signInHost(const DevServer *server, QString email)
{
    const ServerAddress api = ServerAddress::parse(server->address());
    const QString codeToken = co_await Api::signinSendCode(api, email);
    const QString token = co_await Api::signin(api, email, server->lastCodeFor(email), codeToken);
    // Stored before the next two calls, which are handed no token.
    co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, token);
    co_await Api::updateUser(u"Host"_s);
    co_return co_await Api::getUser();
}

QCoro::Task<Json> createMeeting(QString topic)
{
    Api::NewMeeting meeting;
    meeting.isAudienceDefault = 1;
    // In seconds: the meeting runs from 60 s ago to 3540 s from now.
    meeting.beginAt = QDateTime::currentSecsSinceEpoch() - 60;
    meeting.endAt = meeting.beginAt + 3600;
    meeting.topic = std::move(topic);
    co_return co_await Api::createMeeting(QString(), meeting);
}

} // namespace BenchMeetings

/*
 * Coroutine steps that sign in, name the account and create a meeting through the Api calls, plus
 * a blocking helper that chains them for a host and guests. The token in use is shared state: the
 * calls act for whichever account was chosen last, so the order of useToken and the calls matters.
 */
#include "DevServerMeetings.h"

#include "api/ApiOperations.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"

#include <QDateTime>
#include <gst/gst.h>
#include <nice/agent.h>

// The mailed code is looked up only after the send call has finished, and it is sent back with the
// token that call returned. `server` is a plain pointer and must outlive the task.
QCoro::Task<QString> DevServerMeetings::signIn(ServerAddress api, const DevServer *server,
                                               QString email)
{
    const QString codeToken = co_await Api::signinSendCode(api, email);
    co_return co_await Api::signin(api, email, server->lastCodeFor(email), codeToken);
}

QCoro::Task<Json> DevServerMeetings::nameAndLoad(QString name)
{
    co_await Api::updateUser(name);
    co_return co_await Api::getUser();
}

QCoro::Task<Json> DevServerMeetings::createRunningMeeting(QString topic, int audienceDefault)
{
    Api::NewMeeting meeting;
    meeting.isAudienceDefault = audienceDefault;
    // Starting a minute ago makes the meeting run already; it ends 3540 s from now.
    meeting.beginAt = QDateTime::currentSecsSinceEpoch() - 60;
    meeting.endAt = meeting.beginAt + 3600;
    meeting.topic = topic;
    co_return co_await Api::createMeeting(QString(), meeting);
}

Json DevServerMeetings::runningMeetingWith(const QString &hostToken, const QStringList &guestTokens,
                                           const QString &topic, int audienceDefault)
{
    TestKit::useToken(hostToken);
    const Json meeting = waitForTask(createRunningMeeting(topic, audienceDefault));
    // An ID of 42 and a Code of "abc" give "42-abc".
    const QString code =
        QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code");
    for (const QString &guestToken : guestTokens) {
        // Must come before the call, or the attendance would be registered for the previous
        // account.
        TestKit::useToken(guestToken);
        waitForTask(Api::registerAttendance(code));
    }
    return meeting;
}

// Call this before the pipeline gets its connections: the signal reports only later additions.
void DevServerMeetings::forceRelay(GstElement *pipeline)
{
    g_signal_connect(pipeline, "element-added",
                     G_CALLBACK(+[](GstBin *, GstElement *element, gpointer) {
                         GstElementFactory *factory = gst_element_get_factory(element);
                         if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "webrtcbin") != 0)
                             return;
                         GObject *ice = nullptr;
                         // Both g_object_get calls return a new reference, hence the two unrefs
                         // below.
                         g_object_get(element, "ice-agent", &ice, nullptr);
                         NiceAgent *agent = nullptr;
                         g_object_get(ice, "agent", &agent, nullptr);
                         g_object_set(agent, "force-relay", TRUE, nullptr);
                         g_object_unref(agent);
                         g_object_unref(ice);
                     }),
                     nullptr);
}

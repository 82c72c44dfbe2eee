/*
 * Turns each server operation into an ApiRequest and hands it to one of the two shared ApiClient
 * instances; nothing here keeps state between calls. Small builders do the shaping: apiRequest
 * sets the operation and query, roomRequest adds the meeting and the SFU address, and ownedBy ties
 * a read to its screen. JSON replies are fetched as text and parsed here, with meeting pages under
 * an extra length bound, while plain text replies are passed on as they are. Errors thrown on the
 * way reach whoever awaits the task.
 */
#include "api/ApiOperations.h"

namespace Api {

namespace {

// nullopt becomes an empty string while 0 becomes "0", so a bound at the epoch itself does not
// read as absent.
QString optionalSeconds(const std::optional<qint64> &seconds)
{
    return seconds ? QString::number(*seconds) : QString();
}

// Leaves the other ApiRequest defaults in place: token sent, stored API server, no owner. Callers
// override only what differs.
ApiRequest apiRequest(const QString &operation, QueryItems query = {})
{
    ApiRequest request;
    request.operation = operation;
    request.query = std::move(query);
    return request;
}

// MeetingID leads and the operation's own keys follow, because the servers expect a fixed order:
// meeting 42 and member 7 give MeetingID=42, then MemberID=7. Setting the server keeps the request
// from going to the stored API server; the token is still sent.
ApiRequest roomRequest(const ServerAddress &sfu, const QString &operation, qint64 meetingId,
                       QueryItems more = {})
{
    ApiRequest request =
        apiRequest(operation, {{QStringLiteral("MeetingID"), QString::number(meetingId)}});
    request.query.append(more);
    request.server = sfu;
    return request;
}

// Every JSON reply goes through parseServerJson, which bounds what a
// server can make the client hold (nesting, number ranges).
QCoro::Task<Json> getJson(ApiRequest request)
{
    co_return parseServerJson(co_await ApiClient::api().getText(std::move(request)));
}

// Shared by the four host actions on a member, which differ in the operation name alone. No owner
// is set, so closing a screen does not abort them.
QCoro::Task<Json> memberAction(ServerAddress sfu, QString operation, qint64 meetingId,
                               QString memberId)
{
    return getJson(
        roomRequest(sfu, operation, meetingId, {{QStringLiteral("MemberID"), memberId}}));
}

// Takes the request by value and returns the changed copy, so it can wrap a builder call inline. A
// default RequestOwner leaves the request unowned.
ApiRequest ownedBy(ApiRequest request, const RequestOwner &owner)
{
    request.owner = owner;
    return request;
}

} // namespace

// Not a coroutine itself: it returns the client's task directly. getText takes its request by
// value, so the local one may go out of scope here.
QCoro::Task<QString> signinSendCode(ServerAddress server, QString email)
{
    ApiRequest request =
        apiRequest(QStringLiteral("SigninSendCode"), {{QStringLiteral("Email"), email}});
    request.sendsToken = false;
    request.server = server;
    return ApiClient::api().getText(request);
}

QCoro::Task<QString> signin(ServerAddress server, QString email, QString code, QString codeToken)
{
    ApiRequest request =
        apiRequest(QStringLiteral("Signin"), {{QStringLiteral("Email"), email},
                                              {QStringLiteral("Code"), code},
                                              {QStringLiteral("CodeToken"), codeToken}});
    request.sendsToken = false;
    request.server = server;
    // The sign-in endpoint tells its callers apart by this agent name.
    request.userAgent = QByteArrayLiteral("nubo");
    return ApiClient::api().getText(request);
}

QCoro::Task<Json> getUser(RequestOwner owner)
{
    return getJson(ownedBy(apiRequest(QStringLiteral("GetUser")), owner));
}

QCoro::Task<Json> updateUser(QString name)
{
    return getJson(apiRequest(QStringLiteral("UpdateUser"), {{QStringLiteral("Name"), name}}));
}

QCoro::Task<Json> updateUserUuid()
{
    return getJson(apiRequest(QStringLiteral("UpdateUserUUID")));
}

namespace {

// A page of meetings, at most meetingPageSize of them whatever the server
// sends: a page of thousands would be drawn in one go and held in memory.
QCoro::Task<Json> getMeetingPage(ApiRequest request)
{
    const QString text = co_await ApiClient::api().getText(std::move(request));
    // The bound carries the limit into the parser and the overflow count back out. A reply with 35
    // meetings leaves 30 in the page and 5 in dropped, which is logged but does not fail the call.
    ServerListBound bound{std::size_t(meetingPageSize)};
    Json page = parseServerJson(text, bound);
    if (bound.dropped > 0)
        qWarning("GetMeetingList: %zu meetings beyond a page of %d dropped", bound.dropped,
                 meetingPageSize);
    co_return page;
}

} // namespace

// Leaves the two time keys out altogether, whereas getMeetingList sends them even when they are
// empty.
QCoro::Task<Json> getFirstMeetingPage(RequestOwner owner)
{
    return getMeetingPage(ownedBy(
        apiRequest(QStringLiteral("GetMeetingList"), {{QStringLiteral("LastMeetingID"), {}}}),
        owner));
}

// With no last meeting, a lower bound of 1700000000 and no upper bound, the three values are "",
// "1700000000" and "".
QCoro::Task<Json> getMeetingList(MeetingListQuery query, RequestOwner owner)
{
    return getMeetingPage(ownedBy(
        apiRequest(
            QStringLiteral("GetMeetingList"),
            {{QStringLiteral("LastMeetingID"), query.lastMeetingId},
             {QStringLiteral("BeginAtGreaterThan"), optionalSeconds(query.beginAtGreaterThan)},
             {QStringLiteral("BeginAtLessThan"), optionalSeconds(query.beginAtLessThan)}}),
        owner));
}

// The same code goes out under both keys. registerAttendance calls this operation too, but with
// isJoin in place of UserMeetingCode.
QCoro::Task<Json> joinMeetingByCode(QString code, RequestOwner owner)
{
    return getJson(ownedBy(
        apiRequest(QStringLiteral("JoinMeeting"),
                   {{QStringLiteral("Code"), code}, {QStringLiteral("UserMeetingCode"), code}}),
        owner));
}

QCoro::Task<Json> registerAttendance(QString meetingCode)
{
    // The reply is not read: only the attendance it records matters.
    const ApiRequest request = apiRequest(
        QStringLiteral("JoinMeeting"),
        {{QStringLiteral("Code"), meetingCode}, {QStringLiteral("isJoin"), QStringLiteral("2")}});
    // Still awaited, so a refused or failed request throws to the caller. As the body is never
    // parsed, a reply that is not JSON does no harm; the caller gets a null Json.
    co_await ApiClient::api().getText(request);
    co_return Json();
}

// Same operation as getUserMeeting; the additional Code key is the whole difference between the
// two requests.
QCoro::Task<Json> getUserMeetingForJoin(QString personalCode, RequestOwner owner)
{
    return getJson(ownedBy(apiRequest(QStringLiteral("GetUserMeeting"),
                                      {{QStringLiteral("Code"), personalCode},
                                       {QStringLiteral("UserMeetingCode"), personalCode}}),
                           owner));
}

QCoro::Task<Json> getUserMeeting(QString personalCode, RequestOwner owner)
{
    return getJson(ownedBy(apiRequest(QStringLiteral("GetUserMeeting"),
                                      {{QStringLiteral("UserMeetingCode"), personalCode}}),
                           owner));
}

QCoro::Task<Json> createMeeting(QString minutesEmail, NewMeeting meeting,
                                std::optional<qint64> fromMeetingId)
{
    QueryItems query = {{QStringLiteral("MinutesEmail"), minutesEmail}};
    // The key is left out when there is no source meeting, not sent empty as the list bounds are.
    // It has to be spelled FormMeetingID on the wire.
    if (fromMeetingId)
        query.append({QStringLiteral("FormMeetingID"), QString::number(*fromMeetingId)});
    // Json is an ordered type, so the order of these assignments is the member order in the body;
    // moving a line changes what is sent.
    Json body = Json::object();
    body["IsAudienceDefault"] = meeting.isAudienceDefault;
    body["BeginAt"] = meeting.beginAt;
    body["EndAt"] = meeting.endAt;
    body["Topic"] = meeting.topic.toStdString();
    body["Description"] = meeting.description.toStdString();
    body["Recurring"] = meeting.recurring;
    const ApiRequest request = apiRequest(QStringLiteral("CreateMeeting"), query);
    const QString reply = co_await ApiClient::api().postJson(request, body);
    co_return parseServerJson(reply);
}

// Sends the record exactly as the caller built it and drops the reply text. A status other than
// 200 still throws.
QCoro::Task<> updateMeeting(Json meeting)
{
    const ApiRequest request = apiRequest(QStringLiteral("UpdateMeeting"));
    co_await ApiClient::api().postJson(request, meeting);
}

QCoro::Task<Json> getMeeting(qint64 meetingId, RequestOwner owner)
{
    return getJson(ownedBy(apiRequest(QStringLiteral("GetMeeting"),
                                      {{QStringLiteral("MeetingID"), QString::number(meetingId)}}),
                           owner));
}

QCoro::Task<QString> getFileServer(RequestOwner owner)
{
    return ApiClient::api().getText(ownedBy(apiRequest(QStringLiteral("GetFS")), owner));
}

// Goes through the upload client, whose connection set-up limit is longer. The monitor is passed
// as a bare pointer, and ownership stays with the caller.
QCoro::Task<QString> uploadFile(ServerAddress fileServer, QString name, QByteArray bytes,
                                UploadMonitor *monitor)
{
    return ApiClient::upload().putBytes(
        fileServer,
        {{QStringLiteral("Kind"), QStringLiteral("parlavo")}, {QStringLiteral("name"), name}},
        bytes, monitor);
}

QCoro::Task<QString> getTurnCredential(RequestOwner owner)
{
    return ApiClient::api().getText(
        ownedBy(apiRequest(QStringLiteral("GetTURNCredential")), owner));
}

QCoro::Task<Json> allowMember(ServerAddress sfu, qint64 meetingId, QString memberId)
{
    return memberAction(sfu, QStringLiteral("AllowMember"), meetingId, memberId);
}

QCoro::Task<Json> disallowMember(ServerAddress sfu, qint64 meetingId, QString memberId)
{
    return memberAction(sfu, QStringLiteral("DisallowMember"), meetingId, memberId);
}

QCoro::Task<Json> assignCoHost(ServerAddress sfu, qint64 meetingId, QString memberId)
{
    return memberAction(sfu, QStringLiteral("AssignCoHost"), meetingId, memberId);
}

QCoro::Task<Json> revokeCoHost(ServerAddress sfu, qint64 meetingId, QString memberId)
{
    return memberAction(sfu, QStringLiteral("RevokeCoHost"), meetingId, memberId);
}

QCoro::Task<QString> raiseHand(ServerAddress sfu, qint64 meetingId)
{
    return ApiClient::api().getText(roomRequest(sfu, QStringLiteral("RaiseHand"), meetingId));
}

// Builds the same query as memberAction but does not parse the reply, so the body may be empty or
// hold something other than JSON.
QCoro::Task<> syncScreen(ServerAddress sfu, qint64 meetingId, QString memberId)
{
    const ApiRequest request = roomRequest(sfu, QStringLiteral("SyncScreen"), meetingId,
                                           {{QStringLiteral("MemberID"), memberId}});
    co_await ApiClient::api().getText(request);
}

// The flag travels as the word "true" or "false" in the query, not as 1 or 0.
QCoro::Task<Json> updateVideoDisabled(ServerAddress sfu, qint64 meetingId, bool videoDisabled)
{
    return getJson(
        roomRequest(sfu, QStringLiteral("UpdateVideoDisabled"), meetingId,
                    {{QStringLiteral("VideoDisabled"),
                      videoDisabled ? QStringLiteral("true") : QStringLiteral("false")}}));
}

} // namespace Api

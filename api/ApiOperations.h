#pragma once

#include "api/ApiClient.h"
#include "api/UploadMonitor.h"

#include <QCoro/QCoroTask>
#include <optional>

// One function per operation of the API server, the SFU's HTTP side and the
// file server, with the query keys in the order the servers expect. Screens
// call these; nothing else builds a URL or a request body.
//
// A read takes the screen it is for as its owner and is aborted when that
// screen goes: nobody reads its answer. A change (sign-in, create, save,
// the in-room actions) runs to its end even when the user leaves the
// screen, so that what they asked for is not cut off halfway; an upload is
// bound to its monitor.
namespace Api {

// Sign-in (sent to the server typed on the sign-in page).
QCoro::Task<QString> signinSendCode(ServerAddress server, QString email);
QCoro::Task<QString> signin(ServerAddress server, QString email, QString code, QString codeToken);

// Account.
QCoro::Task<Json> getUser(RequestOwner owner = {});
QCoro::Task<Json> updateUser(QString name);
QCoro::Task<Json> updateUserUuid();

// Meetings. An absent bound is sent as "".
struct MeetingListQuery
{
    QString lastMeetingId;                    // "" for the first page
    std::optional<qint64> beginAtGreaterThan; // epoch seconds of local midnight
    std::optional<qint64> beginAtLessThan;
};
// How many meetings a GetMeetingList page holds. A page that comes back
// shorter is the last one; entries beyond it are dropped (the next page,
// which starts after the last one kept, brings them again).
inline constexpr int meetingPageSize = 30;
// The first page after start-up: Token and LastMeetingID only.
QCoro::Task<Json> getFirstMeetingPage(RequestOwner owner = {});
// Every later page and refresh: all four keys.
QCoro::Task<Json> getMeetingList(MeetingListQuery query, RequestOwner owner = {});
// Code, UserMeetingCode
QCoro::Task<Json> joinMeetingByCode(QString code, RequestOwner owner = {});
// Code, isJoin=2
QCoro::Task<Json> registerAttendance(QString meetingCode);
// Code, UserMeetingCode
QCoro::Task<Json> getUserMeetingForJoin(QString personalCode, RequestOwner owner = {});
// UserMeetingCode
QCoro::Task<Json> getUserMeeting(QString personalCode, RequestOwner owner = {});
// Body members in this order: IsAudienceDefault, BeginAt, EndAt, Topic,
// Description, Recurring.
struct NewMeeting
{
    qint64 isAudienceDefault = 1;
    qint64 beginAt = 0;
    qint64 endAt = 0;
    QString topic;
    QString description;
    qint64 recurring = 0;
};
QCoro::Task<Json> createMeeting(QString minutesEmail, NewMeeting meeting,
                                std::optional<qint64> fromMeetingId = std::nullopt);
QCoro::Task<> updateMeeting(Json meeting);
QCoro::Task<Json> getMeeting(qint64 meetingId, RequestOwner owner = {});
QCoro::Task<QString> getFileServer(RequestOwner owner = {});
// The reply body is the public URL of the stored file. The monitor
// (optional) hears the progress and can cancel the upload.
QCoro::Task<QString> uploadFile(ServerAddress fileServer, QString name, QByteArray bytes,
                                UploadMonitor *monitor = nullptr);
QCoro::Task<QString> getTurnCredential(RequestOwner owner = {});

// In-room operations, sent to the room's SFU host.
QCoro::Task<Json> allowMember(ServerAddress sfu, qint64 meetingId, QString memberId);
QCoro::Task<Json> disallowMember(ServerAddress sfu, qint64 meetingId, QString memberId);
QCoro::Task<Json> assignCoHost(ServerAddress sfu, qint64 meetingId, QString memberId);
QCoro::Task<Json> revokeCoHost(ServerAddress sfu, qint64 meetingId, QString memberId);
QCoro::Task<QString> raiseHand(ServerAddress sfu, qint64 meetingId);
QCoro::Task<> syncScreen(ServerAddress sfu, qint64 meetingId, QString memberId);
QCoro::Task<Json> updateVideoDisabled(ServerAddress sfu, qint64 meetingId, bool videoDisabled);

} // namespace Api

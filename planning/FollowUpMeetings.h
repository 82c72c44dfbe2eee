#pragma once

#include "app/base/Json.h"

#include <QCoro/QCoroTask>

// Meetings made from an existing one (CreateMeeting with FormMeetingID, so
// the server copies who attended). `detail` is a GetMeeting reply whose
// Meeting holds the page's local edits.
namespace FollowUpMeetings {

// A one-off copy at new times; completes with the new MeetingRecord.
QCoro::Task<Json> createDuplicate(Json detail, qint64 beginAt, qint64 endAt);
// The series' next meeting. True when it was created now, false when the
// server already holds it (its answer "created"); other failures throw.
QCoro::Task<bool> createNextOccurrence(Json detail);

} // namespace FollowUpMeetings

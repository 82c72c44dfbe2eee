/*
 * Creates a new meeting from the detail JSON of an existing one, either at given times or at the
 * next recurrence. Both paths copy the shared fields, set the times and pass the source meeting's
 * ID along with the request.
 */
#include "planning/FollowUpMeetings.h"

#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "planning/NextOccurrence.h"

namespace FollowUpMeetings {

namespace {

// Leaves beginAt and endAt for the caller to fill in.
Api::NewMeeting copyOf(const Json &meeting)
{
    Api::NewMeeting copy;
    copy.isAudienceDefault = jsonInt(meeting, "IsAudienceDefault");
    copy.topic = jsonString(meeting, "Topic");
    copy.description = jsonString(meeting, "Description");
    copy.recurring = jsonInt(meeting, "Recurring");
    return copy;
}

// A detail without MinutesUser gives an empty recorder; the test comes first because [] on a const
// object cannot add a missing key.
QString recorderEmail(const Json &detail)
{
    return detail.contains("MinutesUser") ? jsonString(detail["MinutesUser"], "Email") : QString();
}

} // namespace

QCoro::Task<Json> createDuplicate(Json detail, qint64 beginAt, qint64 endAt)
{
    const Json meeting = detail.value("Meeting", Json::object());
    Api::NewMeeting copy = copyOf(meeting);
    copy.beginAt = beginAt;
    copy.endAt = endAt;
    // Overrides the copied value, so a duplicate does not inherit the source's recurrence.
    copy.recurring = 0;
    const std::optional<qint64> from = jsonInt(meeting, "ID");
    co_return co_await Api::createMeeting(recorderEmail(detail), copy, from);
}

// Gives true when this call created the meeting and false when it existed already; other errors
// reach the caller.
QCoro::Task<bool> createNextOccurrence(Json detail)
{
    const Json meeting = detail.value("Meeting", Json::object());
    Api::NewMeeting next = copyOf(meeting);
    const MeetingTimes times = NextOccurrence::after(
        int(next.recurring), jsonInt(meeting, "BeginAt"), jsonInt(meeting, "EndAt"));
    next.beginAt = times.beginAt;
    next.endAt = times.endAt;
    const std::optional<qint64> from = jsonInt(meeting, "ID");
    try {
        co_await Api::createMeeting(recorderEmail(detail), next, from);
    } catch (const AppError &error) {
        // A repeated leave of the same meeting: its next one exists already.
        if (error.text().trimmed() == u"created")
            co_return false;
        throw;
    }
    co_return true;
}

} // namespace FollowUpMeetings

#pragma once

#include <QtGlobal>

// When the next meeting of a recurring series starts and ends.
struct MeetingTimes
{
    qint64 beginAt = 0;
    qint64 endAt = 0;
};

namespace NextOccurrence {

// Daily and weekly series step by fixed seconds (a daylight-saving change
// moves their local clock time); a monthly series keeps the local clock
// time and day of month, a day the next month lacks carrying into the month
// after. `recurring`: 1 daily, 2 weekly, 3 monthly.
MeetingTimes after(int recurring, qint64 beginAt, qint64 endAt);

} // namespace NextOccurrence

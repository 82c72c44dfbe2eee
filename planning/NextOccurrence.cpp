#include "planning/NextOccurrence.h"

#include "app/base/TimeDisplay.h"

#include <QDateTime>

namespace NextOccurrence {

MeetingTimes after(int recurring, qint64 beginAt, qint64 endAt)
{
    constexpr qint64 day = 86400;
    switch (recurring) {
    case 1:
        return {beginAt + day, endAt + day};
    case 2:
        return {beginAt + 7 * day, endAt + 7 * day};
    default:
        break;
    }
    const QDateTime start = TimeDisplay::toLocal(beginAt);
    const QDate date = start.date();
    const int year = date.month() == 12 ? date.year() + 1 : date.year();
    const int month = date.month() == 12 ? 1 : date.month() + 1;
    // Calendar arithmetic as "31 February" means it: 3 March (2 in a leap year).
    const QDate next = QDate(year, month, 1).addDays(date.day() - 1);
    const QTime clock(start.time().hour(), start.time().minute(), start.time().second());
    const qint64 nextBegin = TimeDisplay::toEpochSeconds(QDateTime(next, clock, Qt::LocalTime));
    return {nextBegin, nextBegin + (endAt - beginAt)};
}

} // namespace NextOccurrence

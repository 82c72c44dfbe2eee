#include "planning/MeetingTimeWindows.h"

namespace MeetingTimeWindows {

DateWindow startWindow(const QDateTime &now)
{
    const QDateTime from = now.time().hour() > 12 ? now.addSecs(24 * 3600) : now;
    return {from.date(), from.date().addDays(30)};
}

DateWindow endWindow(const QDateTime &beginAt)
{
    return {beginAt.date(), beginAt.addSecs(12 * 3600).date()};
}

QDateTime combine(QDate day, QTime time)
{
    return QDateTime(day, QTime(time.hour(), time.minute()), Qt::LocalTime);
}

} // namespace MeetingTimeWindows

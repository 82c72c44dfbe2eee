#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Which days the meeting time pickers offer.
struct DateWindow
{
    QDate first;
    QDate last;
};

namespace MeetingTimeWindows {

// From 13:00 on, today is too late to gather confirmations: the window
// starts tomorrow. It spans 30 days after its first day.
DateWindow startWindow(const QDateTime &now);
// The day of the start, and the next day only when the start is after noon
// (a meeting lasts at most into the following morning).
DateWindow endWindow(const QDateTime &beginAt);
// The picked day at the picked hour and minute; seconds are zero.
QDateTime combine(QDate day, QTime time);

} // namespace MeetingTimeWindows

#pragma once

#include <QDateTime>
#include <QString>

// Epoch seconds on the wire, local date-times on screen, in fixed numeric forms.
namespace TimeDisplay {

// Throws AppError (naming "millisecondsSinceEpoch") outside the platform's date range.
QDateTime toLocal(qint64 epochSeconds);
qint64 toEpochSeconds(const QDateTime &local);
qint64 nowEpochSeconds();

// 2025-06-21 09:05:00
QString meetingTimeText(qint64 epochSeconds);
QString meetingTimeText(const QDateTime &local);
// 2025-06-21
QString dateOnlyText(const QDateTime &local);
// Chat times: time only today, weekday within six days, month-day this year, else full.
QString relativeTimeText(qint64 epochSeconds, bool chinese);
QString relativeTimeText(qint64 epochSeconds, bool chinese, const QDateTime &now);

} // namespace TimeDisplay

#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <optional>

class QWidget;

// The two-dialog pick of a meeting time: a day within the window, then an
// hour and minute starting at the current time of day. Nothing when either
// dialog is cancelled (or its window goes away).
namespace MeetingTimePicker {

QCoro::Task<std::optional<QDateTime>> pickStart(QWidget *parent, bool chinese);
// Days from the start's day to the day twelve hours after the start.
QCoro::Task<std::optional<QDateTime>> pickEnd(QWidget *parent, bool chinese, QDateTime beginAt);

} // namespace MeetingTimePicker

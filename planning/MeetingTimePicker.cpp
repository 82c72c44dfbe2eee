#include "planning/MeetingTimePicker.h"

#include "app/widgets/DatePickerDialog.h"
#include "app/widgets/DialogRun.h"
#include "planning/MeetingTimeWindows.h"
#include "planning/PlanningClock.h"
#include "planning/TimePickerDialog.h"

#include <QPointer>

namespace MeetingTimePicker {

namespace {

QCoro::Task<std::optional<QDateTime>> pick(QPointer<QWidget> parent, bool chinese,
                                           DateWindow window)
{
    QPointer<DatePickerDialog> dates =
        new DatePickerDialog(chinese, window.first, window.first, window.last, parent->window());
    const int datesOutcome = co_await runDialog(dates.data());
    if (!dates)
        co_return std::nullopt;
    const QDate day = dates->selectedDate();
    dates->deleteLater();
    if (datesOutcome != QDialog::Accepted || !parent)
        co_return std::nullopt;

    QPointer<TimePickerDialog> times =
        new TimePickerDialog(chinese, PlanningClock::now().time(), parent->window());
    const int timesOutcome = co_await runDialog(times.data());
    if (!times)
        co_return std::nullopt;
    const QTime time = times->selectedTime();
    times->deleteLater();
    if (timesOutcome != QDialog::Accepted || !parent)
        co_return std::nullopt;
    co_return MeetingTimeWindows::combine(day, time);
}

} // namespace

QCoro::Task<std::optional<QDateTime>> pickStart(QWidget *parent, bool chinese)
{
    return pick(parent, chinese, MeetingTimeWindows::startWindow(PlanningClock::now()));
}

QCoro::Task<std::optional<QDateTime>> pickEnd(QWidget *parent, bool chinese, QDateTime beginAt)
{
    return pick(parent, chinese, MeetingTimeWindows::endWindow(beginAt));
}

} // namespace MeetingTimePicker

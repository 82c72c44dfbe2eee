#pragma once

#include <QDate>
#include <QDialog>
#include <optional>

class QCalendarWidget;

// Picks one date, by default from the last 365 days up to today. Cancel
// means "no date".
class DatePickerDialog : public QDialog
{
    Q_OBJECT
public:
    DatePickerDialog(bool chinese, std::optional<QDate> initial, QWidget *parent = nullptr);
    // Only the dates from `first` to `last` can be picked.
    DatePickerDialog(bool chinese, std::optional<QDate> initial, QDate first, QDate last,
                     QWidget *parent = nullptr);

    QDate selectedDate() const;

private:
    QCalendarWidget *m_calendar;
};

#pragma once

#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;

// Picks one date from the last 365 days up to today. Cancel means "no date".
class DatePickerDialog : public QDialog
{
    Q_OBJECT
public:
    DatePickerDialog(bool chinese, std::optional<QDate> initial, QWidget *parent = nullptr);

    QDate selectedDate() const;

private:
    QCalendarWidget *m_calendar;
};

#pragma once

#include <QDialog>
#include <QTime>

class QTimeEdit;

// Picks an hour and a minute. Cancel means "no time".
class TimePickerDialog : public QDialog
{
    Q_OBJECT
public:
    TimePickerDialog(bool chinese, QTime initial, QWidget *parent = nullptr);

    QTime selectedTime() const;

private:
    QTimeEdit *m_time;
};

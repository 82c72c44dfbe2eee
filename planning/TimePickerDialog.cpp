#include "planning/TimePickerDialog.h"

#include "app/base/Locale.h"
#include "app/widgets/DialogButtonRow.h"

#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

TimePickerDialog::TimePickerDialog(bool chinese, QTime initial, QWidget *parent)
    : QDialog(parent), m_time(new QTimeEdit(this))
{
    setObjectName(QStringLiteral("timePickerDialog"));
    setModal(true);
    const QString heading =
        pickText(chinese, QStringLiteral("Select time"), QStringLiteral("选择时间"));
    auto *title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    m_time->setObjectName(QStringLiteral("timeEdit"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setTime(QTime(initial.hour(), initial.minute()));
    m_time->setAccessibleName(heading);
    m_time->setMinimumWidth(160);

    auto *buttons = new DialogButtonRow(this, chinese);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(title);
    layout->addWidget(m_time);
    layout->addLayout(buttons);
    m_time->setFocus();
}

QTime TimePickerDialog::selectedTime() const
{
    return m_time->time();
}

#include "planning/TimePickerDialog.h"

#include "app/Locale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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

    auto *cancel =
        new QPushButton(pickText(chinese, QStringLiteral("Cancel"), QStringLiteral("取消")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("textButton", true);
    auto *ok =
        new QPushButton(pickText(chinese, QStringLiteral("OK"), QStringLiteral("确定")), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setProperty("filled", true);
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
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

#include "app/widgets/DatePickerDialog.h"

#include "app/base/Locale.h"
#include "app/widgets/DialogButtonRow.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QVBoxLayout>

DatePickerDialog::DatePickerDialog(bool chinese, std::optional<QDate> initial, QWidget *parent)
    : DatePickerDialog(chinese, initial, QDate::currentDate().addDays(-365), QDate::currentDate(),
                       parent)
{
}

DatePickerDialog::DatePickerDialog(bool chinese, std::optional<QDate> initial, QDate first,
                                   QDate last, QWidget *parent)
    : QDialog(parent), m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("datePickerDialog"));
    setModal(true);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setDateRange(first, last);
    // Outside the range the calendar clamps the selection to its nearest end.
    m_calendar->setSelectedDate(initial.value_or(QDate::currentDate()));
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (chinese)
        m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The calendar and its day grid take the focus and are announced by what
    // they pick, as the chips say it.
    const QString name =
        pickText(chinese, QStringLiteral("Start date"), QStringLiteral("开始时间"));
    m_calendar->setAccessibleName(name);
    if (auto *days =
            m_calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview")))
        days->setAccessibleName(name);

    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);

    auto *buttons = new DialogButtonRow(this, chinese);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addLayout(buttons);
}

QDate DatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

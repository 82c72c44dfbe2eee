#include "app/widgets/DatePickerDialog.h"

#include "app/base/Locale.h"
#include "app/widgets/DialogButtonRow.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QToolButton>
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
    // Qt draws weekends in pure red, 4:1 on white: a deeper red on a light
    // theme, a lighter one on a dark theme, both above 4.5:1.
    const bool dark = m_calendar->palette().color(QPalette::Base).lightness() < 128;
    QTextCharFormat weekend = m_calendar->weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(dark ? QColor(0xEF, 0x9A, 0x9A) : QColor(0xC6, 0x28, 0x28));
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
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

    // The header's month and year menus are mouse-only in Qt: Tab reaches
    // them too. The arrows draw no focus; Page Up and Page Down in the days
    // do what they do, as their description says.
    auto *days =
        m_calendar->findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview"));
    const struct
    {
        const char *name;
        QString label;
        QString keys;
    } header[] = {
        {"qt_calendar_prevmonth",
         pickText(chinese, QStringLiteral("Previous month"), QStringLiteral("上个月")),
         QStringLiteral("Page Up")},
        {"qt_calendar_monthbutton", QString(), QString()},
        {"qt_calendar_yearbutton", QString(), QString()},
        {"qt_calendar_nextmonth",
         pickText(chinese, QStringLiteral("Next month"), QStringLiteral("下个月")),
         QStringLiteral("Page Down")},
    };
    QWidget *previous = nullptr;
    for (const auto &control : header) {
        auto *button = m_calendar->findChild<QToolButton *>(QLatin1String(control.name));
        if (!button)
            continue;
        if (!control.label.isEmpty()) {
            button->setAccessibleName(control.label);
            button->setToolTip(control.label);
        }
        if (!control.keys.isEmpty()) {
            button->setProperty("keyboardAlternative", control.keys);
            button->setAccessibleDescription(
                pickText(chinese, QStringLiteral("Shortcut: "), QStringLiteral("快捷键：")) +
                control.keys);
            continue;
        }
        button->setFocusPolicy(Qt::TabFocus);
        if (previous)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
    if (days) {
        // Not a proxy of the calendar: that made Tab skip the header.
        m_calendar->setFocusProxy(nullptr);
        m_calendar->setFocusPolicy(Qt::NoFocus);
        if (previous)
            QWidget::setTabOrder(previous, days);
        days->setFocus();
    }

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

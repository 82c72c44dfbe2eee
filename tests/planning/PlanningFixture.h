#pragma once

#include "app/base/Json.h"
#include "planning/PlanningClock.h"
#include "testkit/ApiPath.h"
#include "testkit/PageWindow.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"
#include "testkit/WidgetTestKit.h"

#include <QCalendarWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

// Shared by the planning screens' tests: the clock, the pickers, the
// markdown editor and the server's records.
namespace PlanningFixture {

using namespace TestKit;

inline void setNow(const QDateTime &now)
{
    PlanningClock::setForTesting([now] { return now; });
}

inline QDateTime local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// The days the date picker that `button` opens offers; the picker is cancelled.
inline std::pair<QDate, QDate> offeredDays(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return openDialog(u"datePickerDialog"_qs) != nullptr; }))
        return {};
    QDialog *dialog = openDialog(u"datePickerDialog"_qs);
    auto *calendar = child<QCalendarWidget>(dialog, "calendar");
    const std::pair<QDate, QDate> days{calendar->minimumDate(), calendar->maximumDate()};
    QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    (void)QTest::qWaitFor([] { return openDialog(u"datePickerDialog"_qs) == nullptr; });
    return days;
}

// Picks a day and a time through the two dialogs that `button` opens.
inline bool pickTime(QAbstractButton *button, QDate day, QTime time)
{
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return openDialog(u"datePickerDialog"_qs) != nullptr; }))
        return false;
    QDialog *dates = openDialog(u"datePickerDialog"_qs);
    child<QCalendarWidget>(dates, "calendar")->setSelectedDate(day);
    QTest::mouseClick(child<QPushButton>(dates, "okButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return openDialog(u"timePickerDialog"_qs) != nullptr; }))
        return false;
    QDialog *times = openDialog(u"timePickerDialog"_qs);
    child<QTimeEdit>(times, "timeEdit")->setTime(time);
    QTest::mouseClick(child<QPushButton>(times, "okButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([] { return openDialog(u"timePickerDialog"_qs) == nullptr; }))
        return false;
    // The opener takes the time on its next turn of the event loop.
    QTest::qWait(50);
    return true;
}

// Opens the markdown editor with `button`, replaces its text and saves the draft.
inline bool editMarkdown(PageWindow *window, QAbstractButton *button, const QString &text)
{
    Page *opener = window->top();
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window->top() != opener; })) {
        qWarning("the editor did not open");
        return false;
    }
    Page *editor = window->top();
    child<QPlainTextEdit>(editor, "markdownEditor")->setPlainText(text);
    QTest::mouseClick(child<QAbstractButton>(editor, "saveDraftButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window->top() == opener; }))
        return false;
    // The opener takes the text on its next turn of the event loop.
    QTest::qWait(50);
    return true;
}

inline Json user(qint64 id, const QString &name, const QString &email)
{
    return Json{{"ID", id}, {"Email", toStd(email)}, {"Name", toStd(name)}, {"UUID", "u-1"}};
}

inline QByteArray dump(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

} // namespace PlanningFixture

/*
 * Checks how the start and end of a following meeting are computed from a repeat code and the
 * current times. Each row gives a local start and the expected next one; the test converts them to
 * seconds, calls the function and converts the result back. The time zone has to be set before the
 * first conversion.
 */
#include "planning/NextOccurrence.h"

#include <QDateTime>
#include <QTest>

// The next meeting of a series, in a zone with daylight saving time.
class NextOccurrenceTest : public QObject
{
    Q_OBJECT

    static QDateTime berlin(int year, int month, int day, int hour, int minute)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Summer time starts on 28 March 2027 at 02:00.
        qputenv("TZ", "Europe/Berlin");
        // Shows that the zone is in effect: 10:00 in winter time is 09:00 UTC. In another zone the
        // rows below would mean other instants.
        QCOMPARE(berlin(2027, 3, 27, 10, 0).toSecsSinceEpoch(), 1806138000);
    }

    void after_data()
    {
        QTest::addColumn<int>("recurring");
        QTest::addColumn<QDateTime>("begin");
        QTest::addColumn<QDateTime>("expected");
        // Fixed seconds: the local clock time moves with the change.
        QTest::newRow("daily across DST")
            << 1 << berlin(2027, 3, 27, 10, 0) << berlin(2027, 3, 28, 11, 0);
        QTest::newRow("weekly across DST")
            << 2 << berlin(2027, 3, 24, 10, 0) << berlin(2027, 3, 31, 11, 0);
        QTest::newRow("daily at year end")
            << 1 << berlin(2026, 12, 31, 23, 30) << berlin(2027, 1, 1, 23, 30);
        // The calendar: the local clock time stays.
        QTest::newRow("monthly across DST")
            << 3 << berlin(2027, 3, 15, 10, 0) << berlin(2027, 4, 15, 10, 0);
        QTest::newRow("monthly 15 December")
            << 3 << berlin(2026, 12, 15, 10, 0) << berlin(2027, 1, 15, 10, 0);
        // 31 February does not exist; February 2027 has 28 days, so the 3 days left over lead to 3
        // March. With 29 days in 2028 it is 2 March.
        QTest::newRow("monthly 31 January carries")
            << 3 << berlin(2027, 1, 31, 9, 30) << berlin(2027, 3, 3, 9, 30);
        QTest::newRow("monthly 31 January, leap year")
            << 3 << berlin(2028, 1, 31, 9, 30) << berlin(2028, 3, 2, 9, 30);
    }

    void after()
    {
        QFETCH(int, recurring);
        QFETCH(QDateTime, begin);
        QFETCH(QDateTime, expected);
        const qint64 duration = 5400;
        const MeetingTimes next = NextOccurrence::after(recurring, begin.toSecsSinceEpoch(),
                                                        begin.toSecsSinceEpoch() + duration);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(next.beginAt, Qt::LocalTime), expected);
        // The length must survive in every row, also where the clocks change between the two
        // meetings.
        QCOMPARE(next.endAt - next.beginAt, duration);
    }
};

QTEST_GUILESS_MAIN(NextOccurrenceTest)
#include "NextOccurrenceTest.moc"

/*
 * Checks how points in time are turned into text for the user. The results depend on the process's
 * time zone, so a test that needs one first creates a TimeZoneScope and builds its times with
 * local() while that scope lives. The relative forms also take the current time as an argument,
 * which keeps their expected texts fixed.
 */
#include "app/base/TimeDisplay.h"

#include "app/base/AppError.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Runs the body with the process's local time zone set to tz.
class TimeZoneScope
{
public:
    explicit TimeZoneScope(const char *tz)
    {
        const char *old = std::getenv("TZ");
        // Copied, because the pointer from getenv() may not survive the setenv() below.
        m_old = old ? old : "";
        // Tells an unset TZ from an empty one, so that the destructor restores the right state.
        m_hadOld = old != nullptr;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

} // namespace

TEST(TimeDisplay, MeetingTimeTextInTwoZones)
{
    {
        TimeZoneScope zone("Asia/Shanghai");
        EXPECT_EQ(TimeDisplay::meetingTimeText(0), QStringLiteral("1970-01-01 08:00:00"));
        // The instant is 01:05 UTC on 21 June: eight hours ahead it is 09:05, and in New York,
        // four hours behind in summer, it is still 20 June.
        EXPECT_EQ(TimeDisplay::meetingTimeText(1750467900), QStringLiteral("2025-06-21 09:05:00"));
    }
    {
        TimeZoneScope zone("America/New_York");
        EXPECT_EQ(TimeDisplay::meetingTimeText(0), QStringLiteral("1969-12-31 19:00:00"));
        EXPECT_EQ(TimeDisplay::meetingTimeText(1750467900), QStringLiteral("2025-06-20 21:05:00"));
    }
}

TEST(TimeDisplay, FractionsAreDropped)
{
    TimeZoneScope zone("Asia/Shanghai");
    const QDateTime withFraction = local(2025, 6, 21, 9, 5, 7, 654);
    // Cut, not rounded: 7.654 seconds reads 07, not 08.
    EXPECT_EQ(TimeDisplay::meetingTimeText(withFraction), QStringLiteral("2025-06-21 09:05:07"));
    EXPECT_EQ(TimeDisplay::dateOnlyText(withFraction), QStringLiteral("2025-06-21"));
    EXPECT_EQ(TimeDisplay::toEpochSeconds(withFraction),
              TimeDisplay::toEpochSeconds(local(2025, 6, 21, 9, 5, 7)));
}

TEST(TimeDisplay, ConversionOutsideTheDateRangeNamesTheArgument)
{
    EXPECT_NO_THROW(TimeDisplay::toLocal(8'640'000'000'000));
    try {
        TimeDisplay::toLocal(8'640'000'000'001);
        FAIL() << "expected a range error";
    } catch (const AppError &error) {
        EXPECT_TRUE(error.text().contains(QLatin1String("millisecondsSinceEpoch")));
    }
    EXPECT_THROW(TimeDisplay::toLocal(-8'640'000'000'001), AppError);
}

struct RelativeCase
{
    const char *name;
    QDateTime time;
    const char *english;
    const char *chinese;
};

TEST(TimeDisplay, RelativeTimeForms)
{
    TimeZoneScope zone("Asia/Shanghai");
    // "now" is a Wednesday afternoon.
    const QDateTime now = local(2025, 6, 18, 15, 0, 0);
    const QDateTime midnight = local(2025, 6, 18, 0, 0, 0);
    // The form depends on how far back the time lies. After today's midnight it is the time alone;
    // from midnight back to less than six days before it, the weekday is added; earlier, month and
    // day; and from the start of the year back, the full date. The limits belong to the older
    // form: 13 June 09:05:07 still reads Fri, but 12 June 00:00:00, exactly six days before
    // midnight of the 18th, reads 06-12.
    const RelativeCase cases[] = {
        {"ten seconds after midnight", midnight.addSecs(10), "00:00:10", "00:00:10"},
        {"exactly midnight is not after it: its own weekday", midnight, "Wed 00:00:00",
         "周三 00:00:00"},
        {"ten seconds before midnight", midnight.addSecs(-10), "Tue 23:59:50", "周二 23:59:50"},
        {"five days ago", local(2025, 6, 13, 9, 5, 7), "Fri 09:05:07", "周五 09:05:07"},
        {"exactly six days before midnight", midnight.addDays(-6), "06-12 00:00:00",
         "06-12 00:00:00"},
        {"earlier this year", local(2025, 3, 14, 18, 30, 0), "03-14 18:30:00", "03-14 18:30:00"},
        {"new year's midnight", local(2025, 1, 1, 0, 0, 0), "2025-01-01 00:00:00",
         "2025-01-01 00:00:00"},
        {"last year", local(2024, 12, 31, 23, 0, 0), "2024-12-31 23:00:00", "2024-12-31 23:00:00"},
    };
    for (const auto &c : cases) {
        const qint64 seconds = TimeDisplay::toEpochSeconds(c.time);
        EXPECT_EQ(TimeDisplay::relativeTimeText(seconds, false, now), QString::fromUtf8(c.english))
            << c.name;
        EXPECT_EQ(TimeDisplay::relativeTimeText(seconds, true, now), QString::fromUtf8(c.chinese))
            << c.name;
    }
}

TEST(TimeDisplay, SundayIsTheLastWeekday)
{
    TimeZoneScope zone("UTC");
    const QDateTime now = local(2025, 6, 18, 15, 0, 0);
    const qint64 sunday = TimeDisplay::toEpochSeconds(local(2025, 6, 15, 12, 0, 0));
    // QDate numbers Sunday 7, not 0, so this is the end of the range, where a name lookup that is
    // one off would show.
    EXPECT_EQ(TimeDisplay::relativeTimeText(sunday, false, now), QStringLiteral("Sun 12:00:00"));
    EXPECT_EQ(TimeDisplay::relativeTimeText(sunday, true, now), QStringLiteral("周日 12:00:00"));
}

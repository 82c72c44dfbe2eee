/*
 * Converts between epoch seconds and local date-times and formats them as text. The overloads
 * taking epoch seconds go through toLocal(), so they throw on the same out-of-range input.
 * relativeTimeText() drops the parts of a date that its distance from now makes redundant.
 */
#include "app/base/TimeDisplay.h"

#include "app/base/AppError.h"

namespace {

constexpr qint64 maxMilliseconds = 8'640'000'000'000'000;

QString clockText(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QString weekdayName(int dayOfWeek, bool chinese)
{
    static const char *english[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char16_t *chineseNames[] = {u"周一", u"周二", u"周三", u"周四",
                                             u"周五", u"周六", u"周日"};
    const int index = dayOfWeek - 1; // Qt: Monday is 1
    return chinese ? QString::fromUtf16(chineseNames[index]) : QString::fromLatin1(english[index]);
}

} // namespace

namespace TimeDisplay {

QDateTime toLocal(qint64 epochSeconds)
{
    // Checked in seconds, before the multiplication below, so a huge value cannot overflow qint64.
    const bool inRange =
        epochSeconds >= -maxMilliseconds / 1000 && epochSeconds <= maxMilliseconds / 1000;
    if (!inRange) {
        // The value in milliseconds is spelled by appending "000", since multiplying an
        // out-of-range number could overflow.
        throw AppError(
            u"RangeError (millisecondsSinceEpoch): Invalid value: Not in inclusive range "
            u"-8640000000000000..8640000000000000: " %
            QString::number(epochSeconds) % u"000");
    }
    return QDateTime::fromMSecsSinceEpoch(epochSeconds * 1000, Qt::LocalTime);
}

qint64 toEpochSeconds(const QDateTime &local)
{
    // Whole seconds: fractions are dropped (towards minus infinity).
    const qint64 ms = local.toMSecsSinceEpoch();
    // Plain division would round towards zero. Here -1 ms gives -1 and -1001 ms gives -(2000 /
    // 1000) = -2, while -1000 ms stays -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

qint64 nowEpochSeconds()
{
    return toEpochSeconds(QDateTime::currentDateTime());
}

QString meetingTimeText(qint64 epochSeconds)
{
    return meetingTimeText(toLocal(epochSeconds));
}

QString meetingTimeText(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString dateOnlyText(const QDateTime &local)
{
    return local.toString(QStringLiteral("yyyy-MM-dd"));
}

QString relativeTimeText(qint64 epochSeconds, bool chinese)
{
    return relativeTimeText(epochSeconds, chinese, QDateTime::currentDateTime());
}

QString relativeTimeText(qint64 epochSeconds, bool chinese, const QDateTime &now)
{
    const QDateTime t = toLocal(epochSeconds);
    const QDateTime midnight(now.date(), QTime(0, 0));
    // Later days land here too and show only a clock time. Exactly midnight today fails the strict
    // test and gets its weekday.
    if (t > midnight)
        return clockText(t);
    // On a Saturday this reaches back to just after midnight on Sunday, so last Saturday is never
    // mistaken for today.
    if (t > midnight.addDays(-6))
        return weekdayName(t.date().dayOfWeek(), chinese) % u' ' % clockText(t);
    const QDateTime newYear(QDate(now.date().year(), 1, 1), QTime(0, 0));
    if (t > newYear)
        return t.toString(QStringLiteral("MM-dd HH:mm:ss"));
    return meetingTimeText(t);
}

} // namespace TimeDisplay

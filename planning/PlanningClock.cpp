#include "planning/PlanningClock.h"

#include "app/base/TimeDisplay.h"

namespace {

std::function<QDateTime()> &testNow()
{
    static std::function<QDateTime()> now;
    return now;
}

} // namespace

QDateTime PlanningClock::now()
{
    if (testNow())
        return testNow()();
    return QDateTime::currentDateTime();
}

qint64 PlanningClock::nowEpochSeconds()
{
    return TimeDisplay::toEpochSeconds(now());
}

void PlanningClock::setForTesting(std::function<QDateTime()> now)
{
    testNow() = std::move(now);
}

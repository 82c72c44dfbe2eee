#pragma once

#include <QDateTime>
#include <functional>

// "Now" for the planning screens: the pickers' date windows, the initial
// meeting times and whether a meeting is still open all depend on it, so
// tests set it to chosen moments.
class PlanningClock
{
public:
    static QDateTime now();
    static qint64 nowEpochSeconds();
    // An empty function brings the real clock back.
    static void setForTesting(std::function<QDateTime()> now);
};

#pragma once

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>

// Runs the event loop until the condition holds or the time is up; returns
// whether it held. For GoogleTest tests (Qt Test has QTRY_VERIFY). To wait for
// a coroutine, use waitForTask (PendingCall.h), not QCoro::waitFor.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

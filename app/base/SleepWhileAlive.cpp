/*
 * Suspends a coroutine until a delay passes or its owner is destroyed.
 */
#include "app/base/SleepWhileAlive.h"

#include "app/base/SignalLatch.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

QCoro::Task<> sleepWhileAlive(const QObject *owner, std::chrono::milliseconds delay)
{
    SignalLatch ended;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &ended, &SignalLatch::fire);
    QObject::connect(owner, &QObject::destroyed, &ended, &SignalLatch::fire);
    timer.start(delay);
    // Both endings resume alike, so the caller must check owner itself.
    co_await qCoro(&ended, &SignalLatch::fired);
}

#pragma once

#include <QObject>

// Turns the first emission of some signal into exactly one `fired`.
//
// QCoro 0.8 resumes `co_await qCoro(sender, &Sender::signal)` through a
// queued call and only disconnects when that call runs: a second emission
// before it runs queues a second call into a waiter that is gone by then.
// Connect the signal to fire() with Qt::SingleShotConnection and wait for
// `fired` instead; the latch lives in the waiting coroutine's frame.
//
// The resume of a latch fired as the application quits (a screen deleted
// with its window) would never be delivered, and the waiting frames would
// stay allocated: the first latch makes the application deliver what is
// still posted before it goes.
class SignalLatch : public QObject
{
    Q_OBJECT
public:
    SignalLatch();

    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        Q_EMIT fired();
    }
    bool hasFired() const { return m_fired; }

Q_SIGNALS:
    void fired();

private:
    bool m_fired = false;
};

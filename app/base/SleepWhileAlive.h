#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

class QObject;

// Completes after the delay, or as soon as the owner is destroyed (the caller
// checks its guard afterwards). QCoro::sleepFor would keep a waiter of a
// closed screen suspended until its timer fires, and for ever when the
// application quits first.
QCoro::Task<> sleepWhileAlive(const QObject *owner, std::chrono::milliseconds delay);

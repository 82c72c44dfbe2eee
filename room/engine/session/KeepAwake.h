#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

// Keeps the display from sleeping while a room is open, through the
// freedesktop ScreenSaver service on the session bus. Where there is no bus
// or no such service there is nothing to turn on; a service that is there
// but refuses, fails or does not answer is a failure.
class KeepAwake : public QObject
{
    Q_OBJECT
public:
    explicit KeepAwake(QObject *parent = nullptr);

    // Completes once the inhibition is held (true), or at once when this
    // desktop has no keep-awake facility (false); throws AppError when the
    // facility fails.
    QCoro::Task<bool> turnOn();
    // Releases the inhibition taken by turnOn(), if any.
    QCoro::Task<> turnOff();

    bool isOn() const { return m_cookie.has_value(); }

private:
    std::optional<uint> m_cookie;
};

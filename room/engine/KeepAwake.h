#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

// Keeps the display from sleeping while a room is open, through the
// freedesktop ScreenSaver service on the session bus. Where there is no bus
// or no such service the room simply goes on without it.
class KeepAwake : public QObject
{
    Q_OBJECT
public:
    explicit KeepAwake(QObject *parent = nullptr);

    // Completes once the inhibition is held; returns false when keep-awake is
    // unavailable on this desktop (never throws).
    QCoro::Task<bool> turnOn();
    // Releases the inhibition taken by turnOn(), if any.
    QCoro::Task<> turnOff();

    bool isOn() const { return m_cookie.has_value(); }

private:
    std::optional<uint> m_cookie;
};

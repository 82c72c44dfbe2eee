#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

typedef struct _GstPad GstPad;

// Notices a capture device that delivers nothing at all (not quiet sound:
// no buffers). Under load a sound server sometimes never starts a record
// stream, and a device that is unplugged just stops. After stallLimit
// without a buffer the watchdog asks for the device to be opened again,
// once; should the new one stay silent too, it reports failed(). A restart
// that delivers earns another.
//
// UI thread; the pad is watched from the streaming thread.
class CaptureWatchdog : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds stallLimit{2000};

    // pad: where the device's buffers pass (kept across restarts).
    CaptureWatchdog(GstPad *pad, std::function<void()> restart, QObject *parent);
    ~CaptureWatchdog() override;

    void stop();
    int restarts() const { return m_restarts; }
    quint64 deliveredBuffers() const { return m_counter->load(); }

Q_SIGNALS:
    void failed();

private:
    void check();

    std::shared_ptr<std::atomic<quint64>> m_counter;
    GstPad *m_pad;
    unsigned long m_probe = 0;
    std::function<void()> m_restart;
    QTimer m_timer;
    QElapsedTimer m_sinceLastBuffer;
    quint64 m_lastCount = 0;
    bool m_restartUsed = false;
    bool m_reported = false;
    int m_restarts = 0;
};

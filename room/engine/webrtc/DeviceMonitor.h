#pragma once

#include "room/engine/webrtc/WebRtcTypes.h"

#include <QObject>
#include <QString>
#include <memory>

typedef struct _GstDeviceMonitor GstDeviceMonitor;

class GstThreadHop;

// Watches the machine's microphones and cameras come and go (GStreamer's
// device monitor). Devices are named as their capture elements name them:
// a PulseAudio source name (pulsesrc "current-device"), a camera's device
// path (v4l2src "device"). UI thread; the monitor's thread only posts.
class DeviceMonitor : public QObject
{
    Q_OBJECT
public:
    explicit DeviceMonitor(QObject *parent = nullptr);
    ~DeviceMonitor() override;

    bool running() const { return m_running; }

Q_SIGNALS:
    void deviceAdded(TrackKind kind, const QString &name);
    void deviceRemoved(TrackKind kind, const QString &name);

private:
    GstDeviceMonitor *m_monitor = nullptr;
    std::shared_ptr<GstThreadHop> m_hop;
    bool m_running = false;
};

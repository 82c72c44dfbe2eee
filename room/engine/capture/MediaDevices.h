#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

typedef struct _GstDeviceMonitor GstDeviceMonitor;

class GstThreadHop;

enum class DeviceKind
{
    Camera,
    Microphone,
    Speaker
};

// One camera, microphone or speaker of the machine: the name the capture
// elements open it by (as DeviceMonitor names it), and the label to show.
struct MediaDevice
{
    QString name;
    QString label;
    bool operator==(const MediaDevice &) const = default;
};

// The machine's cameras, microphones and speakers as GStreamer's device
// providers list them ("Video/Source", "Audio/Source", "Audio/Sink"), kept
// up to date while they come and go. A sound server's monitor of a speaker
// is no microphone and is left out. UI thread; the monitor's thread only
// posts.
class MediaDevices : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    explicit MediaDevices(QObject *parent = nullptr);
    ~MediaDevices() override;

    // Sorted by label; empty when there is none (or no provider runs).
    QList<MediaDevice> devices(DeviceKind kind) const;
    bool isEmpty() const;

    // Whether a device of that name is there now (a fresh look, for one
    // capture; no monitor needed).
    static bool present(DeviceKind kind, const QString &name);

Q_SIGNALS:
    void changed();

private:
    void relist();

    GstDeviceMonitor *m_monitor = nullptr;
    std::shared_ptr<GstThreadHop> m_hop;
    QList<MediaDevice> m_lists[3];
};

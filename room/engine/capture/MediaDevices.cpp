/*
 * Keeps one sorted list each of cameras, microphones and speakers, read from a GStreamer device
 * monitor that runs as long as the object. Device messages and a poll timer both lead to relist(),
 * which reads everything again and emits changed() only when a list differs. devices() and
 * isEmpty() answer from the stored lists, while present() asks a fresh monitor of its own.
 */
#include "room/engine/capture/MediaDevices.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/gst/GstThreadHop.h"

#include <QCollator>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

// Indexed by int(DeviceKind), as are the arrays of three lists, so the order must match that
// enum's values.
constexpr const char *classes[] = {"Video/Source", "Audio/Source", "Audio/Sink"};

GstDeviceMonitor *newMonitor(std::optional<DeviceKind> only = std::nullopt)
{
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    for (DeviceKind kind : {DeviceKind::Camera, DeviceKind::Microphone, DeviceKind::Speaker}) {
        if (!only || kind == *only)
            gst_device_monitor_add_filter(monitor, classes[int(kind)], nullptr);
    }
    return monitor;
}

// A monitor source records what an output plays. A device without properties or without a class
// does not count as one, because g_strcmp0 accepts null.
bool isMonitorSource(GstDevice *device)
{
    GstStructureRef properties(gst_device_get_properties(device));
    const gchar *deviceClass =
        properties ? gst_structure_get_string(properties.get(), "device.class") : nullptr;
    return g_strcmp0(deviceClass, "monitor") == 0;
}

// The kind of a listed device; false for a monitor source or a nameless one.
bool kindOf(GstDevice *device, DeviceKind &kind)
{
    if (gst_device_has_classes(device, "Video/Source"))
        kind = DeviceKind::Camera;
    else if (gst_device_has_classes(device, "Audio/Source") && !isMonitorSource(device))
        kind = DeviceKind::Microphone;
    else if (gst_device_has_classes(device, "Audio/Sink"))
        kind = DeviceKind::Speaker;
    else
        return false;
    return true;
}

// Clears and refills all three lists. When two entries share a name, the first one listed is kept,
// with its label. Sorting is by label with numbers compared as numbers, so "Camera 2" comes before
// "Camera 10"; equal labels keep the order in which the monitor gave them.
void listInto(GstDeviceMonitor *monitor, QList<MediaDevice> (&lists)[3])
{
    for (QList<MediaDevice> &list : lists)
        list.clear();
    GList *devices = gst_device_monitor_get_devices(monitor);
    for (GList *item = devices; item; item = item->next) {
        auto *device = GST_DEVICE(item->data);
        DeviceKind kind;
        const QString name = captureDeviceName(device);
        if (name.isEmpty() || !kindOf(device, kind))
            continue;
        gchar *label = gst_device_get_display_name(device);
        QList<MediaDevice> &list = lists[int(kind)];
        MediaDevice entry{name, label ? QString::fromUtf8(label) : name};
        g_free(label);
        // Two providers may offer one device (v4l2 and PipeWire): once is enough.
        if (std::none_of(list.begin(), list.end(),
                         [&](const MediaDevice &known) { return known.name == name; }))
            list.append(entry);
    }
    g_list_free_full(devices, gst_object_unref);
    QCollator collator;
    collator.setNumericMode(true);
    for (QList<MediaDevice> &list : lists)
        std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
            return collator.compare(a.label, b.label) < 0;
        });
}

} // namespace

MediaDevices::MediaDevices(QObject *parent)
    : QObject(parent), m_hop(std::make_shared<GstThreadHop>(this))
{
    m_monitor = newMonitor();
    GstRef<GstBus> bus(gst_device_monitor_get_bus(m_monitor));
    // GStreamer runs a sync handler in the thread that posts the message, so the relisting is
    // handed to the hop instead of being done here. Nothing reads this bus, so each message is
    // dropped, and a handler that drops a message must unref it itself. It is set before the
    // monitor starts, so that no early message is missed.
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus *, GstMessage *message, gpointer data) {
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
                type == GST_MESSAGE_DEVICE_CHANGED) {
                GstThreadHop *hop = GstThreadHop::from(data);
                hop->post([hop] { hop->owner<MediaDevices>()->relist(); });
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        GstThreadHop::userData(m_hop), GstThreadHop::freeUserData);
    gst_device_monitor_start(m_monitor);
    // Filled directly, without changed(): nobody can be connected yet.
    listInto(m_monitor, m_lists);
    // Not every change reaches this monitor's bus: a device a test provider
    // added or removed while other monitors shared it was never announced
    // here. A running monitor's lists are read without probing, so they are
    // simply read again every second too.
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &MediaDevices::relist);
    poll->start(pollInterval);
}

MediaDevices::~MediaDevices()
{
    // Cancelled before anything is torn down, as the monitor may still post messages until it is
    // stopped. Replacing the handler then releases the user data it was given.
    m_hop->cancel();
    gst_device_monitor_stop(m_monitor);
    GstRef<GstBus> bus(gst_device_monitor_get_bus(m_monitor));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    gst_object_unref(m_monitor);
}

QList<MediaDevice> MediaDevices::devices(DeviceKind kind) const
{
    return m_lists[int(kind)];
}

bool MediaDevices::isEmpty() const
{
    return std::all_of(std::begin(m_lists), std::end(m_lists),
                       [](const QList<MediaDevice> &list) { return list.isEmpty(); });
}

void MediaDevices::relist()
{
    QList<MediaDevice> fresh[3];
    listInto(m_monitor, fresh);
    // Without this check the poll would emit changed() on each tick. The new lists are stored
    // before the signal, so a slot that calls devices() reads the current ones.
    if (std::equal(std::begin(fresh), std::end(fresh), std::begin(m_lists)))
        return;
    std::copy(std::begin(fresh), std::end(fresh), std::begin(m_lists));
    Q_EMIT changed();
}

// Compares the device name, not the label shown to the user. The monitor here is never started, so
// GStreamer probes the devices during the call, and the answer does not depend on how old m_lists
// is.
bool MediaDevices::present(DeviceKind kind, const QString &name)
{
    if (name.isEmpty())
        return false;
    // Only that kind's providers are asked: probing cameras takes a while.
    GstDeviceMonitor *monitor = newMonitor(kind);
    QList<MediaDevice> lists[3];
    listInto(monitor, lists);
    gst_object_unref(monitor);
    const QList<MediaDevice> &list = lists[int(kind)];
    return std::any_of(list.begin(), list.end(),
                       [&](const MediaDevice &device) { return device.name == name; });
}

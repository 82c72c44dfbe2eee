/*
 * Watches audio and video sources come and go, and turns each such bus message into deviceAdded or
 * deviceRemoved. The bus's sync handler runs on whichever thread posts the message, so it only
 * reads out the kind and name there and leaves the emitting to a call posted through the hop.
 */
#include "room/engine/webrtc/DeviceMonitor.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/gst/GstThreadHop.h"

DeviceMonitor::DeviceMonitor(QObject *parent)
    : QObject(parent), m_hop(std::make_shared<GstThreadHop>(this))
{
    m_monitor = gst_device_monitor_new();
    // Filters add up: a device matching either one is reported.
    gst_device_monitor_add_filter(m_monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(m_monitor, "Video/Source", nullptr);
    GstRef<GstBus> bus(gst_device_monitor_get_bus(m_monitor));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus *, GstMessage *message, gpointer data) {
            const bool added = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED;
            const bool removed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED;
            if (added || removed) {
                GstDevice *device = nullptr;
                if (added)
                    gst_message_parse_device_added(message, &device);
                else
                    gst_message_parse_device_removed(message, &device);
                const TrackKind kind =
                    gst_device_has_classes(device, "Video") ? TrackKind::Video : TrackKind::Audio;
                // The name is taken before the reference goes, so the posted call needs no device.
                const QString name = captureDeviceName(device);
                gst_object_unref(device);
                GstThreadHop *hop = GstThreadHop::from(data);
                if (!name.isEmpty()) {
                    hop->post([hop, added, kind, name] {
                        auto *self = hop->owner<DeviceMonitor>();
                        if (added)
                            Q_EMIT self->deviceAdded(kind, name);
                        else
                            Q_EMIT self->deviceRemoved(kind, name);
                    });
                }
            }
            // Dropping a message leaves its reference to the handler; without this unref each one
            // would leak.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        GstThreadHop::userData(m_hop), GstThreadHop::freeUserData);
    m_running = gst_device_monitor_start(m_monitor);
}

DeviceMonitor::~DeviceMonitor()
{
    // Before the stop, so that a change reported during shutdown meets a cancelled hop.
    m_hop->cancel();
    if (m_running)
        gst_device_monitor_stop(m_monitor);
    GstRef<GstBus> bus(gst_device_monitor_get_bus(m_monitor));
    // Replacing the handler also runs freeUserData on its data.
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    gst_object_unref(m_monitor);
}

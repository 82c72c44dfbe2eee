#include "room/engine/capture/CameraDevices.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"

#include <QCollator>
#include <QList>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Element data that keeps the device's name with the element it made: a
// provider's element need not say which device it opened.
constexpr const char *deviceNameKey = "parlavo-camera-name";

bool markedDefault(GstDevice *device)
{
    GstStructureRef properties(gst_device_get_properties(device));
    gboolean isDefault = FALSE;
    return properties && gst_structure_get_boolean(properties.get(), "is-default", &isDefault) &&
           isDefault;
}

// One lister for the process, never started and never freed: disposing a
// device monitor while another one runs (the engine's DeviceMonitor) cuts
// that one off from the providers' later device-added messages.
GstDeviceMonitor *cameraLister()
{
    static GstDeviceMonitor *const lister = [] {
        GstDeviceMonitor *monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        return monitor;
    }();
    return lister;
}

} // namespace

GstElement *CameraDevices::openDefault()
{
    return open(QString());
}

GstElement *CameraDevices::open(const QString &wanted)
{
    GList *devices = gst_device_monitor_get_devices(cameraLister());

    QList<std::pair<QString, GstDevice *>> named;
    for (GList *item = devices; item; item = item->next) {
        auto *device = GST_DEVICE(item->data);
        const QString name = captureDeviceName(device);
        // A camera we could not tell apart from another could not be
        // followed when it goes away.
        if (!name.isEmpty())
            named.append({name, device});
    }
    // "/dev/video2" before "/dev/video10".
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(named.begin(), named.end(), [&](const auto &a, const auto &b) {
        if ((a.first == wanted) != (b.first == wanted))
            return a.first == wanted;
        const bool aDefault = markedDefault(a.second);
        if (aDefault != markedDefault(b.second))
            return aDefault;
        return collator.compare(a.first, b.first) < 0;
    });

    GstElement *element = nullptr;
    for (const auto &[name, device] : named) {
        element = gst_device_create_element(device, nullptr);
        if (element) {
            g_object_set_data_full(G_OBJECT(element), deviceNameKey,
                                   g_strdup(name.toUtf8().constData()), g_free);
            break;
        }
    }
    g_list_free_full(devices, gst_object_unref);
    if (!element)
        throw AppError(u"no camera found"_s);
    return element;
}

QString CameraDevices::nameOf(GstElement *element)
{
    return QString::fromUtf8(
        static_cast<const char *>(g_object_get_data(G_OBJECT(element), deviceNameKey)));
}

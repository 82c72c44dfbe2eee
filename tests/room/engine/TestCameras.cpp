/*
 * Puts simulated cameras into GStreamer's device discovery: a statically registered plugin offers
 * a provider, and the provider's devices build test-pattern elements on request. Two process-wide
 * lists, one of plugged cameras and one of started providers, share a single mutex. Plugging and
 * unplugging change the first list under the lock, copy the second, and announce the change to
 * those providers after the lock is released. A TestCameras object has to exist before a monitor
 * can find the provider, because its constructor registers the plugin.
 */
#include "TestCameras.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <gst/gst.h>
#include <mutex>
#include <utility>

namespace {

struct Plugged
{
    // UTF-8; becomes both the display name and "device.path", and is the key that unplug()
    // matches.
    QByteArray name;
    // A videotestsrc pattern number, or one of the negative constants of TestCameras.
    int pattern;
};

// What is plugged now, and the providers a monitor has started: those
// announce every plug and unplug on their bus.
std::mutex s_mutex;
QList<Plugged> s_plugged;
// Plain pointers without a reference of their own: an entry stands from startWatching() to
// stopWatching().
QList<GstDeviceProvider *> s_started;

struct TestCameraDevice
{
    // GObject needs the parent instance first; the casts between GstDevice and TestCameraDevice
    // rely on it.
    GstDevice parent;
    int pattern;
};
struct TestCameraDeviceClass
{
    GstDeviceClass parent_class;
};

// Generates test_camera_device_get_type() and expects the class_init and init functions below
// under exactly these names.
G_DEFINE_TYPE(TestCameraDevice, test_camera_device, GST_TYPE_DEVICE)

GstElement *createCameraElement(GstDevice *device, const gchar *name)
{
    const int pattern = reinterpret_cast<TestCameraDevice *>(device)->pattern;
    if (pattern == TestCameras::brokenPattern) {
        // Listed but broken: a capture element whose device is not there.
        GstElement *broken = gst_element_factory_make("v4l2src", name);
        if (broken)
            g_object_set(broken, "device", "/nonexistent/parlavo-broken-camera", nullptr);
        return broken;
    }
    // A webcam's common raw mode, at a fixed rate; a stalled camera keeps
    // its frames to itself.
    const QByteArray description =
        "videotestsrc is-live=true pattern=" +
        QByteArray::number(pattern == TestCameras::stalledPattern ? 0 : pattern) +
        " ! capsfilter caps=video/x-raw,format=YUY2,width=640,height=360,framerate=30/1" +
        (pattern == TestCameras::stalledPattern ? " ! valve drop=true" : "");
    // TRUE turns the unlinked source pad at the chain's end into a pad of the bin, so the whole
    // chain links like one capture element. For stalledPattern the text has pattern=0 and ends in
    // the valve, which drops each buffer while the source keeps running.
    GstElement *element = gst_parse_bin_from_description(description.constData(), TRUE, nullptr);
    if (element && name)
        gst_object_set_name(GST_OBJECT(element), name);
    return element;
}

void test_camera_device_class_init(TestCameraDeviceClass *klass)
{
    GST_DEVICE_CLASS(klass)->create_element = createCameraElement;
}

void test_camera_device_init(TestCameraDevice *) {}

// Returns a new device with a floating reference, which gst_device_provider_device_add() takes
// over.
GstDevice *newDevice(const Plugged &camera)
{
    GstCaps *caps = gst_caps_from_string("video/x-raw");
    GstStructure *properties = gst_structure_new("test-camera", "device.path", G_TYPE_STRING,
                                                 camera.name.constData(), nullptr);
    auto *device = static_cast<TestCameraDevice *>(g_object_new(
        test_camera_device_get_type(), "display-name", camera.name.constData(), "device-class",
        "Video/Source", "caps", caps, "properties", properties, nullptr));
    // The device holds its own copies of the caps and the properties, so the local ones are
    // released here.
    gst_caps_unref(caps);
    gst_structure_free(properties);
    device->pattern = camera.pattern;
    return GST_DEVICE(device);
}

struct TestCameraProvider
{
    GstDeviceProvider parent;
};
struct TestCameraProviderClass
{
    GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(TestCameraProvider, test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

GList *probeCameras(GstDeviceProvider *)
{
    // Answers a one-off listing with fresh device objects, in the order in which the cameras were
    // plugged.
    std::lock_guard lock(s_mutex);
    GList *devices = nullptr;
    for (const Plugged &camera : s_plugged)
        devices = g_list_append(devices, newDevice(camera));
    return devices;
}

gboolean startWatching(GstDeviceProvider *provider)
{
    QList<Plugged> plugged;
    {
        // Joining s_started and copying the cameras happen under one lock. A camera plugged at the
        // same moment is therefore either in this copy or announced by plug(), not both and not
        // neither.
        std::lock_guard lock(s_mutex);
        s_started.append(provider);
        plugged = s_plugged;
    }
    for (const Plugged &camera : plugged)
        gst_device_provider_device_add(provider, newDevice(camera));
    return TRUE;
}

void stopWatching(GstDeviceProvider *provider)
{
    std::lock_guard lock(s_mutex);
    s_started.removeAll(provider);
}

void test_camera_provider_class_init(TestCameraProviderClass *klass)
{
    GstDeviceProviderClass *providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
    providerClass->probe = probeCameras;
    providerClass->start = startWatching;
    providerClass->stop = stopWatching;
    gst_device_provider_class_set_static_metadata(providerClass, "Test cameras", "Video/Source",
                                                  "Test-pattern cameras plugged by tests",
                                                  "Parlavo tests");
}

void test_camera_provider_init(TestCameraProvider *) {}

gboolean registerProvider(GstPlugin *plugin)
{
    return gst_device_provider_register(plugin, "parlavotestcameras", GST_RANK_PRIMARY,
                                        test_camera_provider_get_type());
}

} // namespace

TestCameras::TestCameras()
{
    // Tests may make many TestCameras, but the plugin is registered one time per process, after
    // GStreamer is initialised.
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "parlavotestcameras",
                                   "Test-pattern cameras", registerProvider, "1.0", "LGPL",
                                   "parlavo", "parlavo", "https://parlavo.invalid");
    });
}

TestCameras::~TestCameras()
{
    // Works on a copy, because unplug() takes the same non-recursive mutex and shortens s_plugged.
    // When two cameras share a name, the first call removes both and the second finds nothing.
    QList<Plugged> plugged;
    {
        std::lock_guard lock(s_mutex);
        plugged = s_plugged;
    }
    for (const Plugged &camera : plugged)
        unplug(QString::fromUtf8(camera.name));
}

void TestCameras::plug(const QString &name, int pattern)
{
    const Plugged camera{name.toUtf8(), pattern};
    QList<GstDeviceProvider *> started;
    {
        std::lock_guard lock(s_mutex);
        s_plugged.append(camera);
        started = s_started;
    }
    // Each provider gets a device object of its own, since a device belongs to the provider it is
    // added to.
    for (GstDeviceProvider *provider : started)
        gst_device_provider_device_add(provider, newDevice(camera));
}

// Removes all cameras with this name; an unknown name changes nothing.
void TestCameras::unplug(const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    QList<GstDeviceProvider *> started;
    {
        std::lock_guard lock(s_mutex);
        s_plugged.removeIf([&](const Plugged &camera) { return camera.name == wanted; });
        started = s_started;
    }
    for (GstDeviceProvider *provider : started) {
        // No device objects are kept here, so the provider is asked for its own and they are
        // matched by path. The returned list is a separate one holding references, which lets
        // devices be removed during the walk.
        GList *devices = gst_device_provider_get_devices(provider);
        for (GList *item = devices; item; item = item->next) {
            GstStructure *properties = gst_device_get_properties(GST_DEVICE(item->data));
            if (properties && g_strcmp0(gst_structure_get_string(properties, "device.path"),
                                        wanted.constData()) == 0)
                gst_device_provider_device_remove(provider, GST_DEVICE(item->data));
            if (properties)
                gst_structure_free(properties);
        }
        g_list_free_full(devices, gst_object_unref);
    }
}

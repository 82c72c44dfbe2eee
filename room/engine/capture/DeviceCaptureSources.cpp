#include "room/engine/capture/DeviceCaptureSources.h"

#include "app/base/AppError.h"
#include "room/engine/capture/CameraDevices.h"
#include "room/engine/capture/CameraModeChooser.h"
#include "room/engine/capture/X11Support.h"
#include "room/engine/gst/GstSupport.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

namespace {

// "host:1.0" or ":1" with the screen replaced by (or set to) screen.
QString withScreen(const QString &displayName, uint screen)
{
    const qsizetype colon = displayName.lastIndexOf(u':');
    const qsizetype dot = displayName.indexOf(u'.', colon + 1);
    return (dot < 0 ? displayName : displayName.left(dot)) + u'.' + QString::number(screen);
}

// Whether the sound server offers only monitors of its outputs. PulseAudio
// (and PipeWire's server) then records from a monitor by default: the
// others would hear themselves instead of silence.
bool onlyMonitorSources()
{
    // Never freed: disposing a device monitor while the engine's runs cuts
    // that one off from later device messages.
    static GstDeviceMonitor *const lister = [] {
        GstDeviceMonitor *monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        return monitor;
    }();
    GList *devices = gst_device_monitor_get_devices(lister);
    bool any = false;
    bool microphone = false;
    for (GList *item = devices; item; item = item->next) {
        any = true;
        GstStructureRef properties(gst_device_get_properties(GST_DEVICE(item->data)));
        const char *kind =
            properties ? gst_structure_get_string(properties.get(), "device.class") : nullptr;
        microphone = microphone || g_strcmp0(kind, "monitor") != 0;
    }
    g_list_free_full(devices, gst_object_unref);
    return any && !microphone;
}

} // namespace

GstElement *DeviceCaptureSources::createCameraDevice()
{
    // The default camera there is now: after an unplug that is another one.
    return CameraDevices::openDefault();
}

GstElement *DeviceCaptureSources::createCamera(const CameraRequest &request)
{
    // The device's own size ("resizeMode" none) among the modes it offers,
    // capped at 720p and the asked rate so the encoder keeps up.
    GstElement *device = request.deviceName.isEmpty() ? createCameraDevice()
                                                      : CameraDevices::open(request.deviceName);
    return CameraModeChooser::wrapDevice(device, request);
}

GstElement *DeviceCaptureSources::createMicrophone(const MicrophoneRequest &request)
{
    if (!m_monitorsAsMicrophone && onlyMonitorSources())
        throw AppError(u"no microphone found"_s);
    const QByteArray format = request.sampleSize == 32 ? "S32LE" : "S16LE";
    const QByteArray bufferTime = QByteArray::number(qint64(request.latencySeconds * 1e6));
    // The engine names only a source that is there now: pulsesrc would fail
    // late, inside the running pipeline, on one that is gone.
    QByteArray device;
    if (!request.deviceName.isEmpty())
        device = " device=\"" + request.deviceName.toUtf8().replace('"', "") + '"';
    return parseBin("pulsesrc" + device +
                    " provide-clock=false slave-method=re-timestamp buffer-time=" + bufferTime +
                    " latency-time=10000 ! capsfilter caps=audio/x-raw,format=" + format +
                    ",rate=" + QByteArray::number(request.sampleRate) +
                    ",channels=" + QByteArray::number(request.channelCount));
}

GstElement *DeviceCaptureSources::createDisplay(const QString &sourceId)
{
    // Ids come from DesktopSources: "screen:N" or "window:0xHEX"; nothing
    // else reaches the element's properties.
    bool ok = false;
    QString displayName = m_displayName;
    qulonglong window = 0;
    if (sourceId.startsWith(u"screen:")) {
        const uint screen = sourceId.mid(7).toUInt(&ok);
        // ximagesrc captures the default screen of the display it opens.
        if (ok && screen != 0)
            displayName = withScreen(
                displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName, screen);
    } else if (sourceId.startsWith(u"window:")) {
        window = sourceId.mid(7).toULongLong(&ok, 16);
        ok = ok && window != 0;
    }
    if (!ok)
        throw AppError(u"unknown screen or window: %1"_s.arg(sourceId));
    ignoreX11Errors();
    GstElement *source = makeElement("ximagesrc");
    g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    if (!displayName.isEmpty())
        g_object_set(source, "display-name", displayName.toLocal8Bit().constData(), nullptr);
    if (window != 0)
        g_object_set(source, "xid", gulong(window), nullptr);
    GstElement *result = gst_bin_new(nullptr);
    GstElement *filter = makeElement("capsfilter");
    setCaps(filter, "video/x-raw,framerate=15/1");
    gst_bin_add_many(GST_BIN(result), source, filter, nullptr);
    gst_element_link(source, filter);
    GstRef<GstPad> pad(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(result, gst_ghost_pad_new("src", pad.get()));
    return result;
}

GstElement *DeviceCaptureSources::createAudioOutput()
{
    return makeElement("autoaudiosink");
}

GstElement *DeviceCaptureSources::createSpeaker(const QString &deviceName)
{
    if (deviceName.isEmpty())
        return createAudioOutput();
    GstElement *sink = makeElement("pulsesink");
    g_object_set(sink, "device", deviceName.toUtf8().constData(), nullptr);
    return sink;
}

/*
 * Builds GStreamer bins and a sink that take the place of real devices, so capture and playback
 * can run without hardware. The source methods turn the public size, rate and presence fields into
 * a gst-launch description at the moment of the call, so changing a field affects only bins made
 * afterwards. The speaker is a fakesink with a pad probe that classifies each buffer and counts it
 * in a Counters block shared with this object.
 */
#include "room/engine/capture/PatternCaptureSources.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

namespace {

GstPadProbeReturn countPlayed(GstPad *, GstPadProbeInfo *info, gpointer userData)
{
    auto *counters =
        static_cast<std::shared_ptr<PatternCaptureSources::Counters> *>(userData)->get();
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    // The speaker gets S16 samples; a decoded silence is near zero, not
    // exactly zero, so "silent" means every sample below a faint level.
    bool silent = true;
    // A buffer that cannot be mapped, or holds no samples, leaves silent at true and is counted as
    // silent.
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *samples = reinterpret_cast<const gint16 *>(map.data);
        // The size is in bytes and a sample takes two, so 1764 bytes give 882 samples; the loop
        // stops at the first loud one.
        for (gsize i = 0; i < map.size / 2 && silent; ++i)
            silent = samples[i] > -64 && samples[i] < 64;
        gst_buffer_unmap(buffer, &map);
    }
    // Atomic, because the probe runs on a streaming thread while another thread may read the
    // counts.
    counters->played.fetch_add(1);
    if (silent)
        counters->silent.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

} // namespace

PatternCaptureSources::PatternCaptureSources() : m_counters(std::make_shared<Counters>()) {}

GstElement *PatternCaptureSources::createCamera(const CameraRequest &)
{
    if (!cameraPresent)
        throw AppError(u"no camera found"_s);
    // With the default fields the caps end in width=640,height=360,framerate=30/1.
    return parseBin(QByteArrayLiteral("videotestsrc is-live=true pattern=smpte horizontal-speed=4 "
                                      "! capsfilter caps=video/x-raw,width=") +
                    QByteArray::number(cameraSize.width()) +
                    ",height=" + QByteArray::number(cameraSize.height()) +
                    ",framerate=" + QByteArray::number(cameraFrameRate) + "/1");
}

GstElement *PatternCaptureSources::createMicrophone(const MicrophoneRequest &request)
{
    if (!microphonePresent)
        throw AppError(u"no microphone found"_s);
    // 441 samples last 10 ms at 44100 Hz, and about 9.2 ms at 48000 Hz.
    return parseBin(
        QByteArrayLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.3 "
                          "samplesperbuffer=441 ! capsfilter caps=audio/x-raw,format=S16LE,rate=") +
        QByteArray::number(request.sampleRate) +
        ",channels=" + QByteArray::number(request.channelCount));
}

GstElement *PatternCaptureSources::createDisplay(const QString &sourceId)
{
    // Each id gets its own pattern, so a test sees which one is sent.
    const int pattern = sourceId.startsWith(u"window:") ? 18 /* spokes */ : 0 /* smpte */;
    return parseBin(
        QByteArrayLiteral("videotestsrc is-live=true pattern=") + QByteArray::number(pattern) +
        " ! capsfilter caps=video/x-raw,width=" + QByteArray::number(displaySize.width()) +
        ",height=" + QByteArray::number(displaySize.height()) + ",framerate=15/1");
}

GstElement *PatternCaptureSources::createAudioOutput()
{
    GstElement *sink = makeElement("fakesink");
    // sync makes the sink take buffers at the clock's pace, as a real speaker does; async off lets
    // it change state without waiting for a first buffer.
    g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
    GstRef<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
    // The probe owns a heap copy of the shared pointer, deleted when the probe goes, so the
    // counters stay valid if the sink outlives this object.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, countPlayed,
                      new std::shared_ptr<Counters>(m_counters),
                      [](gpointer data) { delete static_cast<std::shared_ptr<Counters> *>(data); });
    return sink;
}

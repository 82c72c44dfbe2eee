#include "room/engine/webrtc/JitterBufferWatch.h"

#include "room/engine/gst/GstSupport.h"

#include <algorithm>
#include <gst/gst.h>

namespace {

// Packets in a row after which a new jitter buffer starts pushing.
constexpr guint fastStartPackets = 2;

bool isJitterBuffer(GstElement *element)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0;
}

// The jitter buffer's first packet arrives: it goes on at once.
GstPadProbeReturn dropLatency(GstPad *pad, GstPadProbeInfo *, gpointer)
{
    GstRef<GstElement> jitterBuffer(gst_pad_get_parent_element(pad));
    if (jitterBuffer)
        g_object_set(jitterBuffer.get(), "latency", 0u, nullptr);
    return GST_PAD_PROBE_REMOVE;
}

// The jitter buffer's first packet is out: from now on it waits as long as
// the connection's other buffers (rtpbin holds webrtcbin's latency).
GstPadProbeReturn restoreLatency(GstPad *pad, GstPadProbeInfo *, gpointer)
{
    GstRef<GstElement> jitterBuffer(gst_pad_get_parent_element(pad));
    if (!jitterBuffer)
        return GST_PAD_PROBE_REMOVE;
    guint latency = JitterBufferTuner::floorMs;
    GstRef<GstElement> rtpbin(GST_ELEMENT(gst_element_get_parent(jitterBuffer.get())));
    if (rtpbin && g_object_class_find_property(G_OBJECT_GET_CLASS(rtpbin.get()), "latency"))
        g_object_get(rtpbin.get(), "latency", &latency, nullptr);
    g_object_set(jitterBuffer.get(), "latency", latency, nullptr);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

JitterBufferWatch::JitterBufferWatch(GstElement *webrtcbin, QObject *parent)
    : QObject(parent), m_webrtcbin(GST_ELEMENT(gst_object_ref(webrtcbin)))
{
    g_object_set(m_webrtcbin, "latency", guint(m_tuner.latencyMs()), nullptr);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &JitterBufferWatch::poll);
    m_timer.start();
}

JitterBufferWatch::~JitterBufferWatch()
{
    gst_object_unref(m_webrtcbin);
}

void JitterBufferWatch::prepare(GstElement *jitterBuffer)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(jitterBuffer), "faststart-min-packets"))
        g_object_set(jitterBuffer, "faststart-min-packets", fastStartPackets, nullptr);
    // The fast start misses a stream's very first packet: the stream's
    // events stand before it in the queue, so it waited a whole latency, and
    // with it a key frame of one packet, which is a joiner's first picture.
    // Nothing can come before the first packet anyway: the buffer takes it
    // without latency (rtpbin sets its own after making the buffer, so only
    // when it arrives) and the connection's once it is out.
    constexpr auto buffers =
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    GstRef<GstPad> sink(gst_element_get_static_pad(jitterBuffer, "sink"));
    gst_pad_add_probe(sink.get(), buffers, dropLatency, nullptr, nullptr);
    GstRef<GstPad> source(gst_element_get_static_pad(jitterBuffer, "src"));
    gst_pad_add_probe(source.get(), buffers, restoreLatency, nullptr, nullptr);
}

void JitterBufferWatch::poll()
{
    JitterBufferTuner::Interval interval;
    QHash<QString, quint64> late;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(m_webrtcbin));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto *element = GST_ELEMENT(g_value_get_object(&item));
            if (isJitterBuffer(element)) {
                GstStructure *stats = nullptr;
                g_object_get(element, "stats", &stats, nullptr);
                if (stats) {
                    guint64 lateCount = 0, jitterNs = 0;
                    gst_structure_get_uint64(stats, "num-late", &lateCount);
                    gst_structure_get_uint64(stats, "avg-jitter", &jitterNs);
                    gst_structure_free(stats);
                    gchar *name = gst_object_get_name(GST_OBJECT(element));
                    const QString key = QString::fromUtf8(name);
                    late.insert(key, lateCount);
                    interval.latePackets +=
                        lateCount - std::min<quint64>(lateCount, m_lateByBuffer.value(key));
                    interval.jitterMs = std::max(interval.jitterMs, jitterNs / 1e6);
                    g_free(name);
                }
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            interval = {};
            late.clear();
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    m_lateByBuffer = late;

    const int before = m_tuner.latencyMs();
    const int after = m_tuner.observe(interval);
    if (after != before) {
        g_object_set(m_webrtcbin, "latency", guint(after), nullptr);
        Q_EMIT latencyChanged(after);
    }
}

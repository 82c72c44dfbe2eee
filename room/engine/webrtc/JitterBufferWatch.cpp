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

#include "room/engine/webrtc/TrackSource.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"

TrackSource::TrackSource(GstElement *bin, QList<GstElement *> elements, GstPad *remotePad)
    : m_bin(bin), m_elements(std::move(elements)), m_remotePad(remotePad)
{
}

void TrackSource::replaceSource(GstElement *source)
{
    GstElement *old = m_elements.first();
    GstElement *next = m_elements.value(1);
    gst_element_set_locked_state(old, TRUE);
    gst_element_set_state(old, GST_STATE_NULL);
    if (next)
        gst_element_unlink(old, next);
    gst_bin_remove(GST_BIN(m_bin), old);
    gst_bin_add(GST_BIN(m_bin), source);
    gst_object_unref(source); // the bin holds it now
    m_elements.first() = source;
    if (next && !gst_element_link(source, next))
        throw AppError(QStringLiteral("cannot link the new device"));
    gst_element_sync_state_with_parent(source);
}

TrackSource::~TrackSource()
{
    if (m_remotePad) {
        // webrtcbin keeps pushing into this pad while it runs; an unlinked
        // pad would stop its jitter buffer with a flow error.
        gst_pad_add_probe(
            m_remotePad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM,
            [](GstPad *, GstPadProbeInfo *info, gpointer) {
                return GST_IS_EVENT(GST_PAD_PROBE_INFO_DATA(info)) &&
                               GST_EVENT_IS_STICKY(GST_PAD_PROBE_INFO_EVENT(info))
                           ? GST_PAD_PROBE_PASS
                           : GST_PAD_PROBE_DROP;
            },
            nullptr, nullptr);
        gst_object_unref(m_remotePad);
    }
    removeFromBin(m_bin, m_elements);
}

#include "room/engine/TrackSource.h"

#include "room/engine/GstSupport.h"

TrackSource::TrackSource(GstElement *bin, QList<GstElement *> elements, GstPad *remotePad)
    : m_bin(bin), m_elements(std::move(elements)), m_remotePad(remotePad)
{
}

TrackSource::~TrackSource()
{
    if (m_remotePad) {
        // webrtcbin keeps pushing into this pad while it runs; an unlinked
        // pad would stop its jitter buffer with a flow error.
        gst_pad_add_probe(m_remotePad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM,
                          [](GstPad *, GstPadProbeInfo *info, gpointer) {
                              return GST_IS_EVENT(GST_PAD_PROBE_INFO_DATA(info))
                                       && GST_EVENT_IS_STICKY(GST_PAD_PROBE_INFO_EVENT(info))
                                     ? GST_PAD_PROBE_PASS
                                     : GST_PAD_PROBE_DROP;
                          },
                          nullptr, nullptr);
        gst_object_unref(m_remotePad);
    }
    removeFromBin(m_bin, m_elements);
}

#include "room/engine/webrtc/TrackSource.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"

TrackSource::TrackSource(GstElement *bin, QList<GstElement *> elements, GstPad *remotePad)
    : m_bin(bin), m_elements(std::move(elements)), m_remotePad(remotePad)
{
}

namespace {

GstPadProbeReturn dropData(GstPad *, GstPadProbeInfo *, gpointer)
{
    return GST_PAD_PROBE_DROP;
}

// Runs on a GStreamer thread: stopping a source waits for its streaming
// thread, which may be held downstream for as long as a consumer holds it.
void stopAndRemove(GstElement *source, gpointer bin)
{
    gst_element_set_state(source, GST_STATE_NULL);
    if (GST_OBJECT_PARENT(source) == GST_OBJECT(bin))
        gst_bin_remove(GST_BIN(bin), source);
}

} // namespace

void TrackSource::replaceSource(GstElement *source)
{
    GstElement *old = m_elements.first();
    GstElement *next = m_elements.value(1);
    // The old source is cut off without waiting for its streaming thread:
    // that thread may be inside the chain, waiting for a consumer (a sender
    // whose thread webrtcbin holds answers no serialized query), and waiting
    // for it here would hang the UI thread with it. Whatever it still pushes
    // is dropped (an unlinked source would fail the pipeline with
    // not-linked), and it is stopped off this thread. The new source's
    // thread enters the chain once the old one has left it.
    gst_element_set_locked_state(old, TRUE);
    GstRef<GstPad> oldOutput(gst_element_get_static_pad(old, "src"));
    if (oldOutput) {
        gst_pad_add_probe(oldOutput.get(), GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, dropData, nullptr,
                          nullptr);
        if (GstRef<GstPad> peer{gst_pad_get_peer(oldOutput.get())})
            gst_pad_unlink(oldOutput.get(), peer.get());
    }
    gst_element_call_async(old, stopAndRemove, gst_object_ref(m_bin), gst_object_unref);

    gst_bin_add(GST_BIN(m_bin), source);
    gst_object_unref(source); // the bin holds it now
    m_elements.first() = source;
    if (next && !gst_element_link(source, next))
        throw AppError(QStringLiteral("cannot link the new device"));
    gst_element_sync_state_with_parent(source);
}

GstElement *TrackSource::vp8Decoder() const
{
    for (GstElement *element : m_elements) {
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory && g_str_equal(GST_OBJECT_NAME(factory), "vp8dec"))
            return element;
    }
    return nullptr;
}

void TrackSource::suspendDecoder()
{
    GstElement *decoder = vp8Decoder();
    if (!decoder || m_decoderSuspended)
        return;
    // Waits for a picture still being decoded; the branches after it do
    // not block (their queues drop).
    gst_element_set_locked_state(decoder, TRUE);
    gst_element_set_state(decoder, GST_STATE_NULL);
    m_decoderSuspended = true;
}

void TrackSource::resumeDecoder()
{
    GstElement *decoder = vp8Decoder();
    if (!decoder || !m_decoderSuspended)
        return;
    m_decoderSuspended = false;
    // The stopped decoder forgot the stream's caps and segment; linked
    // anew, the element before it sends them again with the next buffer.
    GstRef<GstPad> input(gst_element_get_static_pad(decoder, "sink"));
    GstRef<GstPad> upstream(gst_pad_get_peer(input.get()));
    if (upstream)
        gst_pad_unlink(upstream.get(), input.get());
    gst_element_set_locked_state(decoder, FALSE);
    gst_element_sync_state_with_parent(decoder);
    if (upstream)
        gst_pad_link(upstream.get(), input.get());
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

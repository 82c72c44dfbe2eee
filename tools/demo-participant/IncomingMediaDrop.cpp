/*
 * Chains two GStreamer signals: each element added to the pipeline is checked by its factory name,
 * and a webrtcbin then gets a dropping probe on every source pad it adds.
 */
#include "IncomingMediaDrop.h"

#include <gst/gst.h>

namespace {

GstPadProbeReturn dropBuffer(GstPad *, GstPadProbeInfo *, gpointer)
{
    return GST_PAD_PROBE_DROP;
}

void onPadAdded(GstElement *, GstPad *pad, gpointer)
{
    // Received media leaves webrtcbin through source pads; its sink pads take the media being
    // sent.
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            dropBuffer, nullptr, nullptr);
}

void onElementAdded(GstBin *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "webrtcbin") == 0)
        g_signal_connect(element, "pad-added", G_CALLBACK(onPadAdded), nullptr);
}

} // namespace

namespace IncomingMediaDrop {

void install(GstElement *pipeline)
{
    g_signal_connect(pipeline, "element-added", G_CALLBACK(onElementAdded), nullptr);
}

} // namespace IncomingMediaDrop

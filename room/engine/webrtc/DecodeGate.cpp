#include "room/engine/webrtc/DecodeGate.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/KeyFrameRequester.h"

#include <atomic>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace {

constexpr const char *gateKey = "parlavo-decode-gate";

enum class Mode
{
    Open,
    Closed,
    WaitingForKeyFrame
};

struct Gate
{
    bool vp8 = true;
    std::atomic<Mode> mode{Mode::Open};
    std::atomic<gint64> lastRequestUs{-1};
};

// Whether an RTP packet of VP8 (RFC 7741) starts a key frame: the first
// packet of partition 0 (S set, PID 0) whose payload header has P clear.
bool startsVp8KeyFrame(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return false;
    const guint8 *data = map.data;
    const gsize size = map.size;
    bool key = false;
    gsize at = 12;
    if (size > at && (data[0] >> 6) == 2) {
        at += 4 * (data[0] & 0x0f);
        if ((data[0] & 0x10) && size >= at + 4)
            at += 4 + 4 * ((gsize(data[at + 2]) << 8) | data[at + 3]);
        if (size > at) {
            const guint8 descriptor = data[at++];
            const bool start = (descriptor & 0x10) && (descriptor & 0x07) == 0;
            if (descriptor & 0x80 && size > at) {
                const guint8 extension = data[at++];
                if (extension & 0x80 && size > at)
                    at += (data[at] & 0x80) ? 2 : 1;
                if (extension & 0x40)
                    ++at;
                if (extension & 0x30)
                    ++at;
            }
            key = start && size > at && (data[at] & 0x01) == 0;
        }
    }
    gst_buffer_unmap(buffer, &map);
    return key;
}

// Asks upstream (webrtcbin turns it into RTCP PLI), at most every 50 ms.
void requestKeyFrame(GstPad *pad, Gate &gate)
{
    const gint64 now = g_get_monotonic_time();
    const gint64 last = gate.lastRequestUs.load();
    if (last >= 0 && now - last < KeyFrameRequester::retryIntervalMs * 1000)
        return;
    gate.lastRequestUs.store(now);
    gst_pad_push_event(pad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

// Whether the packet goes on, by the gate's mode; opens at a key frame.
bool pass(GstPad *pad, Gate &gate, GstBuffer *buffer)
{
    switch (gate.mode.load()) {
    case Mode::Open:
        return true;
    case Mode::Closed:
        return false;
    case Mode::WaitingForKeyFrame:
        if (startsVp8KeyFrame(buffer)) {
            gate.mode.store(Mode::Open);
            return true;
        }
        requestKeyFrame(pad, gate);
        return false;
    }
    return true;
}

GstPadProbeReturn onRtp(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    Gate &gate = *static_cast<Gate *>(data);
    if (gate.mode.load() == Mode::Open)
        return GST_PAD_PROBE_OK;
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && GST_IS_BUFFER(buffer))
        return pass(pad, gate, buffer) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    if (!list)
        return GST_PAD_PROBE_OK;
    // A list that holds the key frame's start goes on whole: the packets
    // before it are of the frame that was cut off, which the decoder drops.
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
        if (pass(pad, gate, gst_buffer_list_get(list, i)))
            return GST_PAD_PROBE_OK;
    }
    return GST_PAD_PROBE_DROP;
}

Gate *gateOf(GstElement *depayloader)
{
    return depayloader ? static_cast<Gate *>(g_object_get_data(G_OBJECT(depayloader), gateKey))
                       : nullptr;
}

} // namespace

void DecodeGate::attach(GstElement *depayloader, bool vp8)
{
    auto *gate = new Gate;
    gate->vp8 = vp8;
    // The element owns the gate; the probe only borrows it and goes with
    // the element's pad, before the element's data is destroyed.
    g_object_set_data_full(G_OBJECT(depayloader), gateKey, gate,
                           [](gpointer data) { delete static_cast<Gate *>(data); });
    GstRef<GstPad> sink(gst_element_get_static_pad(depayloader, "sink"));
    gst_pad_add_probe(sink.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      onRtp, gate, nullptr);
}

void DecodeGate::setOpen(GstElement *depayloader, bool open)
{
    Gate *gate = gateOf(depayloader);
    if (!gate || open == isOpen(depayloader))
        return;
    if (!open) {
        gate->mode.store(Mode::Closed);
        return;
    }
    gate->lastRequestUs.store(-1);
    if (gate->vp8) {
        gate->mode.store(Mode::WaitingForKeyFrame);
        return;
    }
    gate->mode.store(Mode::Open);
    GstRef<GstPad> sink(gst_element_get_static_pad(depayloader, "sink"));
    gst_pad_push_event(sink.get(),
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

bool DecodeGate::isOpen(GstElement *depayloader)
{
    const Gate *gate = gateOf(depayloader);
    return !gate || gate->mode.load() != Mode::Closed;
}

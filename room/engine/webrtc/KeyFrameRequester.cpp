/*
 * Two pad probes share one state: the depayloader's asks upstream for a key frame as RTP arrives,
 * and the decoder's sets the flag that makes the first one remove itself.
 */
#include "room/engine/webrtc/KeyFrameRequester.h"

#include <atomic>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <memory>

namespace {

struct RequestState
{
    std::atomic<bool> decoded{false};
    std::atomic<gint64> lastRequestUs{-1};
};

using SharedState = std::shared_ptr<RequestState>;

// Each probe owns a shared_ptr of its own on the heap, so the state lives until both are gone, in
// whichever order.
gpointer share(const SharedState &state)
{
    return new SharedState(state);
}

void unshare(gpointer data)
{
    delete static_cast<SharedState *>(data);
}

RequestState &stateOf(gpointer data)
{
    return **static_cast<SharedState *>(data);
}

GstPadProbeReturn onRtp(GstPad *pad, GstPadProbeInfo *, gpointer data)
{
    RequestState &state = stateOf(data);
    if (state.decoded.load())
        return GST_PAD_PROBE_REMOVE;
    const gint64 now = g_get_monotonic_time();
    const gint64 last = state.lastRequestUs.load();
    // -1 means nothing was asked yet, so the first packet asks at once. After a request at
    // 1,000,000 us, the next goes out with the first packet from 1,050,000 us on.
    if (last >= 0 && now - last < KeyFrameRequester::retryIntervalMs * 1000)
        return GST_PAD_PROBE_OK;
    state.lastRequestUs.store(now);
    gst_pad_push_event(pad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecoded(GstPad *, GstPadProbeInfo *, gpointer data)
{
    stateOf(data).decoded.store(true);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

void KeyFrameRequester::attach(GstPad *depaySink, GstPad *decodedSrc)
{
    auto state = std::make_shared<RequestState>();
    gst_pad_add_probe(decodedSrc, GST_PAD_PROBE_TYPE_BUFFER, onDecoded, share(state), unshare);
    gst_pad_add_probe(depaySink,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      onRtp, share(state), unshare);
}

#include "room/engine/webrtc/LastFrameCache.h"

#include <gst/gst.h>
#include <mutex>

namespace {

constexpr const char *cacheKey = "parlavo-last-frame";

struct Cache
{
    std::mutex mutex;
    GstBuffer *latest = nullptr;

    ~Cache()
    {
        if (latest)
            gst_buffer_unref(latest);
    }
};

GstPadProbeReturn keep(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *cache = static_cast<Cache *>(data);
    GstBuffer *buffer = gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info));
    std::lock_guard lock(cache->mutex);
    if (cache->latest)
        gst_buffer_unref(cache->latest);
    cache->latest = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

void LastFrameCache::attach(GstElement *tee)
{
    auto *cache = new Cache;
    // The tee owns the cache; the probe only borrows it and goes with the
    // tee's pad, before the tee's data is destroyed.
    g_object_set_data_full(G_OBJECT(tee), cacheKey, cache,
                           [](gpointer data) { delete static_cast<Cache *>(data); });
    GstPad *sink = gst_element_get_static_pad(tee, "sink");
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, keep, cache, nullptr);
    gst_object_unref(sink);
}

void LastFrameCache::replay(GstPad *teeSrc)
{
    GstElement *tee = teeSrc ? gst_pad_get_parent_element(teeSrc) : nullptr;
    if (!tee)
        return;
    auto *cache = static_cast<Cache *>(g_object_get_data(G_OBJECT(tee), cacheKey));
    GstBuffer *buffer = nullptr;
    if (cache) {
        std::lock_guard lock(cache->mutex);
        if (cache->latest)
            buffer = gst_buffer_ref(cache->latest);
    }
    gst_object_unref(tee);
    // The pad's sticky events (caps, segment) go first, as for the tee's
    // own pushes; the branch scales and converts it on this thread.
    if (buffer)
        gst_pad_push(teeSrc, buffer);
}

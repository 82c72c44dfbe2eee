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

// Whether a branch of the tee takes its pictures now.
bool feedsABranch(GstElement *tee)
{
    bool linked = false;
    GstIterator *pads = gst_element_iterate_src_pads(tee);
    GValue pad = G_VALUE_INIT;
    bool more = true;
    while (more && !linked) {
        switch (gst_iterator_next(pads, &pad)) {
        case GST_ITERATOR_OK:
            linked = gst_pad_is_linked(GST_PAD(g_value_get_object(&pad)));
            g_value_reset(&pad);
            break;
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(pads);
            break;
        default:
            more = false;
        }
    }
    g_value_unset(&pad);
    gst_iterator_free(pads);
    return linked;
}

// The picture is held only while no window takes the pictures, which is
// when one attached later needs it, and as a copy: a buffer of the
// decoder's pool held would keep the pool one picture larger (0.35 MB at
// 640x360) for as long as the video runs, a copy goes when it is let go.
GstPadProbeReturn keep(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *cache = static_cast<Cache *>(data);
    GstElement *tee = GST_PAD_PARENT(pad);
    GstBuffer *buffer =
        tee && feedsABranch(tee) ? nullptr : gst_buffer_copy_deep(GST_PAD_PROBE_INFO_BUFFER(info));
    GstBuffer *previous = nullptr;
    {
        std::lock_guard lock(cache->mutex);
        previous = cache->latest;
        cache->latest = buffer;
    }
    if (previous)
        gst_buffer_unref(previous);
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

void LastFrameCache::clear(GstElement *tee)
{
    auto *cache = tee ? static_cast<Cache *>(g_object_get_data(G_OBJECT(tee), cacheKey)) : nullptr;
    if (!cache)
        return;
    GstBuffer *held = nullptr;
    {
        std::lock_guard lock(cache->mutex);
        std::swap(held, cache->latest);
    }
    if (held)
        gst_buffer_unref(held);
}

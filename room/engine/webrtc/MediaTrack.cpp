/*
 * Fans one media source out to many consumers through a tee, whose request pads tap() hands out
 * and untap() takes back. A probe on the tee's sink blanks the buffers of a disabled track, so the
 * branches go on receiving data at the same pace. stop() is final: it announces the end while the
 * tee still exists, then destroys the source. For remote video, a gate decides whether pictures
 * are decoded, and the decoder can be released only while that gate is closed.
 */
#include "room/engine/webrtc/MediaTrack.h"

#include "room/engine/capture/CameraDevices.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/DecodeGate.h"
#include "room/engine/webrtc/LastFrameCache.h"
#include "room/engine/webrtc/TrackSource.h"

#include <atomic>
#include <cstring>
#include <gst/audio/audio.h>
#include <gst/video/video.h>

using namespace Qt::StringLiterals;

// Held by both the track and the probe, so the streaming thread can still read it when the track
// is gone. Only enabled changes after the probe is installed, so kind needs no atomic.
struct MediaTrack::EnabledFlag
{
    std::atomic<bool> enabled{true};
    TrackKind kind;
};

namespace {

// Paints a raw video frame black, whatever its planar or packed YUV/RGB
// layout (the engine feeds I420, so that is the common case).
void paintBlack(GstBuffer *buffer, const GstVideoInfo &info)
{
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE))
        return;
    const bool yuv = GST_VIDEO_INFO_IS_YUV(&info);
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        auto *data = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const gint rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
        // In I420, plane 0 (Y) gets 16 and planes 1 and 2 (U and V) get 128, which is black in
        // limited range; RGB is black at 0.
        const int value = yuv ? (plane == 0 ? 16 : 128) : 0;
        std::memset(data, value, size_t(stride) * size_t(rows));
    }
    gst_video_frame_unmap(&frame);
}

// The fill value comes from the sample format, because zero bytes are not silence in unsigned
// formats.
void fillSilence(GstBuffer *buffer, const GstAudioInfo &info)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return;
    gst_audio_format_info_fill_silence(info.finfo, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
}

GstPadProbeReturn blankWhenDisabled(GstPad *pad, GstPadProbeInfo *info, gpointer userData)
{
    auto *flag = static_cast<std::shared_ptr<MediaTrack::EnabledFlag> *>(userData)->get();
    if (flag->enabled.load())
        return GST_PAD_PROBE_OK;
    GstCapsRef caps(gst_pad_get_current_caps(pad));
    if (!caps)
        return GST_PAD_PROBE_OK;
    // If the buffer is shared, this gives up our reference and returns a copy, so the probe info
    // must point at the result. Otherwise the pad would go on with a buffer it no longer owns.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (flag->kind == TrackKind::Video) {
        GstVideoInfo videoInfo;
        if (gst_video_info_from_caps(&videoInfo, caps.get()))
            paintBlack(buffer, videoInfo);
    } else {
        GstAudioInfo audioInfo;
        if (gst_audio_info_from_caps(&audioInfo, caps.get()))
            fillSilence(buffer, audioInfo);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

MediaTrack::MediaTrack(QString id, TrackKind kind, bool remote, GstElement *pipeline,
                       std::unique_ptr<TrackSource> source, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_kind(kind), m_remote(remote), m_pipeline(pipeline),
      m_source(std::move(source)), m_enabledFlag(std::make_shared<EnabledFlag>())
{
    // Must come before the probe is installed, as the streaming thread reads kind without a lock.
    m_enabledFlag->kind = kind;
    m_tee = m_source->tee();
    installContentProbe();
}

MediaTrack::~MediaTrack()
{
    stop();
}

QString MediaTrack::kindName() const
{
    return m_kind == TrackKind::Audio ? u"audio"_s : u"video"_s;
}

void MediaTrack::installContentProbe()
{
    GstRef<GstPad> sink(gst_element_get_static_pad(m_tee, "sink"));
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, blankWhenDisabled,
                      new std::shared_ptr<EnabledFlag>(m_enabledFlag), [](gpointer data) {
                          delete static_cast<std::shared_ptr<EnabledFlag> *>(data);
                      });
}

void MediaTrack::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // The probe reads only this atomic copy, so the change takes effect with the next buffer that
    // reaches the tee.
    m_enabledFlag->enabled.store(enabled);
    Q_EMIT enabledChanged(enabled);
}

void MediaTrack::stop()
{
    if (m_ended)
        return;
    // Set before the signal, so a slot that calls stop() again returns at once and tap() gives no
    // new pads, while m_tee is still there for untap().
    m_ended = true;
    // Consumers untap in their slots, before the tee goes away.
    Q_EMIT endedChanged();
    m_source.reset();
    m_tee = nullptr;
}

void MediaTrack::replaceSource(GstElement *source)
{
    // The element is taken over even when the track has ended. It goes to NULL before the unref,
    // since GStreamer elements must not be disposed of in a higher state.
    if (m_ended || !m_source) {
        gst_element_set_state(source, GST_STATE_NULL);
        gst_object_unref(source);
        return;
    }
    m_source->replaceSource(source);
}

QString MediaTrack::deviceName() const
{
    if (m_ended || !m_source)
        return {};
    // pulsesrc says which source it records from; v4l2src which path it opened.
    auto nameOf = [](GstElement *element) -> QString {
        if (const QString camera = CameraDevices::nameOf(element); !camera.isEmpty())
            return camera;
        // The check is for device-fd, not device, because alsasrc, for example, also has a device
        // property but no path in it.
        const char *property =
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), "current-device")
                ? "current-device"
                : (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device-fd")
                       ? "device"
                       : nullptr);
        if (!property)
            return {};
        gchar *name = nullptr;
        g_object_get(element, property, &name, nullptr);
        const QString result = QString::fromUtf8(name);
        g_free(name);
        return result;
    };
    GstElement *source = m_source->source();
    if (!GST_IS_BIN(source))
        return nameOf(source);
    QString result;
    GstIterator *children = gst_bin_iterate_recurse(GST_BIN(source));
    GValue child = G_VALUE_INIT;
    // The search covers nested bins and stops at the first element that yields a name. Resetting
    // the value drops the reference held on the child before the next one is stored.
    while (result.isEmpty() && gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
        result = nameOf(GST_ELEMENT(g_value_get_object(&child)));
        g_value_reset(&child);
    }
    g_value_unset(&child);
    gst_iterator_free(children);
    return result;
}

GstPad *MediaTrack::tap()
{
    if (m_ended || !m_tee)
        return nullptr;
    // The caller owns a reference to the returned pad and gives it back through untap().
    GstPad *pad = gst_element_request_pad_simple(m_tee, "src_%u");
    if (pad)
        catchUpStickyEvents(pad);
    return pad;
}

void MediaTrack::catchUpStickyEvents(GstPad *pad)
{
    // tee copies its input's sticky events to a new pad before it adds the
    // pad; an event that arrives in between (a remote track's first segment,
    // while its first packets flow) is forwarded to the other pads only. The
    // branch would then get data without a segment: the mixer times every
    // buffer from an empty segment, a critical warning each 20 ms.
    GstRef<GstPad> input(gst_element_get_static_pad(m_tee, "sink"));
    gst_pad_sticky_events_foreach(
        input.get(),
        [](GstPad *, GstEvent **event, gpointer data) {
            auto *target = static_cast<GstPad *>(data);
            // Only event types the pad lacks are stored, so one that the tee has already copied or
            // forwarded is not replaced. The lookup returns a reference, hence the unref.
            if (GstEvent *present = gst_pad_get_sticky_event(target, GST_EVENT_TYPE(*event), 0))
                gst_event_unref(present);
            else
                gst_pad_store_sticky_event(target, *event);
            return gboolean(TRUE);
        },
        pad);
}

void MediaTrack::untap(GstPad *pad)
{
    if (!pad)
        return;
    // After stop() m_tee is null, so only the reference from tap() is dropped. The parent check
    // does the same for a pad that no longer belongs to this tee.
    if (m_tee && GST_OBJECT_PARENT(pad) == GST_OBJECT(m_tee))
        gst_element_release_request_pad(m_tee, pad);
    gst_object_unref(pad);
}

void MediaTrack::setDecoding(bool decoding)
{
    if (!m_remote || m_kind != TrackKind::Video || !m_source || m_ended)
        return;
    if (decoding) {
        // The decoder is resumed before the gate opens, so that it is back when pictures are let
        // through.
        m_source->resumeDecoder();
        DecodeGate::setOpen(m_source->source(), true);
        return;
    }
    DecodeGate::setOpen(m_source->source(), false);
}

void MediaTrack::releaseDecoder()
{
    // Does nothing while the gate is open, so setDecoding(false) has to come first.
    if (!m_remote || m_kind != TrackKind::Video || !m_source || m_ended || decoding())
        return;
    m_source->suspendDecoder();
    // The window that stopped drawing keeps its last picture; a held copy
    // of it would keep a decoded picture for nobody.
    LastFrameCache::clear(m_tee);
}

bool MediaTrack::decoding() const
{
    // Local tracks, audio tracks and ended ones have no gate to ask and count as decoding.
    return !(m_remote && m_kind == TrackKind::Video && m_source) ||
           DecodeGate::isOpen(m_source->source());
}

#include "room/engine/webrtc/VideoRenderer.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/LastFrameCache.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"

#include <atomic>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <mutex>

using namespace Qt::StringLiterals;

// The newest frame, handed from the streaming thread to the UI thread. Only
// one hand-over is queued at a time: a slow UI skips frames, never piles
// them up.
struct VideoRenderer::FrameSlot
{
    std::mutex mutex;
    QImage latest;
    bool posted = false;
    std::atomic<quint64> frames{0};
    std::shared_ptr<GstThreadHop> hop;
};

namespace {

struct MappedFrame
{
    GstVideoFrame frame;
};

void unmapFrame(void *data)
{
    auto *mapped = static_cast<MappedFrame *>(data);
    GstBuffer *buffer = mapped->frame.buffer;
    gst_video_frame_unmap(&mapped->frame);
    Q_UNUSED(buffer);
    delete mapped;
}

// The image shares the buffer's memory (BGRx is QImage's RGB32 on little
// endian machines); the buffer is released with the last copy of the image.
QImage wrapSample(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    auto *mapped = new MappedFrame;
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        delete mapped;
        return {};
    }
    return QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                  GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
                  GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32, unmapFrame,
                  mapped);
}

// A picture is converted to RGB only once the window has taken the one
// before: a window that lags then holds two RGB pictures (the one it draws
// and the next), not three, and no picture is converted only to be
// replaced unseen. It shows the next picture one frame later instead.
GstPadProbeReturn skipWhileUntaken(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *slot = static_cast<std::shared_ptr<VideoRenderer::FrameSlot> *>(data)->get();
    std::lock_guard lock(slot->mutex);
    return slot->posted ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

} // namespace

int VideoRenderer::onNewSample(GstAppSink *sink, void *data)
{
    auto *slot = static_cast<std::shared_ptr<VideoRenderer::FrameSlot> *>(data)->get();
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    QImage image = wrapSample(sample);
    gst_sample_unref(sample); // the mapped frame holds the buffer
    slot->frames.fetch_add(1);
    std::lock_guard lock(slot->mutex);
    slot->latest = std::move(image);
    if (!slot->posted) {
        slot->posted = true;
        GstThreadHop *hop = slot->hop.get();
        hop->post([hop] { hop->owner<VideoRenderer>()->takeFrame(); });
    }
    return GST_FLOW_OK;
}

VideoRenderer::VideoRenderer(GstElement *pipeline, QObject *parent)
    : QObject(parent), m_pipeline(pipeline), m_releaseTimer(new QTimer(this)),
      m_hop(std::make_shared<GstThreadHop>(this)), m_slot(std::make_shared<FrameSlot>())
{
    m_slot->hop = m_hop;
    m_releaseTimer->setSingleShot(true);
    m_releaseTimer->setInterval(releaseDelayMs);
    connect(m_releaseTimer, &QTimer::timeout, this, &VideoRenderer::releaseWhileHidden);
}

VideoRenderer::~VideoRenderer()
{
    m_hop->cancel();
    detach();
}

QCoro::Task<> VideoRenderer::initialize()
{
    co_return;
}

void VideoRenderer::setSource(MediaStream *stream)
{
    if (m_disposed)
        return;
    disconnect(m_streamConnection);
    detach();
    m_stream = stream;
    if (!stream)
        return;
    if (MediaTrack *track = stream->firstVideoTrack())
        attach(track);
    // Remote streams gain their video when its first packet arrives.
    m_streamConnection = connect(stream, &MediaStream::trackAdded, this, [this](MediaTrack *track) {
        if (!m_track && track->kind() == TrackKind::Video)
            attach(track);
    });
}

void VideoRenderer::setMaximumSize(QSize size)
{
    m_maximumSize = size;
    if (!m_scaleFilter)
        return;
    // The bound applies to the decoded (YUV) picture, before the conversion
    // to RGB: only the pixels that are drawn are converted.
    if (size.isEmpty()) {
        setCaps(m_scaleFilter, "video/x-raw");
    } else {
        const QByteArray caps = "video/x-raw,pixel-aspect-ratio=1/1,width=[1," +
                                QByteArray::number(size.width()) + "],height=[1," +
                                QByteArray::number(size.height()) + "]";
        setCaps(m_scaleFilter, caps.constData());
    }
}

void VideoRenderer::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown)
        m_releaseTimer->stop();
    else
        m_releaseTimer->start();
    if (!m_track)
        return;
    if (shown)
        openBranch();
    m_track->setDecoding(shown);
}

void VideoRenderer::releaseWhileHidden()
{
    // Out of sight, the window keeps its last picture and nothing more: the
    // branch goes with its pools of pictures, and comes back when shown.
    if (m_shown || !m_track)
        return;
    closeBranch();
    m_track->releaseDecoder();
}

void VideoRenderer::attach(MediaTrack *track)
{
    if (track->ended())
        return;
    m_track = track;
    // A renderer hidden for long has no branch; it makes one when shown.
    if (m_shown || m_releaseTimer->isActive())
        openBranch();
    track->setDecoding(m_shown);
    if (!m_shown && !m_releaseTimer->isActive())
        track->releaseDecoder();
    m_trackConnection = connect(track, &MediaTrack::endedChanged, this, &VideoRenderer::detach);
}

void VideoRenderer::openBranch()
{
    if (!m_track || !m_branch.isEmpty())
        return;
    GstPad *teePad = m_track->tap();
    if (!teePad)
        return; // ended
    // Scale first, in the decoder's YUV (half the bytes of RGB, and the
    // chroma planes a quarter each), then convert what is left to RGB. A
    // leaky queue of its own between the two: the thread that decodes is
    // one of webrtcbin's, and an appsink waiting to preroll would hold it,
    // and with it the pads webrtcbin deactivates when it stops (a room left
    // for good in the soak); the queue drops instead. Behind the scaler it
    // holds the drawn size, not the decoded one, and the decoder's picture
    // goes back to its pool as soon as it is scaled.
    GstElement *scale = makeElement("videoscale");
    m_scaleFilter = makeElement("capsfilter");
    GstElement *queue = makeElement("queue");
    g_object_set(queue, "leaky", 2, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time",
                 guint64(0), nullptr);
    GstElement *convert = makeElement("videoconvert");
    GstElement *format = makeElement("capsfilter");
    setCaps(format, "video/x-raw,format=BGRx");
    GstElement *sink = makeElement("appsink");
    // Every picture the sink has passed on is the window's (frame()); a
    // last sample of its own would keep one more RGB picture per window.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, "async", FALSE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *sink, gpointer data) {
        return GstFlowReturn(onNewSample(sink, data));
    };
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::shared_ptr<FrameSlot>(m_slot),
        [](gpointer data) { delete static_cast<std::shared_ptr<FrameSlot> *>(data); });
    GstRef<GstPad> convertInput(gst_element_get_static_pad(convert, "sink"));
    gst_pad_add_probe(convertInput.get(), GST_PAD_PROBE_TYPE_BUFFER, skipWhileUntaken,
                      new std::shared_ptr<FrameSlot>(m_slot), [](gpointer data) {
                          delete static_cast<std::shared_ptr<FrameSlot> *>(data);
                      });
    m_branch = {scale, m_scaleFilter, queue, convert, format, sink};
    setMaximumSize(m_maximumSize);
    addAndLink(m_pipeline, m_branch);
    syncWithParent(m_branch);
    m_teePad = teePad;
    GstRef<GstPad> branchSink(gst_element_get_static_pad(scale, "sink"));
    gst_pad_link(m_teePad, branchSink.get());
    LastFrameCache::replay(m_teePad);
}

void VideoRenderer::closeBranch()
{
    if (m_track)
        m_track->untap(m_teePad);
    else if (m_teePad)
        gst_object_unref(m_teePad);
    m_teePad = nullptr;
    if (!m_branch.isEmpty())
        removeFromBin(m_pipeline, m_branch);
    m_branch.clear();
    m_scaleFilter = nullptr;
}

void VideoRenderer::detach()
{
    disconnect(m_trackConnection);
    if (m_track)
        m_track->setDecoding(true); // for whoever shows it next
    closeBranch();
    m_track = nullptr;
}

void VideoRenderer::takeFrame()
{
    QImage image;
    {
        std::lock_guard lock(m_slot->mutex);
        image = std::move(m_slot->latest);
        m_slot->latest = QImage();
        m_slot->posted = false;
    }
    if (image.isNull() || m_disposed)
        return;
    const QSize before = m_frame.size();
    m_frame = std::move(image);
    if (m_frame.size() != before)
        Q_EMIT frameSizeChanged(m_frame.size());
    Q_EMIT frameChanged();
}

quint64 VideoRenderer::frameCount() const
{
    return m_slot->frames.load();
}

void VideoRenderer::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_streamConnection);
    detach();
    m_stream = nullptr;
}

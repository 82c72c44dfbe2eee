#include "room/engine/webrtc/RtpSender.h"

#include "app/base/AppError.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/MediaTrack.h"

#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <gst/video/video.h>
#include <utility>

using namespace Qt::StringLiterals;

// Payload types and formats the engine offers.
namespace {
constexpr const char *videoRtpCaps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
    "rtcp-fb-nack-pli=(boolean)true";
constexpr const char *audioRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2";

// A queue answers a serialized query (allocation, drain) only once its
// own thread has taken it, and the asking thread waits for that: the
// capture's, which also feeds the previews and other senders. This thread
// may be held for long (webrtcbin parks media in a blocking probe until its
// m-line runs); a capture waiting for it stalls, and whoever stops that
// capture on the UI thread waits for it in turn. The encoder branch needs
// no pool or drain from the capture, so the query is answered at the door.
void answerSerializedQueries(GstElement *queue)
{
    GstRef<GstPad> input(gst_element_get_static_pad(queue, "sink"));
    gst_pad_add_probe(
        input.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
        [](GstPad *, GstPadProbeInfo *info, gpointer) {
            return GST_QUERY_IS_SERIALIZED(GST_PAD_PROBE_INFO_QUERY(info)) ? GST_PAD_PROBE_HANDLED
                                                                           : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
}
// libvpx's second thread pays only from VGA up: for a 640x360 picture it
// added a quarter to a half to the encoder's CPU time for the same PSNR
// (300 frames of the moving test pattern and of a moving ball at
// 1.2 Mbit/s), on top of one more thread to schedule per sender. Chosen
// again for each picture size the encoder is given (camera, screen),
// before it configures itself for that size.
void chooseEncoderThreads(GstElement *encoder)
{
    GstRef<GstPad> sink(gst_element_get_static_pad(encoder, "sink"));
    gst_pad_add_probe(
        sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer) {
            GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
            GstCaps *caps = nullptr;
            GstVideoInfo video;
            if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
                return GST_PAD_PROBE_OK;
            gst_event_parse_caps(event, &caps);
            if (!caps || !gst_video_info_from_caps(&video, caps))
                return GST_PAD_PROBE_OK;
            const int wanted = video.width * video.height >= 640 * 480 ? 2 : 1;
            GstRef<GstElement> vp8(gst_pad_get_parent_element(pad));
            int threads = 0;
            g_object_get(vp8.get(), "threads", &threads, nullptr);
            if (threads != wanted)
                g_object_set(vp8.get(), "threads", wanted, nullptr);
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
}
} // namespace

struct RtpSender::SendGate
{
    std::atomic<bool> muted{false};
    std::atomic<bool> negotiated{false};
    std::atomic<quint64> packets{0};
    std::atomic<quint64> bytes{0};
};

struct RtpSender::Input
{
    MediaTrack *track = nullptr;
    GstPad *teePad = nullptr;
    GstElement *queue = nullptr;
    GstPad *selectorPad = nullptr;
};

RtpSender::RtpSender(TrackKind kind, QString streamId, GstElement *pipeline, GstElement *webrtcbin,
                     QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_kind(kind),
      m_ssrc(QRandomGenerator::global()->generate() | 1u), m_streamId(std::move(streamId)),
      m_pipeline(pipeline), m_webrtcbin(webrtcbin), m_gate(std::make_shared<SendGate>())
{
    m_selector = makeElement("input-selector");
    // Inputs not chosen drop at once instead of waiting for the chosen one.
    g_object_set(m_selector, "sync-streams", FALSE, nullptr);
    GstElement *filter = makeElement("capsfilter");
    if (kind == TrackKind::Video) {
        GstElement *convert = makeElement("videoconvert");
        // The picture fits the path: scaled down and thinned out before the
        // encoder, by the caps of m_format (setVideoLimits), so the far end
        // only sees a new size in the stream (its decoder follows), with no
        // renegotiation.
        GstElement *scale = makeElement("videoscale");
        GstElement *rate = makeElement("videorate");
        g_object_set(rate, "drop-only", TRUE, nullptr);
        m_format = makeElement("capsfilter");
        GstElement *encoder = makeElement("vp8enc");
        // Real-time settings: lowest delay, fastest preset, steady bit rate,
        // a key frame at least every 5 s for late subscribers.
        g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "target-bitrate", 1200000,
                     "end-usage", 1 /* cbr */, "lag-in-frames", 0, "keyframe-max-dist", 150,
                     "threads", 1, "error-resilient", 1, nullptr);
        chooseEncoderThreads(encoder);
        // The rate follows the path, so no frame may spend much more than
        // its share: the encoder models a receiver buffer of 1 s (it starts
        // half full) instead of 6 s, which keeps the first key frame from
        // taking seconds of a narrow path, and a key frame gets at most nine
        // frames' budget. Below its quality floor VP8 spends more than its
        // target whatever the quantizer (588 kbit/s for 95 at 640x360): it
        // drops a frame whenever its buffer falls under 30 %, so that the
        // rate on the wire holds. Overshoot is limited to 15 %, so that
        // after a squeeze the buffer's debt is small and the rate follows a
        // rising target at once.
        g_object_set(encoder, "buffer-size", 1000, "buffer-initial-size", 500,
                     "buffer-optimal-size", 600, "max-intra-bitrate", 900, "dropframe-threshold",
                     30, "overshoot", 15, nullptr);
        GstElement *payloader = makeElement("rtpvp8pay");
        g_object_set(payloader, "pt", 96, "picture-id-mode", 2, "ssrc", guint(m_ssrc), nullptr);
        setCaps(filter, videoRtpCaps);
        m_chain = {m_selector, convert, scale, rate, m_format, encoder, payloader, filter};
        m_encoder = encoder;
        m_targetBitrate = 1200000;
        setVideoLimits(0, 30);
    } else {
        GstElement *convert = makeElement("audioconvert");
        GstElement *resample = makeElement("audioresample");
        GstElement *format = makeElement("capsfilter");
        setCaps(format, "audio/x-raw,rate=48000,channels=1");
        GstElement *encoder = makeElement("opusenc");
        g_object_set(encoder, "bitrate", 32000, "inband-fec", TRUE, "frame-size", 20, nullptr);
        GstElement *payloader = makeElement("rtpopuspay");
        g_object_set(payloader, "pt", 111, "ssrc", guint(m_ssrc), nullptr);
        setCaps(filter, audioRtpCaps);
        m_chain = {m_selector, convert, resample, format, encoder, payloader, filter};
        m_encoder = encoder;
        m_targetBitrate = 32000;
    }
    addAndLink(m_pipeline, m_chain);

    // A muted sender (stopped transceiver) sends nothing at all. Nor does
    // one whose m-line is not negotiated yet: webrtcbin would hold that
    // media in a blocking probe on its sink pad, and with it the streaming
    // thread, so that neither a track switch nor a stop could take this
    // chain apart (a parked thread also answers no allocation query). The
    // drop is before the encoder, so the first frame sent is a key frame.
    GstRef<GstPad> selectorSrc(gst_element_get_static_pad(m_selector, "src"));
    gst_pad_add_probe(
        selectorSrc.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            auto *gate = static_cast<std::shared_ptr<SendGate> *>(data)->get();
            const bool open = gate->negotiated.load() && !gate->muted.load();
            return open ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        },
        new std::shared_ptr<SendGate>(m_gate),
        [](gpointer data) { delete static_cast<std::shared_ptr<SendGate> *>(data); });

    m_webrtcPad = gst_element_request_pad_simple(m_webrtcbin, "sink_%u");
    if (!m_webrtcPad) {
        removeFromBin(m_pipeline, m_chain);
        throw AppError(u"the peer connection refused a new track"_s);
    }
    // The stream id goes into the SDP's ssrc msid line.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(m_webrtcPad), "msid"))
        g_object_set(m_webrtcPad, "msid", m_streamId.toUtf8().constData(), nullptr);
    GstRef<GstPad> filterSrc(gst_element_get_static_pad(filter, "src"));
    if (gst_pad_link(filterSrc.get(), m_webrtcPad) != GST_PAD_LINK_OK) {
        release();
        throw AppError(u"cannot link the track to the peer connection"_s);
    }
    syncWithParent(m_chain);

    // What leaves for the peer connection, for the send rate's arithmetic.
    gst_pad_add_probe(
        filterSrc.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            auto *gate = static_cast<std::shared_ptr<SendGate> *>(data)->get();
            gate->packets.fetch_add(1);
            gate->bytes.fetch_add(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<SendGate>(m_gate),
        [](gpointer data) { delete static_cast<std::shared_ptr<SendGate> *>(data); });
}

void RtpSender::setVideoLimits(int maxHeight, int maxFrameRate)
{
    if (m_released || !m_format || (maxHeight == m_maxHeight && maxFrameRate == m_maxFrameRate))
        return;
    m_maxHeight = maxHeight;
    m_maxFrameRate = maxFrameRate;
    // Ranges, not sizes: a source already smaller or slower passes as it
    // is, and the scaler keeps the source's shape.
    QByteArray caps = "video/x-raw,format=I420,framerate=(fraction)[0/1," +
                      QByteArray::number(std::max(maxFrameRate, 1)) + "/1]";
    if (maxHeight > 0)
        caps += ",pixel-aspect-ratio=(fraction)1/1,height=(int)[1," +
                QByteArray::number(maxHeight) + "]";
    setCaps(m_format, caps.constData());
}

void RtpSender::setExpectedLoss(int percent)
{
    if (m_released || m_kind != TrackKind::Audio)
        return;
    m_expectedLoss = std::clamp(percent, 0, 100);
    g_object_set(m_encoder, "packet-loss-percentage", m_expectedLoss, nullptr);
}

quint64 RtpSender::sentPackets() const
{
    return m_gate->packets.load();
}

quint64 RtpSender::sentBytes() const
{
    return m_gate->bytes.load();
}

QByteArray RtpSender::rtpCaps() const
{
    return QByteArray(m_kind == TrackKind::Video ? videoRtpCaps : audioRtpCaps) + ",ssrc=(uint)" +
           QByteArray::number(m_ssrc);
}

RtpSender::~RtpSender()
{
    release();
}

QString RtpSender::trackId() const
{
    return m_track ? m_track->id() : QString();
}

void RtpSender::replaceTrack(MediaTrack *track)
{
    if (m_released || track == m_track)
        return;
    if (track && track->kind() != m_kind)
        throw AppError(u"a %1 sender cannot send a %2 track"_s.arg(
            m_kind == TrackKind::Audio ? u"audio"_s : u"video"_s, track->kindName()));
    if (m_announcedTrackId.isEmpty() && track)
        m_announcedTrackId = track->id();

    std::unique_ptr<Input> old = std::move(m_input);
    if (m_track)
        disconnect(m_track, nullptr, this, nullptr);
    m_track = track;
    if (track && !track->ended()) {
        auto input = std::make_unique<Input>();
        input->track = track;
        input->teePad = track->tap();
        input->queue = makeElement("queue");
        // Never let a slow encoder stall the capture or the preview.
        g_object_set(input->queue, "leaky", 2, "max-size-buffers", 3, "max-size-bytes", 0,
                     "max-size-time", guint64(0), nullptr);
        if (m_kind == TrackKind::Audio)
            g_object_set(input->queue, "max-size-buffers", 0, "max-size-time",
                         guint64(200 * GST_MSECOND), nullptr);
        answerSerializedQueries(input->queue);
        gst_bin_add(GST_BIN(m_pipeline), input->queue);
        input->selectorPad = gst_element_request_pad_simple(m_selector, "sink_%u");
        GstRef<GstPad> queueSrc(gst_element_get_static_pad(input->queue, "src"));
        gst_pad_link(queueSrc.get(), input->selectorPad);
        gst_element_sync_state_with_parent(input->queue);
        GstRef<GstPad> queueSink(gst_element_get_static_pad(input->queue, "sink"));
        gst_pad_link(input->teePad, queueSink.get());
        g_object_set(m_selector, "active-pad", input->selectorPad, nullptr);
        m_input = std::move(input);
        connect(track, &MediaTrack::endedChanged, this, &RtpSender::onTrackEnded);
    }
    dropInput(old);
    Q_EMIT trackChanged();
}

void RtpSender::onTrackEnded()
{
    dropInput(m_input);
    m_track = nullptr;
    Q_EMIT trackChanged();
}

void RtpSender::dropInput(std::unique_ptr<Input> &input)
{
    if (!input)
        return;
    if (input->teePad)
        input->track->untap(input->teePad);
    removeFromBin(m_pipeline, {input->queue});
    gst_element_release_request_pad(m_selector, input->selectorPad);
    gst_object_unref(input->selectorPad);
    input.reset();
}

void RtpSender::setMuted(bool muted)
{
    m_gate->muted.store(muted);
}

bool RtpSender::muted() const
{
    return m_gate->muted.load();
}

void RtpSender::setTargetBitrate(int bitsPerSecond)
{
    if (m_released || bitsPerSecond <= 0 || bitsPerSecond == m_targetBitrate)
        return;
    m_targetBitrate = bitsPerSecond;
    // Both encoders take a new rate while they run, from the next frame on.
    if (m_kind == TrackKind::Video)
        g_object_set(m_encoder, "target-bitrate", bitsPerSecond, nullptr);
    else
        g_object_set(m_encoder, "bitrate", bitsPerSecond, nullptr);
}

void RtpSender::setNegotiated()
{
    m_gate->negotiated.store(true);
}

void RtpSender::untapTrack()
{
    if (m_input)
        m_input->track->untap(std::exchange(m_input->teePad, nullptr));
}

void RtpSender::release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_track)
        disconnect(m_track, nullptr, this, nullptr);
    // Should webrtcbin hold a buffer on its sink pad in its blocking probe
    // after all (the gate opens on our reading of the negotiation), our
    // streaming thread is parked inside it, holding the stream lock that
    // stopping any element of this chain waits for; releasing the pad does
    // not wake it. Deactivating the pad flushes it, and only that lets the
    // thread return. The track's tee is let go before that, so the flushing
    // result cannot travel up into a capture others still use.
    untapTrack();
    if (m_webrtcPad)
        gst_pad_set_active(m_webrtcPad, FALSE);
    // Then the chain stops, upstream first: once the queue is down its
    // thread (the encoder's) has left the chain for good. Only then may the
    // request pad go: webrtcbin frees what stands behind it, and a thread
    // still in the chain (a payloader's caps query, a late buffer) would
    // reach into freed memory.
    dropInput(m_input);
    m_track = nullptr;
    for (GstElement *element : std::as_const(m_chain)) {
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
    }
    if (m_webrtcPad) {
        if (GST_OBJECT_PARENT(m_webrtcPad))
            gst_element_release_request_pad(m_webrtcbin, m_webrtcPad);
        gst_object_unref(m_webrtcPad);
        m_webrtcPad = nullptr;
    }
    removeFromBin(m_pipeline, m_chain);
}

#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/AudioOutput.h"
#include "room/engine/webrtc/DecodeGate.h"
#include "room/engine/webrtc/KeyFrameRequester.h"
#include "room/engine/webrtc/LastFrameCache.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/TrackSource.h"
#include "room/engine/webrtc/Transceiver.h"

#include <QUuid>
#include <cstdio>
#include <gst/webrtc/webrtc.h>

// Remote tracks: the decode chain of each new remote m-line, built on the
// streaming thread, and its adoption as a track of a remote stream on the
// UI thread.

using namespace Qt::StringLiterals;

// The SSRC a webrtcbin source pad carries, from the rtpbin pad behind it
// ("recv_rtp_src_SESSION_SSRC_PT"), else from its caps; 0 when neither says.
quint32 PeerConnection::ssrcOfRemotePad(GstPad *pad)
{
    quint32 ssrc = 0;
    if (GST_IS_GHOST_PAD(pad)) {
        if (GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad))) {
            guint session = 0, found = 0, payload = 0;
            gchar *name = gst_pad_get_name(target);
            if (std::sscanf(name, "recv_rtp_src_%u_%u_%u", &session, &found, &payload) == 3)
                ssrc = found;
            g_free(name);
            gst_object_unref(target);
        }
    }
    if (ssrc == 0) {
        GstCapsRef caps(gst_pad_get_current_caps(pad));
        guint found = 0;
        if (caps && gst_caps_get_size(caps.get()) > 0 &&
            gst_structure_get_uint(gst_caps_get_structure(caps.get(), 0), "ssrc", &found))
            ssrc = found;
    }
    return ssrc;
}

// Streaming thread: depayload and decode the new remote m-line into a tee.
void PeerConnection::buildRemoteChain(GstElement *pipeline, GstPad *pad, PendingRemote &pending)
{
    GstCapsRef caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure = gst_caps_get_structure(caps.get(), 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(structure, "media"));
    const QString encoding =
        QString::fromUtf8(gst_structure_get_string(structure, "encoding-name")).toUpper();
    QList<GstElement *> chain;
    GstElement *decoder = nullptr;
    const bool h264 = encoding == u"H264";
    const bool decodable =
        encoding == u"VP8" ||
        (h264 && (hasElementFactory("avdec_h264") || hasElementFactory("openh264dec")));
    if (media == u"video" && decodable) {
        pending.kind = TrackKind::Video;
        // Browsers and hardware peers may send H.264; we send VP8 only.
        GstElement *depay = makeElement(h264 ? "rtph264depay" : "rtpvp8depay");
        // Ask again when packets are lost, and show nothing before the first
        // key frame. After the first picture, VP8 (sent error-resilient) goes on
        // decoding past a lost frame until the key frame asked for arrives:
        // without retransmission (the SFU drops RTX), waiting froze the
        // picture after nearly every loss on a lossy path.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe"))
            g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", h264 ? TRUE : FALSE,
                         nullptr);
        // Closed while no window draws the video (MediaTrack::setDecoding).
        // Its probe comes before the key frame requester's: a packet it
        // drops reaches no later probe, so a video hidden from the start
        // asks the sender for nothing until it is shown.
        DecodeGate::attach(depay, !h264);
        chain = {depay};
        // One decoding thread per stream. By default both decoders start
        // one per core (libvpx up to eight): for a 640x360 picture those
        // threads meet at every macroblock row, and a room of eight had some
        // fifty of them waking each other, with more time spent scheduling
        // than decoding.
        if (h264) {
            chain.append(makeElement("h264parse"));
            decoder = makeElement(hasElementFactory("avdec_h264") ? "avdec_h264" : "openh264dec");
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "max-threads"))
                g_object_set(decoder, "max-threads", 1, nullptr);
        } else {
            decoder = makeElement("vp8dec");
            g_object_set(decoder, "threads", 1u, nullptr);
        }
        GstElement *convert = makeElement("videoconvert");
        GstElement *format = makeElement("capsfilter");
        setCaps(format, "video/x-raw,format=I420");
        chain << decoder << convert << format;
    } else if (media == u"audio" && encoding == u"OPUS") {
        pending.kind = TrackKind::Audio;
        GstElement *depay = makeElement("rtpopusdepay");
        GstElement *opus = makeElement("opusdec");
        g_object_set(opus, "plc", TRUE, nullptr);
        GstElement *convert = makeElement("audioconvert");
        GstElement *resample = makeElement("audioresample");
        GstElement *format = makeElement("capsfilter");
        setCaps(format, AudioOutput::mixFormat);
        chain = {depay, opus, convert, resample, format};
    } else {
        // A codec we do not decode: swallow it so webrtcbin keeps running.
        GstElement *sink = makeElement("fakesink");
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        GstRef<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
        gst_pad_link(pad, sinkPad.get());
        gst_element_sync_state_with_parent(sink);
        pending.chain = {sink};
        pending.kind = TrackKind::Video;
        pending.pad = nullptr;
        gst_object_unref(pad);
        return;
    }
    GstElement *tee = makeElement("tee");
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    if (decoder)
        LastFrameCache::attach(tee); // the first picture often comes before its window
    chain.append(tee);
    addAndLink(pipeline, chain);
    syncWithParent(chain);
    GstRef<GstPad> depaySink(gst_element_get_static_pad(chain.first(), "sink"));
    if (decoder) {
        GstRef<GstPad> decodedSrc(gst_element_get_static_pad(decoder, "src"));
        KeyFrameRequester::attach(depaySink.get(), decodedSrc.get());
    }
    gst_pad_link(pad, depaySink.get());
    pending.chain = chain;
}

void PeerConnection::adoptRemote(const std::shared_ptr<PendingRemote> &pending)
{
    if (m_closed || !pending->pad || pending->chain.size() < 2) {
        if (!pending->chain.isEmpty()) {
            if (m_closed) {
                removeFromBin(m_pipeline, pending->chain);
            } else {
                m_absorbers.append(pending->chain);
            }
        }
        if (pending->pad)
            gst_object_unref(pending->pad);
        pending->pad = nullptr;
        return;
    }
    // The m-line is the one whose description announced this SSRC. The pad's
    // transceiver comes second: webrtcbin hands the pad of an SSRC it cannot
    // place to the first m-line's transceiver (see keepRemoteSsrcsTied).
    QString mid = m_remoteMidsBySsrc.value(pending->ssrc);
    GstWebRTCRTPTransceiver *gstTransceiver = nullptr;
    if (mid.isEmpty() &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(pending->pad), "transceiver"))
        g_object_get(pending->pad, "transceiver", &gstTransceiver, nullptr);
    if (gstTransceiver) {
        mid = wrap(gstTransceiver)->mid();
        gst_object_unref(gstTransceiver);
    }
    QString streamId = m_remoteStreamIds.value(mid);
    if (streamId.isEmpty() &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(pending->pad), "msid")) {
        gchar *msid = nullptr;
        g_object_get(pending->pad, "msid", &msid, nullptr);
        streamId = QString::fromUtf8(msid);
        g_free(msid);
    }
    if (streamId.isEmpty())
        streamId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    auto source = std::make_unique<TrackSource>(m_pipeline, pending->chain, pending->pad);
    pending->pad = nullptr; // the source owns the reference now
    auto *track = new MediaTrack(QUuid::createUuid().toString(QUuid::WithoutBraces), pending->kind,
                                 true, m_pipeline, std::move(source), parent());
    m_remoteTracks.append(track);
    if (track->kind() == TrackKind::Audio && m_audioOutput) {
        m_audioOutput->play(track);
        AudioOutput *output = m_audioOutput;
        connect(track, &MediaTrack::endedChanged, this,
                [output, track] { output->stopPlaying(track); });
    }
    MediaStream *stream = m_remoteStreams.value(streamId);
    // A disposed stream has stopped its tracks for good: new media under the
    // same id starts a stream of its own.
    if (!stream || stream->disposed()) {
        stream = new MediaStream(streamId, parent());
        m_remoteStreams.insert(streamId, stream);
    }
    stream->addTrack(track);
    Q_EMIT this->track(stream, track, mid);
}

#include "room/engine/webrtc/PeerConnection.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/JitterBufferWatch.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/SendRateController.h"
#include "room/engine/webrtc/Transceiver.h"

#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <gst/webrtc/webrtc.h>
#include <memory>
#include <mutex>

// The connection's life: the webrtcbin it owns, the webrtcbin signals
// carried to the UI thread, close and dispose. The rest lives beside this
// file: descriptions and transceivers (PeerConnectionDescriptions.cpp), ICE
// (PeerConnectionIce.cpp), the DTLS handshake (PeerConnectionDtls.cpp) and
// remote tracks (PeerConnectionRemoteTracks.cpp).

using namespace Qt::StringLiterals;

namespace {

// webrtcbin ties each received SSRC to its m-line by the remote description's
// ssrc lines, and forgets the tie when rtpbin says the sender timed out,
// left (BYE) or went silent. A far end may hold a stream back for a while
// and send it again (the SFU holds back an audience member's media until
// the member may be heard): webrtcbin then takes it for an SSRC of no
// m-line and hands its pad to the first m-line's transceiver, our camera's.
// Asked for our camera's codecs at the next renegotiation, it finds that
// pad's (audio, say), rejects our camera's m-line in the answer as a bare
// copy of the offer's, and then refuses its own answer ("No fingerprint
// lines in sdp for media 0"): the room ends. The description stays the
// truth about which SSRC belongs where for the whole connection, so those
// handlers of webrtcbin's, which only drop the tie, are taken off.
void keepRemoteSsrcsTied(GstElement *webrtcbin)
{
    GstElement *rtpbin = nullptr;
    GstIterator *children = gst_bin_iterate_elements(GST_BIN(webrtcbin));
    GValue child = G_VALUE_INIT;
    while (!rtpbin && gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&child));
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpbin") == 0)
            rtpbin = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&child);
    }
    g_value_unset(&child);
    gst_iterator_free(children);
    if (!rtpbin)
        return;
    for (const char *name : {"on-sender-timeout", "on-timeout", "on-bye-ssrc", "on-bye-timeout"}) {
        const guint id = g_signal_lookup(name, G_OBJECT_TYPE(rtpbin));
        if (id != 0)
            g_signal_handlers_disconnect_matched(
                rtpbin, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), id, 0, nullptr,
                nullptr, webrtcbin);
    }
    gst_object_unref(rtpbin);
}

// Waits, at most `limit`, until webrtcbin's own thread has run what was
// queued on it. Stopping webrtcbin waits for that thread while holding
// webrtcbin's state lock, and an operation still running there (a remote
// description being applied starts the elements it adds) waits for that
// same lock: the two never end. Statistics are queued behind whatever
// runs, so their answer says the queue has drained; a closed webrtcbin
// answers at once.
void drainOperations(GstElement *webrtcbin, std::chrono::milliseconds limit)
{
    struct Drained
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto drained = std::make_shared<Drained>();
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *, gpointer data) {
            Drained &state = **static_cast<std::shared_ptr<Drained> *>(data);
            {
                std::lock_guard lock(state.mutex);
                state.done = true;
            }
            state.changed.notify_all();
        },
        new std::shared_ptr<Drained>(drained),
        [](gpointer data) { delete static_cast<std::shared_ptr<Drained> *>(data); });
    g_signal_emit_by_name(webrtcbin, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
    std::unique_lock lock(drained->mutex);
    drained->changed.wait_for(lock, limit, [&] { return drained->done; });
}

} // namespace

PeerConnection::PeerConnection(GstElement *pipeline, const PeerConfiguration &config,
                               const QStringList &localAddresses, AudioOutput *audioOutput,
                               QObject *parent)
    : QObject(parent), m_pipeline(pipeline), m_audioOutput(audioOutput),
      m_hop(std::make_shared<GstThreadHop>(this))
{
    m_webrtcbin = makeElement("webrtcbin");
    gst_object_ref_sink(m_webrtcbin);
    g_object_set(m_webrtcbin, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    keepRemoteSsrcsTied(m_webrtcbin);
    m_jitterBufferWatch = new JitterBufferWatch(m_webrtcbin, this);
    // Every DTLS transport of this connection presents the process's ECDSA
    // certificate, made ahead of time, instead of the dtls plugin's RSA one.
    // (Sessions and transports are made later, as descriptions apply.)
    // Transports are made while a description is applied, before any
    // handshake; the first offer is written before that, with the plugin's
    // fingerprint, so editOutgoing() puts ours into every description.
    g_signal_connect(m_webrtcbin, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *element, gpointer) {
                         GstElementFactory *factory = gst_element_get_factory(element);
                         const gchar *name = factory ? GST_OBJECT_NAME(factory) : "";
                         if (g_strcmp0(name, "dtlssrtpdec") == 0)
                             g_object_set(element, "pem", DtlsCertificate::pem().constData(),
                                          nullptr);
                         // A key frame request (RTCP PLI) waits for the next
                         // RTCP packet, which the session schedules from its
                         // RTCP bandwidth: by default 5 % of a bandwidth it
                         // has not measured yet at the start of a call, so
                         // the first requests went out 100-400 ms late. A
                         // fixed budget of 8 kB/s (about 5 % of a call's
                         // media) with a 10 ms floor sends them within a few
                         // ms.
                         if (g_strcmp0(name, "rtpsession") == 0)
                             g_object_set(element, "rtcp-min-interval", guint64(10 * GST_MSECOND),
                                          "rtcp-fraction", 8000.0, nullptr);
                         if (g_strcmp0(name, "rtpjitterbuffer") == 0)
                             JitterBufferWatch::prepare(element);
                         // webrtcbin holds every outgoing buffer in a
                         // clocksync until its capture time plus the
                         // pipeline's latency. Our sources are live, so that
                         // only delays: each video frame waited a whole frame
                         // interval (33 ms at 30 fps) before it was sent, a
                         // joiner's first key frame too.
                         if (g_strcmp0(name, "clocksync") == 0)
                             g_object_set(element, "sync", FALSE, nullptr);
                     }),
                     nullptr);
    m_sendRate = new SendRateController(m_webrtcbin, this);
    configureIce(config, localAddresses);
    connectWebrtcSignals();
    gst_bin_add(GST_BIN(m_pipeline), m_webrtcbin);
    gst_element_sync_state_with_parent(m_webrtcbin);
}

PeerConnection::~PeerConnection()
{
    m_hop->cancel();
    releaseMedia();
    qDeleteAll(m_transceivers);
    qDeleteAll(m_senders);
    gst_object_unref(m_webrtcbin);
}

namespace {

template <typename Work> void hopTo(gpointer data, Work work)
{
    GstThreadHop *hop = GstThreadHop::from(data);
    hop->post([hop, work = std::move(work)]() mutable { work(hop->owner<PeerConnection>()); });
}

} // namespace

void PeerConnection::connectWebrtcSignals()
{
    auto connectHop = [this](const char *name, GCallback callback) {
        m_handlerIds.append(
            g_signal_connect_data(m_webrtcbin, name, callback, GstThreadHop::userData(m_hop),
                                  GstThreadHop::freeUserDataClosure, GConnectFlags(0)));
    };
    connectHop("on-ice-candidate",
               G_CALLBACK(+[](GstElement *, guint mline, gchar *candidate, gpointer data) {
                   QString text = QString::fromUtf8(candidate);
                   hopTo(data, [mline, text](PeerConnection *self) {
                       self->onLocalCandidate(int(mline), text);
                   });
               }));
    connectHop("notify::ice-gathering-state",
               G_CALLBACK(+[](GstElement *webrtc, GParamSpec *, gpointer data) {
                   GstWebRTCICEGatheringState state;
                   g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
                   hopTo(data, [state](PeerConnection *self) {
                       self->onGatheringStateChanged(int(state));
                   });
               }));
    connectHop("notify::ice-connection-state",
               G_CALLBACK(+[](GstElement *webrtc, GParamSpec *, gpointer data) {
                   GstWebRTCICEConnectionState state;
                   g_object_get(webrtc, "ice-connection-state", &state, nullptr);
                   hopTo(data,
                         [state](PeerConnection *self) { self->onIceStateChanged(int(state)); });
               }));
    connectHop("notify::connection-state",
               G_CALLBACK(+[](GstElement *, GParamSpec *, gpointer data) {
                   hopTo(data, [](PeerConnection *self) { self->watchDtlsTransports(); });
               }));
    connectHop("pad-added", G_CALLBACK(+[](GstElement *webrtc, GstPad *pad, gpointer data) {
                   if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
                       return;
                   auto pending = std::make_shared<PendingRemote>();
                   pending->pad = GST_PAD(gst_object_ref(pad));
                   pending->ssrc = ssrcOfRemotePad(pad);
                   GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
                   try {
                       buildRemoteChain(pipeline, pad, *pending);
                   } catch (const std::exception &) {
                       pending->chain.clear();
                   }
                   gst_object_unref(pipeline);
                   hopTo(data, [pending](PeerConnection *self) { self->adoptRemote(pending); });
               }));
}

QCoro::Task<> PeerConnection::close()
{
    if (m_closed)
        co_return;
    m_closed = true;
    releaseMedia();
    // webrtcbin never reports "closed" itself.
    QTimer::singleShot(0, this, [this] { setIceState(IceConnectionState::Closed); });
    co_return;
}

void PeerConnection::releaseMedia()
{
    m_closed = true;
    delete m_jitterBufferWatch; // nothing left to tune
    m_jitterBufferWatch = nullptr;
    // webrtcbin goes down first. Its children stop from the transport
    // upwards, which wakes every streaming thread waiting inside it (an RTCP
    // push parked on a blocked transport pad holds the RTP session lock that
    // a sender's thread, holding its sink pad's stream lock, waits for); only
    // then can the senders' pads be deactivated without waiting forever.
    // The senders let go of their tracks' tees first, so that the flushing
    // this causes cannot travel up into a capture others still use.
    for (RtpSender *sender : std::as_const(m_senders))
        sender->untapTrack();
    const bool inPipeline = GST_OBJECT_PARENT(m_webrtcbin) != nullptr;
    if (inPipeline) {
        drainOperations(m_webrtcbin, std::chrono::seconds(2));
        gst_element_set_locked_state(m_webrtcbin, TRUE);
        gst_element_set_state(m_webrtcbin, GST_STATE_NULL);
    }
    for (RtpSender *sender : std::as_const(m_senders))
        sender->release();
    for (MediaTrack *track : std::as_const(m_remoteTracks))
        track->stop();
    for (const QList<GstElement *> &chain : std::as_const(m_absorbers))
        removeFromBin(m_pipeline, chain);
    m_absorbers.clear();
    if (inPipeline)
        gst_bin_remove(GST_BIN(m_pipeline), m_webrtcbin);
    for (unsigned long id : std::as_const(m_handlerIds))
        g_signal_handler_disconnect(m_webrtcbin, id);
    m_handlerIds.clear();
    releaseDtlsTransports();
}

void PeerConnection::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (!m_closed) {
        m_closed = true;
        releaseMedia();
    }
    m_hop->cancel();
}

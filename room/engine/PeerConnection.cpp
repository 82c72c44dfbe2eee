#include "room/engine/PeerConnection.h"

#include "app/AppError.h"
#include "app/SignalLatch.h"
#include "room/engine/AudioOutput.h"
#include "room/engine/DtlsCertificate.h"
#include "room/engine/GstSupport.h"
#include "room/engine/GstThreadHop.h"
#include "room/engine/KeyFrameRequester.h"
#include "room/engine/MediaStream.h"
#include "room/engine/MediaTrack.h"
#include "room/engine/RtpSender.h"
#include "room/engine/SdpEditor.h"
#include "room/engine/TrackSource.h"
#include "room/engine/Transceiver.h"
#include "room/engine/WebRtcEngine.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <cstdio>
#include <mutex>
#include <nice/agent.h>

using namespace Qt::StringLiterals;

// The outcome of one webrtcbin promise, carried to the UI thread.
struct PeerConnection::PromiseResult
{
    bool ok = false;
    QString error;
    std::shared_ptr<GstStructure> reply;
};

// Remote decode chains are built on the streaming thread (webrtcbin needs
// its new pad linked before it returns) and adopted on the UI thread.
struct PeerConnection::PendingRemote
{
    QList<GstElement *> chain;
    GstPad *pad = nullptr; // own ref
    TrackKind kind = TrackKind::Video;
    quint32 ssrc = 0; // 0: not known
};

namespace {

class PromiseWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool ok = false;
    QString error;
    std::shared_ptr<GstStructure> reply;
Q_SIGNALS:
    void settled();
};


IceConnectionState toState(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return IceConnectionState::New;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return IceConnectionState::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return IceConnectionState::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return IceConnectionState::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return IceConnectionState::Failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return IceConnectionState::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return IceConnectionState::Closed;
    }
    return IceConnectionState::New;
}

bool isLoopbackHost(const QString &host)
{
    if (host == u"localhost")
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// "stun:host:port" / "turn:host:port?transport=udp" into its parts.
struct IceUrl
{
    QString scheme, host, query;
    int port = 3478;
};

std::optional<IceUrl> parseIceUrl(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    IceUrl result;
    result.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(u"//"))
        rest = rest.mid(2);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        result.query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    const qsizetype portColon = rest.lastIndexOf(u':');
    if (portColon > 0 && !rest.endsWith(u']')) {
        bool ok = false;
        result.port = rest.mid(portColon + 1).toInt(&ok);
        if (!ok)
            return std::nullopt;
        rest = rest.left(portColon);
    }
    result.host = rest;
    if (result.host.isEmpty())
        return std::nullopt;
    return result;
}

// The a=setup value of the first m-section that has one ("" when none).
QString dtlsSetupOf(const QString &sdp)
{
    for (const QString &line : sdp.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u"a=setup:"_s))
            return trimmed.mid(8);
    }
    return {};
}

// Every a=setup line says role (active or passive).
QString withDtlsSetup(const QString &sdp, const QString &role)
{
    QStringList lines = sdp.split(u"\r\n"_s);
    for (QString &line : lines) {
        if (line == u"a=setup:active"_s || line == u"a=setup:passive"_s || line == u"a=setup:actpass"_s)
            line = u"a=setup:"_s + role;
    }
    return lines.join(u"\r\n"_s);
}

// The H.264 forms we decode (packetization mode 1): payload type and
// profile-level-id. Constrained baseline and baseline; main and high need
// libav. None without a decoder.
QList<QPair<int, QString>> decodableH264()
{
    const bool libav = hasElementFactory("avdec_h264");
    if (!libav && !hasElementFactory("openh264dec"))
        return {};
    QList<QPair<int, QString>> forms{{102, u"42e01f"_s}, {104, u"42001f"_s}};
    if (libav)
        forms += {{106, u"4d001f"_s}, {108, u"64001f"_s}};
    return forms;
}

QStringList decodableVideoCodecs()
{
    return decodableH264().isEmpty() ? QStringList{u"VP8"_s} : QStringList{u"VP8"_s, u"H264"_s};
}

// Every a=fingerprint line names the given certificate fingerprint.
QString withFingerprint(const QString &sdp, const QString &fingerprint)
{
    QStringList lines = sdp.split(u"\r\n"_s);
    for (QString &line : lines) {
        if (line.startsWith(u"a=fingerprint:"_s))
            line = u"a=fingerprint:"_s + fingerprint;
    }
    return lines.join(u"\r\n"_s);
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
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
    g_object_set(m_webrtcbin, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 guint(WebRtcEngine::receiveLatencyMs), nullptr);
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
                     }),
                     nullptr);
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

void PeerConnection::configureIce(const PeerConfiguration &config, const QStringList &engineAddresses)
{
    QStringList addresses = config.localAddresses.isEmpty() ? engineAddresses : config.localAddresses;
    bool allLoopback = !config.iceServers.isEmpty();
    for (const IceServer &server : config.iceServers) {
        for (const QString &url : server.urls) {
            const auto parsed = parseIceUrl(url);
            if (!parsed) {
                allLoopback = false;
                continue;
            }
            allLoopback = allLoopback && isLoopbackHost(parsed->host);
            const QString hostPort = parsed->host + u':' + QString::number(parsed->port);
            if (parsed->scheme == u"stun" || parsed->scheme == u"stuns") {
                g_object_set(m_webrtcbin, "stun-server",
                             (u"stun://"_s + hostPort).toUtf8().constData(), nullptr);
            } else if (parsed->scheme == u"turn" || parsed->scheme == u"turns") {
                // webrtcbin wants the credentials inside the URL, escaped.
                QString turn = parsed->scheme + u"://"_s + percentEncoded(server.username) + u':'
                             + percentEncoded(server.credential) + u'@' + hostPort;
                if (!parsed->query.isEmpty())
                    turn += u'?' + parsed->query;
                gboolean added = FALSE;
                g_signal_emit_by_name(m_webrtcbin, "add-turn-server", turn.toUtf8().constData(), &added);
            }
        }
    }
    if (addresses.isEmpty() && allLoopback)
        addresses = {u"127.0.0.1"_s};

    GstWebRTCICE *ice = nullptr;
    g_object_get(m_webrtcbin, "ice-agent", &ice, nullptr);
    if (!ice)
        throw AppError(u"the peer connection has no ICE agent"_s);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
    NiceAgent *agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    gst_object_unref(ice);
    if (!agent)
        throw AppError(u"the peer connection's ICE agent is out of reach"_s);
    // libnice would otherwise announce itself by UPnP on every interface.
    g_object_set(agent, "upnp", FALSE, "keepalive-conncheck", TRUE, "stun-pacing-timer", 5u,
                 nullptr);
    for (const QString &text : addresses) {
        NiceAddress address;
        nice_address_init(&address);
        if (nice_address_set_from_string(&address, text.toUtf8().constData()))
            nice_agent_add_local_address(agent, &address);
    }
    g_object_unref(agent);
}

namespace {

// The SSRC a webrtcbin source pad carries, from the rtpbin pad behind it
// ("recv_rtp_src_SESSION_SSRC_PT"), else from its caps; 0 when neither says.
quint32 ssrcOfRemotePad(GstPad *pad)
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
        if (caps && gst_caps_get_size(caps.get()) > 0
            && gst_structure_get_uint(gst_caps_get_structure(caps.get(), 0), "ssrc", &found))
            ssrc = found;
    }
    return ssrc;
}

template<typename Work>
void hopTo(gpointer data, Work work)
{
    GstThreadHop *hop = GstThreadHop::from(data);
    hop->post([hop, work = std::move(work)]() mutable { work(hop->owner<PeerConnection>()); });
}

} // namespace

void PeerConnection::connectWebrtcSignals()
{
    auto connectHop = [this](const char *name, GCallback callback) {
        m_handlerIds.append(g_signal_connect_data(m_webrtcbin, name, callback, GstThreadHop::userData(m_hop),
                                                  GstThreadHop::freeUserDataClosure, GConnectFlags(0)));
    };
    connectHop("on-ice-candidate", G_CALLBACK(+[](GstElement *, guint mline, gchar *candidate, gpointer data) {
                   QString text = QString::fromUtf8(candidate);
                   hopTo(data, [mline, text](PeerConnection *self) { self->onLocalCandidate(int(mline), text); });
               }));
    connectHop("notify::ice-gathering-state", G_CALLBACK(+[](GstElement *webrtc, GParamSpec *, gpointer data) {
                   GstWebRTCICEGatheringState state;
                   g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
                   hopTo(data, [state](PeerConnection *self) { self->onGatheringStateChanged(int(state)); });
               }));
    connectHop("notify::ice-connection-state", G_CALLBACK(+[](GstElement *webrtc, GParamSpec *, gpointer data) {
                   GstWebRTCICEConnectionState state;
                   g_object_get(webrtc, "ice-connection-state", &state, nullptr);
                   hopTo(data, [state](PeerConnection *self) { self->onIceStateChanged(int(state)); });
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

// Streaming thread: depayload and decode the new remote m-line into a tee.
void PeerConnection::buildRemoteChain(GstElement *pipeline, GstPad *pad, PendingRemote &pending)
{
    GstCapsRef caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure = gst_caps_get_structure(caps.get(), 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(structure, "media"));
    const QString encoding = QString::fromUtf8(gst_structure_get_string(structure, "encoding-name")).toUpper();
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
        // Ask again when packets are lost, and show nothing until a key frame.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe"))
            g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
        chain = {depay};
        if (h264) {
            chain.append(makeElement("h264parse"));
            decoder = makeElement(hasElementFactory("avdec_h264") ? "avdec_h264" : "openh264dec");
        } else {
            decoder = makeElement("vp8dec");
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
    // The m-line is the one whose description announced this SSRC. webrtcbin
    // forgets that SSRC when rtpbin times the sender out (a far end that sends
    // reports but holds its media back for a while) and then hands the pad to
    // the first m-line's transceiver, so the pad's transceiver comes second.
    QString mid = m_remoteMidsBySsrc.value(pending->ssrc);
    GstWebRTCRTPTransceiver *gstTransceiver = nullptr;
    if (mid.isEmpty()
        && g_object_class_find_property(G_OBJECT_GET_CLASS(pending->pad), "transceiver"))
        g_object_get(pending->pad, "transceiver", &gstTransceiver, nullptr);
    if (gstTransceiver) {
        mid = wrap(gstTransceiver)->mid();
        gst_object_unref(gstTransceiver);
    }
    QString streamId = m_remoteStreamIds.value(mid);
    if (streamId.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(pending->pad), "msid")) {
        gchar *msid = nullptr;
        g_object_get(pending->pad, "msid", &msid, nullptr);
        streamId = QString::fromUtf8(msid);
        g_free(msid);
    }
    if (streamId.isEmpty())
        streamId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    auto source = std::make_unique<TrackSource>(m_pipeline, pending->chain, pending->pad);
    pending->pad = nullptr; // the source owns the reference now
    auto *track = new MediaTrack(QUuid::createUuid().toString(QUuid::WithoutBraces), pending->kind, true,
                                 m_pipeline, std::move(source), parent());
    m_remoteTracks.append(track);
    if (track->kind() == TrackKind::Audio && m_audioOutput) {
        m_audioOutput->play(track);
        AudioOutput *output = m_audioOutput;
        connect(track, &MediaTrack::endedChanged, this, [output, track] { output->stopPlaying(track); });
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

RtpSender *PeerConnection::addTrack(MediaTrack *track, const QString &streamId)
{
    if (m_closed)
        throw AppError(u"the peer connection is closed"_s);
    if (!track || track->ended())
        throw AppError(u"cannot send a track that has ended"_s);
    auto *sender = new RtpSender(track->kind(), streamId, m_pipeline, m_webrtcbin, this);
    GstWebRTCRTPTransceiver *gstTransceiver = nullptr;
    g_object_get(sender->webrtcSinkPad(), "transceiver", &gstTransceiver, nullptr);
    if (gstTransceiver) {
        // webrtcbin learns the codec from these before any media has flowed.
        // webrtcbin writes the ssrc (and so the msid) into the SDP only when
        // it knows it; the first offer may come before any media flowed.
        GstCapsRef caps(capsFromString(sender->rtpCaps().constData()));
        g_object_set(gstTransceiver, "codec-preferences", caps.get(), nullptr);
        wrap(gstTransceiver)->m_sender = sender;
        gst_object_unref(gstTransceiver);
    }
    sender->replaceTrack(track);
    m_senders.append(sender);
    return sender;
}

Transceiver *PeerConnection::wrap(GstWebRTCRTPTransceiver *gstTransceiver)
{
    for (Transceiver *known : std::as_const(m_transceivers)) {
        if (known->m_transceiver == gstTransceiver)
            return known;
    }
    auto *transceiver = new Transceiver(gstTransceiver, this);
    m_transceivers.append(transceiver);
    return transceiver;
}

QList<Transceiver *> PeerConnection::transceivers()
{
    if (!m_closed) {
        GArray *array = nullptr;
        g_signal_emit_by_name(m_webrtcbin, "get-transceivers", &array);
        if (array) {
            for (guint i = 0; i < array->len; ++i)
                wrap(g_array_index(array, GstWebRTCRTPTransceiver *, i));
            g_array_unref(array);
        }
    }
    QList<Transceiver *> ordered = m_transceivers;
    std::stable_sort(ordered.begin(), ordered.end(), [](Transceiver *a, Transceiver *b) {
        const unsigned left = unsigned(a->mlineIndex());
        const unsigned right = unsigned(b->mlineIndex()); // -1 sorts last
        return left < right;
    });
    return ordered;
}

void PeerConnection::openNegotiatedSenders()
{
    // With an answer applied webrtcbin has connected (and unblocked) the
    // sink pad of every m-line that has a mid; later m-lines wait for the
    // next answer.
    for (Transceiver *transceiver : transceivers()) {
        if (transceiver->sender() && !transceiver->mid().isEmpty())
            transceiver->sender()->setNegotiated();
    }
}

void PeerConnection::stopTransceiver(Transceiver *transceiver)
{
    if (!transceiver || transceiver->m_stopped)
        return;
    transceiver->m_stopped = true;
    if (transceiver->sender())
        transceiver->sender()->setMuted(true);
    const QString mid = transceiver->mid();
    if (!mid.isEmpty())
        m_stoppedMids.insert(mid);
}

SessionDescription PeerConnection::editOutgoing(const SessionDescription &description) const
{
    // Our m-lines are found by their ssrc: mids are not assigned before the
    // first description has been applied.
    QHash<QString, QPair<QString, QString>> msid;
    const QHash<quint32, QString> midsBySsrc = SdpEditor::midsBySsrc(description.sdp);
    for (RtpSender *sender : m_senders) {
        const QString mid = midsBySsrc.value(sender->ssrc());
        if (!mid.isEmpty())
            msid.insert(mid, {sender->streamId(), sender->announcedTrackId()});
    }
    QSet<QString> stopped = m_stoppedMids;
    for (Transceiver *transceiver : m_transceivers) {
        const QString mid = transceiver->mid();
        if (transceiver->m_stopped && !mid.isEmpty())
            stopped.insert(mid);
    }
    QString sdp = SdpEditor::addMediaMsid(description.sdp, msid);
    sdp = SdpEditor::rejectMids(sdp, stopped);
    sdp = withFingerprint(sdp, QString::fromLatin1(DtlsCertificate::fingerprint()));
    // An SFU forwards to us only in codecs our first offer named (pion keeps
    // to those), and webrtcbin offers only what its sink pad carries (VP8):
    // a browser's or a phone's H.264 would never reach us.
    if (description.type == u"offer"_s)
        sdp = SdpEditor::offerH264(sdp, decodableH264());
    return SessionDescription{description.type, sdp};
}

QCoro::Task<PeerConnection::PromiseResult> PeerConnection::emitWithPromise(const char *signalName,
                                                                           const SessionDescription *description)
{
    QPointer<PromiseWaiter> waiter = new PromiseWaiter(this);
    auto hop = std::make_shared<GstThreadHop>(waiter.data());
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer data) {
            PromiseResult result;
            const GstStructure *reply = gst_promise_get_reply(promise);
            result.ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
            if (reply) {
                GError *error = nullptr;
                if (gst_structure_has_field(reply, "error")) {
                    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
                    result.ok = false;
                    result.error = errorText(error);
                    g_clear_error(&error);
                }
                result.reply.reset(gst_structure_copy(reply), gst_structure_free);
            }
            GstThreadHop *hop = GstThreadHop::from(data);
            hop->post([hop, result] {
                auto *waiter = hop->owner<PromiseWaiter>();
                waiter->ok = result.ok;
                waiter->error = result.error;
                waiter->reply = result.reply;
                Q_EMIT waiter->settled();
            });
        },
        GstThreadHop::userData(hop), GstThreadHop::freeUserData);

    if (description) {
        GstSDPMessage *message = nullptr;
        gst_sdp_message_new(&message);
        const QByteArray text = description->sdp.toUtf8();
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()),
                                         message) != GST_SDP_OK) {
            gst_sdp_message_free(message);
            gst_promise_unref(promise);
            hop->cancel();
            delete waiter.data();
            throw AppError(u"the session description cannot be read"_s);
        }
        const GstWebRTCSDPType type = description->type == u"answer" ? GST_WEBRTC_SDP_TYPE_ANSWER
                                    : description->type == u"pranswer" ? GST_WEBRTC_SDP_TYPE_PRANSWER
                                    : description->type == u"rollback" ? GST_WEBRTC_SDP_TYPE_ROLLBACK
                                                                       : GST_WEBRTC_SDP_TYPE_OFFER;
        GstWebRTCSessionDescription *gstDescription = gst_webrtc_session_description_new(type, message);
        g_signal_emit_by_name(m_webrtcbin, signalName, gstDescription, promise);
        gst_webrtc_session_description_free(gstDescription);
    } else {
        g_signal_emit_by_name(m_webrtcbin, signalName, nullptr, promise);
    }
    gst_promise_unref(promise);

    // The waiter goes with this connection: a wait on its signal alone would
    // then never end, and this frame with every caller's would stay
    // suspended. The callers see the connection gone by their guards.
    SignalLatch ended;
    connect(waiter, &PromiseWaiter::settled, &ended, &SignalLatch::fire);
    connect(waiter, &QObject::destroyed, &ended, &SignalLatch::fire);
    co_await qCoro(&ended, &SignalLatch::fired);
    PromiseResult result;
    if (waiter) {
        result.ok = waiter->ok;
        result.error = waiter->error;
        result.reply = waiter->reply;
        hop->cancel();
        waiter->deleteLater();
    }
    co_return result;
}

QCoro::Task<SessionDescription> PeerConnection::createDescription(const char *signalName, QString type)
{
    if (m_closed)
        throw AppError(u"the peer connection is closed"_s);
    QPointer<PeerConnection> self(this);
    const PromiseResult result = co_await emitWithPromise(signalName, nullptr);
    if (!self)
        throw AppError(u"the peer connection is gone"_s);
    GstWebRTCSessionDescription *created = nullptr;
    if (result.ok && result.reply)
        gst_structure_get(result.reply.get(), type.toUtf8().constData(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                          &created, nullptr);
    if (!created)
        throw AppError(u"cannot create an %1: %2"_s.arg(type, result.error.isEmpty() ? u"no description"_s
                                                                                      : result.error));
    gchar *text = gst_sdp_message_as_text(created->sdp);
    SessionDescription original{type, QString::fromUtf8(text)};
    // webrtcbin answers every offer with setup:active, and a later offer of
    // ours says setup:active too, whatever role the first negotiation gave
    // us. Once a role is agreed it must stay: a renegotiation that arrives
    // before the DTLS handshake would otherwise turn this side into a second
    // DTLS client, and media never starts; and a far end that keeps its own
    // role (pion always answers active) would meet active with active, which
    // webrtcbin refuses when it applies the answer ("Cannot intersect
    // direction attributes", its text for a setup clash). webrtcbin takes
    // the role from the description it is given.
    if (!m_dtlsRole.isEmpty())
        original.sdp = withDtlsSetup(original.sdp, m_dtlsRole);
    // webrtcbin answers a remote m-line with the offer's first codec only; an
    // SFU that offers VP8 first and then forwards a browser's H.264 there
    // could not send it. It maps received payload types by its own answer,
    // so the codecs go into what it applies, not only into what we send.
    if (type == u"answer"_s && !m_remoteDescription.sdp.isEmpty())
        original.sdp = SdpEditor::acceptOfferedCodecs(original.sdp, m_remoteDescription.sdp,
                                                      decodableVideoCodecs());
    g_free(text);
    gst_webrtc_session_description_free(created);

    const SessionDescription edited = editOutgoing(original);
    m_originalSdp.insert(edited.sdp, original.sdp);
    co_return edited;
}

QCoro::Task<SessionDescription> PeerConnection::createOffer()
{
    if (!m_closed && !m_remoteDescription.sdp.isEmpty())
        adoptRemoteCodecs(m_remoteDescription.sdp);
    return createDescription("create-offer", u"offer"_s);
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer()
{
    return createDescription("create-answer", u"answer"_s);
}

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description)
{
    if (m_closed)
        throw AppError(u"the peer connection is closed"_s);
    // webrtcbin gets what it made; the edits are for the far end only.
    const SessionDescription applied{description.type, m_originalSdp.value(description.sdp, description.sdp)};
    m_pendingLocalSdp = applied.sdp;
    QPointer<PeerConnection> self(this);
    const PromiseResult result = co_await emitWithPromise("set-local-description", &applied);
    if (!self)
        throw AppError(u"the peer connection is gone"_s);
    if (!result.ok)
        throw AppError(u"cannot set the local description: "_s + result.error);
    m_originalSdp.clear();
    m_localDescription = editOutgoing(applied);
    if (applied.type == u"answer"_s) {
        const QString role = dtlsSetupOf(applied.sdp);
        if (role == u"active"_s || role == u"passive"_s)
            m_dtlsRole = role;
        openNegotiatedSenders();
    }
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description)
{
    if (m_closed)
        throw AppError(u"the peer connection is closed"_s);
    // Before applying: the media of new m-lines may start right after.
    const auto streamIds = SdpEditor::streamIdsByMid(description.sdp);
    for (auto it = streamIds.begin(); it != streamIds.end(); ++it)
        m_remoteStreamIds.insert(it.key(), it.value());
    const auto midsBySsrc = SdpEditor::midsBySsrc(description.sdp);
    for (auto it = midsBySsrc.begin(); it != midsBySsrc.end(); ++it) {
        if (it.key() != 0 && !it.value().isEmpty())
            m_remoteMidsBySsrc.insert(it.key(), it.value());
    }
    QPointer<PeerConnection> self(this);
    const PromiseResult result = co_await emitWithPromise("set-remote-description", &description);
    if (!self)
        throw AppError(u"the peer connection is gone"_s);
    if (!result.ok)
        throw AppError(u"cannot set the remote description: "_s + result.error);
    m_remoteDescription = description;
    // Their answer fixes our DTLS role: the opposite of theirs.
    if (description.type == u"answer"_s) {
        const QString theirs = dtlsSetupOf(description.sdp);
        if (theirs == u"active"_s)
            m_dtlsRole = u"passive"_s;
        else if (theirs == u"passive"_s)
            m_dtlsRole = u"active"_s;
        openNegotiatedSenders();
    }
    // A rejected m-line stops our transceiver too, as the far end expects.
    const QSet<QString> rejected = SdpEditor::rejectedMids(description.sdp);
    for (Transceiver *transceiver : transceivers()) {
        if (rejected.contains(transceiver->mid()))
            stopTransceiver(transceiver);
    }
}

// Transceivers that webrtcbin made for a remote offer's new m-lines know no
// codec of their own: webrtcbin asks the decoder behind them, gets a range of
// payload types and cannot write them into an offer of ours ("Could not
// reuse transceiver"). They take the codecs the far end negotiated.
void PeerConnection::adoptRemoteCodecs(const QString &remoteSdp)
{
    GstSDPMessage *sdp = nullptr;
    if (gst_sdp_message_new_from_text(remoteSdp.toUtf8().constData(), &sdp) != GST_SDP_OK)
        return;
    GArray *array = nullptr;
    g_signal_emit_by_name(m_webrtcbin, "get-transceivers", &array);
    for (guint i = 0; array && i < array->len; ++i) {
        GstWebRTCRTPTransceiver *transceiver = g_array_index(array, GstWebRTCRTPTransceiver *, i);
        GstCaps *preferences = nullptr;
        guint mline = G_MAXUINT;
        g_object_get(transceiver, "codec-preferences", &preferences, "mlineindex", &mline, nullptr);
        if (preferences) {
            gst_caps_unref(preferences);
            continue;
        }
        if (mline >= gst_sdp_message_medias_len(sdp))
            continue;
        const GstSDPMedia *media = gst_sdp_message_get_media(sdp, mline);
        GstCaps *caps = gst_caps_new_empty();
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            GstCaps *format = gst_sdp_media_get_caps_from_media(media, atoi(gst_sdp_media_get_format(media, f)));
            if (!format)
                continue;
            gst_structure_set_name(gst_caps_get_structure(format, 0), "application/x-rtp");
            gst_caps_append(caps, format);
        }
        if (!gst_caps_is_empty(caps))
            g_object_set(transceiver, "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }
    if (array)
        g_array_unref(array);
    gst_sdp_message_free(sdp);
}

QCoro::Task<> PeerConnection::addIceCandidate(IceCandidate candidate)
{
    if (m_closed)
        throw AppError(u"the peer connection is closed"_s);
    QString text = candidate.candidate.trimmed();
    if (text.isEmpty())
        co_return; // end of the far end's candidates: nothing to do
    if (text.startsWith(u"a="))
        text = text.mid(2);
    int index = candidate.sdpMLineIndex;
    if (!candidate.sdpMid.isEmpty()) {
        const QList<QString> mids = SdpEditor::mids(m_remoteDescription.sdp);
        const qsizetype at = mids.indexOf(candidate.sdpMid);
        if (at >= 0)
            index = int(at);
    }
    if (index < 0)
        throw AppError(u"ICE candidate without an m-line"_s);
    g_signal_emit_by_name(m_webrtcbin, "add-ice-candidate", guint(index), text.toUtf8().constData());
    co_return;
}

QCoro::Task<> PeerConnection::replaceSenderTrack(RtpSender *sender, MediaTrack *track)
{
    if (!sender || !m_senders.contains(sender))
        throw AppError(u"unknown sender"_s);
    sender->replaceTrack(track);
    co_return;
}

void PeerConnection::onLocalCandidate(int mlineIndex, const QString &candidate)
{
    if (m_closed)
        return;
    IceCandidate event;
    event.candidate = candidate;
    event.sdpMLineIndex = mlineIndex;
    for (Transceiver *transceiver : transceivers()) {
        if (transceiver->mlineIndex() == mlineIndex) {
            event.sdpMid = transceiver->mid();
            break;
        }
    }
    // Gathering starts while webrtcbin applies the local description, so
    // the description being applied names the m-lines.
    if (event.sdpMid.isEmpty())
        event.sdpMid = SdpEditor::mids(m_pendingLocalSdp).value(mlineIndex);
    Q_EMIT iceCandidate(event);
}

void PeerConnection::onGatheringStateChanged(int state)
{
    if (m_closed)
        return;
    switch (GstWebRTCICEGatheringState(state)) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: m_gatheringState = u"new"_s; break;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: m_gatheringState = u"gathering"_s; break;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: m_gatheringState = u"complete"_s; break;
    }
    if (m_gatheringState == u"complete") {
        IceCandidate end;
        end.sdpMid = SdpEditor::mids(m_pendingLocalSdp).value(0);
        Q_EMIT iceCandidate(end);
    }
}

void PeerConnection::onIceStateChanged(int state)
{
    if (m_closed)
        return;
    const IceConnectionState next = toState(GstWebRTCICEConnectionState(state));
    // Whoever waits for "connected" must see it even if libnice jumps on.
    if (next == IceConnectionState::Completed && m_iceState != IceConnectionState::Connected
        && m_iceState != IceConnectionState::Completed)
        setIceState(IceConnectionState::Connected);
    setIceState(next);
}

void PeerConnection::setIceState(IceConnectionState state)
{
    if (state == m_iceState)
        return;
    m_iceState = state;
    Q_EMIT iceConnectionStateChanged(state);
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

#include "PeerConnection.moc"

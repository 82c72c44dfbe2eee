#include "app/base/AppError.h"
#include "app/base/SignalLatch.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/SdpEditor.h"
#include "room/engine/webrtc/SendRateController.h"
#include "room/engine/webrtc/Transceiver.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

// Descriptions and transceivers: local tracks and their senders, offers and
// answers through webrtcbin's promises, the edits to what we hand out and
// apply (msid, stopped m-lines, DTLS role and fingerprint, codecs).

using namespace Qt::StringLiterals;

// The outcome of one webrtcbin promise, carried to the UI thread.
struct PeerConnection::PromiseResult
{
    bool ok = false;
    QString error;
    std::shared_ptr<GstStructure> reply;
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
        if (line == u"a=setup:active"_s || line == u"a=setup:passive"_s ||
            line == u"a=setup:actpass"_s)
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

} // namespace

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
    if (sender->kind() == TrackKind::Video && !m_sendRate->videoSender())
        m_sendRate->setVideoSender(sender);
    else if (sender->kind() == TrackKind::Audio && !m_sendRate->audioSender())
        m_sendRate->setAudioSender(sender);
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

QCoro::Task<PeerConnection::PromiseResult>
PeerConnection::emitWithPromise(const char *signalName, const SessionDescription *description)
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
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()),
                                         guint(text.size()), message) != GST_SDP_OK) {
            gst_sdp_message_free(message);
            gst_promise_unref(promise);
            hop->cancel();
            delete waiter.data();
            throw AppError(u"the session description cannot be read"_s);
        }
        const GstWebRTCSDPType type =
            description->type == u"answer"     ? GST_WEBRTC_SDP_TYPE_ANSWER
            : description->type == u"pranswer" ? GST_WEBRTC_SDP_TYPE_PRANSWER
            : description->type == u"rollback" ? GST_WEBRTC_SDP_TYPE_ROLLBACK
                                               : GST_WEBRTC_SDP_TYPE_OFFER;
        GstWebRTCSessionDescription *gstDescription =
            gst_webrtc_session_description_new(type, message);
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

QCoro::Task<SessionDescription> PeerConnection::createDescription(const char *signalName,
                                                                  QString type)
{
    if (m_closed)
        throw AppError(u"the peer connection is closed"_s);
    QPointer<PeerConnection> self(this);
    const PromiseResult result = co_await emitWithPromise(signalName, nullptr);
    if (!self)
        throw AppError(u"the peer connection is gone"_s);
    GstWebRTCSessionDescription *created = nullptr;
    if (result.ok && result.reply)
        gst_structure_get(result.reply.get(), type.toUtf8().constData(),
                          GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &created, nullptr);
    if (!created)
        throw AppError(u"cannot create an %1: %2"_s.arg(
            type, result.error.isEmpty() ? u"no description"_s : result.error));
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
    const SessionDescription applied{description.type,
                                     m_originalSdp.value(description.sdp, description.sdp)};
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
            GstCaps *format =
                gst_sdp_media_get_caps_from_media(media, atoi(gst_sdp_media_get_format(media, f)));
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

QCoro::Task<> PeerConnection::replaceSenderTrack(RtpSender *sender, MediaTrack *track)
{
    if (!sender || !m_senders.contains(sender))
        throw AppError(u"unknown sender"_s);
    sender->replaceTrack(track);
    co_return;
}

#include "PeerConnectionDescriptions.moc"

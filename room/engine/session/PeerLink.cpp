/*
 * Drives one peer connection to the SFU, from the first offer through answers, candidates and
 * later renegotiation to its end. prepareFirstOffer() must finish before sendFirstOffer(), and
 * onFirstAnswer() then lets remote candidates through. The hosted mode uses its own message kinds,
 * sends no local candidates and finds a track's member by mid; the other mode keys streams by
 * their id. ICE and DTLS changes come back as signals, and a connection that worked ends through
 * the closed ICE state. Coroutines check a QPointer before they touch members after a wait,
 * because the link may be gone by then.
 */
#include "room/engine/session/PeerLink.h"

#include "api/ApiClient.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "room/engine/session/SignalChannel.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/Transceiver.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QPointer>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Shared by the whole process: a value set for one link also holds for links built later, until
// nullopt brings the default back.
std::optional<std::chrono::milliseconds> dtlsLimitForTesting;

QSet<QString> midsOf(const Json &mids)
{
    // The SFU sends a list of mids or an object keyed by mid.
    QSet<QString> result;
    // An empty list or object is valid and gives an empty set, and list entries that are not
    // strings are skipped. Null or a plain value throws.
    if (mids.is_array()) {
        for (const Json &mid : mids) {
            if (mid.is_string())
                result.insert(QString::fromStdString(mid.get<std::string>()));
        }
    } else if (mids.is_object()) {
        for (auto it = mids.begin(); it != mids.end(); ++it)
            result.insert(QString::fromStdString(it.key()));
    } else {
        throw AppError(u"cf-remove-tracks: payload holds no mids"_s);
    }
    return result;
}

// {"sessionDescription", "tracks": one {"location", "mid", "trackName"} per
// transceiver, in the engine's order}. Kept out of the coroutine: g++ 12
// mishandles brace-initialised JSON inside coroutine bodies.
// The mid of every m-section of an SDP, in order ("" where a section has none).
QStringList offeredMidsOf(const QString &sdp)
{
    QStringList mids;
    // Trimming also removes the carriage return that ends SDP lines. For example "m=video",
    // "a=mid:0", "m=audio", "a=mid:1" gives {"0", "1"}; a mid before the first m-line belongs to
    // no section and is ignored.
    for (const QString &line : sdp.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u"m="_s))
            mids.append(QString());
        else if (trimmed.startsWith(u"a=mid:"_s) && !mids.isEmpty())
            mids.last() = trimmed.mid(6);
    }
    return mids;
}

Json firstOfferTracks(const SessionDescription &description,
                      const QList<Transceiver *> &transceivers)
{
    // webrtcbin names a transceiver's mid only once negotiation has finished;
    // until then the offer itself says which mid each m-line has.
    const QStringList offeredMids = offeredMidsOf(description.sdp);
    Json tracks = Json::array();
    for (qsizetype i = 0; i < transceivers.size(); ++i) {
        Transceiver *transceiver = transceivers.at(i);
        RtpSender *sender = transceiver->sender();
        QString mid = transceiver->mid();
        if (mid.isEmpty()) {
            // Without an m-line index the position in the list stands in: the second transceiver,
            // with index -1, takes the second offered mid. value() gives "" when the offer has
            // fewer sections.
            const int line = transceiver->mlineIndex() >= 0 ? transceiver->mlineIndex() : int(i);
            mid = offeredMids.value(line);
        }
        tracks.push_back({{"location", "local"},
                          {"mid", toStd(mid)},
                          {"trackName", toStd(sender ? sender->trackId() : QString())}});
    }
    return Json{{"sessionDescription", description.toJson()}, {"tracks", tracks}};
}
} // namespace

PeerLink::PeerLink(WebRtcEngine *engine, SignalChannel *signal, bool hostedSfu, QObject *parent)
    : QObject(parent), m_engine(engine), m_signal(signal), m_hostedSfu(hostedSfu)
{
    m_dtlsTimer.setSingleShot(true);
    // Read once per link, so setDtlsLimitForTesting() has to be called before the link is built.
    m_dtlsTimer.setInterval(dtlsLimit());
    connect(&m_dtlsTimer, &QTimer::timeout, this, &PeerLink::onDtlsLimitReached);
}

std::chrono::milliseconds PeerLink::dtlsLimit()
{
    return dtlsLimitForTesting.value_or(dtlsHandshakeLimit);
}

void PeerLink::setDtlsLimitForTesting(std::optional<std::chrono::milliseconds> limit)
{
    dtlsLimitForTesting = limit;
}

Json PeerLink::peerConfiguration(bool hostedSfu, const QString &turnServer,
                                 const QString &turnCredential, const QString &stunUrl)
{
    Json server = Json::object();
    // The hosted mode gets a STUN server without a login. The other gets TURN over UDP, with the
    // one credential as both user name and password; turnServer must come without a scheme, since
    // "turn:" is put in front.
    if (hostedSfu) {
        server["urls"] = toStd(stunUrl);
    } else {
        server["urls"] = toStd(u"turn:"_s + turnServer + u"?transport=udp"_s);
        server["username"] = toStd(turnCredential);
        server["credential"] = toStd(turnCredential);
    }
    return Json{{"sdpSemantics", "unified-plan"}, {"iceServers", Json::array({server})}};
}

MediaStream *PeerLink::memberStream(const QString &memberId) const
{
    // Gives nullptr for an unknown key. The key is a member id only in hosted mode; otherwise
    // onTrack() files streams under the stream's own id.
    return m_memberStreams.value(memberId);
}

// Builds the connection and leaves the offer applied but unsent; sendFirstOffer() sends it. The
// local stream must not be null.
QCoro::Task<> PeerLink::prepareFirstOffer(Json configuration, MediaStream *local)
{
    QPointer<PeerLink> guard = this;
    m_connection = m_engine->createPeerConnection(PeerConfiguration::fromJson(configuration));

    // The handlers are connected before the local description is set, because setting it starts
    // candidate gathering and early candidates would otherwise be lost.
    connect(m_connection, &PeerConnection::iceCandidate, this, &PeerLink::onLocalCandidate);
    // A signal handler cannot wait for a coroutine, so it is launched, and an exception from it
    // comes out as failed().
    connect(m_connection, &PeerConnection::iceConnectionStateChanged, this,
            [this](IceConnectionState state) {
                launch(onIceState(state), this,
                       [this](const std::exception &error) { Q_EMIT failed(errorText(error)); });
            });
    connect(m_connection, &PeerConnection::dtlsStateChanged, this, [this](DtlsState state) {
        launch(onDtlsState(state), this,
               [this](const std::exception &error) { Q_EMIT failed(errorText(error)); });
    });
    connect(m_connection, &PeerConnection::track, this, &PeerLink::onTrack);

    // Video first: the first m-line is video, the second audio.
    m_videoSender = m_connection->addTrack(local->firstVideoTrack(), local->id());
    m_audioSender = m_connection->addTrack(local->firstAudioTrack(), local->id());

    const SessionDescription offer = co_await m_connection->createOffer();
    if (!guard)
        co_return;
    co_await m_connection->setLocalDescription(offer);
}

void PeerLink::sendFirstOffer()
{
    // Taken from the connection at the time of sending, so this needs a completed
    // prepareFirstOffer().
    const SessionDescription current = m_connection->localDescription();
    if (m_hostedSfu)
        m_signal->sendSignal(u"cf-first-offer-tracks"_s,
                             firstOfferTracks(current, m_connection->transceivers()));
    else
        m_signal->sendSignal(u"first-offer"_s, current.toJson());
    // Must be set before the loop below, or onLocalCandidate() would put each candidate back into
    // the queue. The exchange empties the member first, so the loop runs over a list of its own.
    m_firstOfferSent = true;
    Q_EMIT offerSent();
    for (const IceCandidate &candidate : std::exchange(m_candidatesBeforeOffer, {}))
        onLocalCandidate(candidate);
}

QCoro::Task<> PeerLink::onFirstAnswer(Json description)
{
    QPointer<PeerLink> guard = this;
    co_await m_connection->setRemoteDescription(SessionDescription::fromJson(description));
    if (!guard)
        co_return;
    // From here on onCandidate() hands candidates straight to the connection instead of queuing
    // them. Setting this before the remote description is applied would let candidates reach the
    // connection too early.
    m_firstAnswerReceived = true;
    Q_EMIT answerApplied();
    // Candidates may keep arriving while earlier ones are added: the length
    // is read again after every entry. The list is kept as it is.
    for (qsizetype i = 0; i < m_pendingCandidates.size(); ++i) {
        const Json candidate = parseServerJson(m_pendingCandidates.at(i));
        co_await m_connection->addIceCandidate(IceCandidate::fromJson(candidate));
        if (!guard)
            co_return;
    }
}

QCoro::Task<> PeerLink::onOffer(Json description)
{
    return answerOffer(SessionDescription::fromJson(description), u"answer"_s);
}

// Shared by onOffer() and onOfferSenders(), which differ only in the kind of message that carries
// the answer. The steps cannot change places: an answer can be created only once the remote offer
// is in place.
QCoro::Task<> PeerLink::answerOffer(SessionDescription offer, QString answerKind)
{
    QPointer<PeerLink> guard = this;
    co_await m_connection->setRemoteDescription(offer);
    if (!guard)
        co_return;
    const SessionDescription answer = co_await m_connection->createAnswer();
    if (!guard)
        co_return;
    // Sent only once applied: an answer sent earlier loses receiving.
    co_await m_connection->setLocalDescription(answer);
    if (!guard)
        co_return;
    m_signal->sendSignal(answerKind, answer.toJson());
}

QCoro::Task<> PeerLink::onCandidate(QString payloadText)
{
    // A candidate needs a remote description to belong to, so early ones wait as raw text, and
    // onFirstAnswer() parses and adds them in order of arrival.
    if (!m_firstAnswerReceived) {
        m_pendingCandidates.append(payloadText);
        co_return;
    }
    const Json candidate = parseServerJson(payloadText);
    co_await m_connection->addIceCandidate(IceCandidate::fromJson(candidate));
}

// For answers after the first: it leaves m_firstAnswerReceived and the queued candidates alone,
// which are the business of onFirstAnswer().
QCoro::Task<> PeerLink::onRemoteAnswer(Json description)
{
    QPointer<PeerLink> guard = this;
    co_await m_connection->setRemoteDescription(SessionDescription::fromJson(description));
    if (guard)
        Q_EMIT answerApplied();
}

QCoro::Task<> PeerLink::onOfferSenders(Json payload)
{
    QPointer<PeerLink> guard = this;
    if (!payload.is_object())
        throw AppError(u"cf-offer-senders: payload is not an object"_s);
    // Filled before the offer is applied: applying it raises the track
    // events that look the mids up.
    if (auto senders = payload.find("senders"); senders != payload.end() && senders->is_object()) {
        // Turns the map around: {"m1": ["3", "4"]} becomes "3" -> "m1" and "4" -> "m1". Entries
        // from earlier offers stay, and a mid named again goes to its new member. Malformed
        // senders are skipped, whereas a missing offer throws.
        for (auto member = senders->begin(); member != senders->end(); ++member) {
            if (!member->is_array())
                continue;
            for (const Json &mid : *member) {
                if (mid.is_string())
                    m_midToMember.insert(QString::fromStdString(mid.get<std::string>()),
                                         QString::fromStdString(member.key()));
            }
        }
    }
    auto offer = payload.find("offer");
    if (offer == payload.end())
        throw AppError(u"cf-offer-senders: no offer"_s);
    const SessionDescription description = SessionDescription::fromJson(*offer);
    co_await answerOffer(description, u"cf-answer"_s);
}

QCoro::Task<> PeerLink::onRemoveTracks(Json mids)
{
    QPointer<PeerLink> guard = this;
    // Read before the first transceiver is stopped, so a payload that midsOf() rejects leaves the
    // connection unchanged.
    const QSet<QString> toStop = midsOf(mids);
    for (Transceiver *transceiver : m_connection->transceivers()) {
        if (toStop.contains(transceiver->mid()))
            m_connection->stopTransceiver(transceiver);
    }
    // Stopping a transceiver reaches the other side only through negotiation, hence a fresh offer.
    // It is applied locally before it is sent, as in answerOffer().
    const SessionDescription offer = co_await m_connection->createOffer();
    if (!guard)
        co_return;
    co_await m_connection->setLocalDescription(offer);
    if (!guard)
        co_return;
    m_signal->sendSignal(u"cf-offer"_s, offer.toJson());
}

QCoro::Task<> PeerLink::closeAndDispose()
{
    if (!m_connection)
        co_return;
    // Either the connection or this link may be deleted during the wait. The local pointer lives
    // in the coroutine and turns null with the connection, so the code after the wait needs no
    // member.
    QPointer<PeerConnection> connection = m_connection;
    if (!connection->closed())
        co_await connection->close();
    if (connection)
        connection->dispose();
}

void PeerLink::sendQuietly(const QString &kind, const Json &payload)
{
    try {
        // A null payload stands for a message that has only a kind, as onConnected() sends it.
        if (payload.is_null())
            m_signal->sendKind(kind);
        else
            m_signal->sendSignal(kind, payload);
    } catch (const std::exception &) {
        // The channel's own end handler reports a closed channel.
    }
}

void PeerLink::onLocalCandidate(const IceCandidate &candidate)
{
    // The hosted mode sends no candidates of its own, so its queue stays empty. The
    // end-of-gathering mark is sent in neither mode.
    if (m_hostedSfu || candidate.isEndOfGathering())
        return;
    // The SFU takes candidates only after the offer they belong to.
    if (!m_firstOfferSent) {
        // sendFirstOffer() passes these through here again once the offer is out.
        m_candidatesBeforeOffer.append(candidate);
        return;
    }
    sendQuietly(u"candidate"_s, candidate.toJson());
}

QCoro::Task<> PeerLink::onIceState(IceConnectionState state)
{
    // Stored before the switch, because closing below waits and the next state may arrive
    // meanwhile; that call must see this state as its previous one.
    const IceConnectionState previous = m_lastIceState;
    m_lastIceState = state;
    switch (state) {
    case IceConnectionState::Connected:
        onConnected();
        break;
    case IceConnectionState::Completed:
        // webrtcbin goes connected, then completed; a jump straight to
        // completed still counts as connecting.
        if (previous != IceConnectionState::Connected)
            onConnected();
        break;
    case IceConnectionState::Disconnected:
    case IceConnectionState::Failed:
        // No ICE restart: the room ends once the engine reports closed.
        if (m_connection && !m_connection->closed())
            co_await m_connection->close();
        break;
    case IceConnectionState::Closed:
        // Closing after a lost ICE path or a lost DTLS session leads here once the engine reports
        // the state, so the end of the connection is announced in one place.
        Q_EMIT iceClosed();
        break;
    default:
        break;
    }
}

void PeerLink::onConnected()
{
    // DTLS runs over the ICE path, so its time counts from here. No timer starts if DTLS was
    // already up, and a running one is not restarted, so a repeated connect cannot extend the
    // limit.
    if (!m_dtlsConnected && !m_dtlsTimer.isActive())
        m_dtlsTimer.start();
    // Sent quietly so that a closed channel does not keep connected() from being emitted.
    if (m_hostedSfu)
        sendQuietly(u"cf-connected"_s, Json());
    Q_EMIT connected();
}

QCoro::Task<> PeerLink::onDtlsState(DtlsState state)
{
    switch (state) {
    case DtlsState::Connected:
        // Not reset when DTLS ends: it records that the handshake once succeeded, which separates
        // a failed start from the loss of a working connection below.
        m_dtlsConnected = true;
        m_dtlsTimer.stop();
        break;
    case DtlsState::Failed:
    case DtlsState::Closed:
        // Stopped first, so that onDtlsLimitReached() does not report the same handshake a second
        // time.
        m_dtlsTimer.stop();
        if (!m_dtlsConnected) {
            // Without keys no media can flow: the start has failed. There is
            // no second handshake on this connection, and no reconnection.
            Q_EMIT failed(u"ri:"_s + (state == DtlsState::Failed
                                          ? u"the DTLS handshake with the SFU failed"_s
                                          : u"the SFU closed the DTLS handshake"_s));
        } else if (m_connection && !m_connection->closed()) {
            // Media stopped on a connection that worked: it ends like a
            // failed ICE path, through the closed state.
            co_await m_connection->close();
        }
        break;
    default:
        break;
    }
}

void PeerLink::onDtlsLimitReached()
{
    // The limit says nothing new when the handshake is done or the connection has already ended.
    if (m_dtlsConnected || !m_connection || m_connection->closed())
        return;
    // Taken from the timer and not from the constant, so the text names the limit that was in
    // force. With three significant digits 1500 ms reads as "1.5" and 15000 ms as "15".
    const auto seconds = std::chrono::duration<double>(m_dtlsTimer.intervalAsDuration()).count();
    Q_EMIT failed(u"ri:"_s + u"the DTLS handshake with the SFU did not complete within %1 s"_s.arg(
                                 seconds, 0, 'g', 3));
}

void PeerLink::onTrack(MediaStream *stream, MediaTrack *, const QString &mid)
{
    if (!stream)
        return;
    // In hosted mode the mid must already be in the map that onOfferSenders() fills; an unknown
    // one gives an empty key and the track is passed over.
    const QString key = m_hostedSfu ? m_midToMember.value(mid) : stream->id();
    if (key.isEmpty())
        return;
    // Stored before the video check, so memberStream() finds audio-only streams too. A new stream
    // under the same key replaces the earlier one.
    m_memberStreams.insert(key, stream);
    // Audio-only streams play through the engine without a window.
    if (!stream->firstVideoTrack())
        return;
    // Raised for each track event of a stream that has video, so an audio track arriving after the
    // video announces the same stream again and receivers must accept repeats.
    Q_EMIT remoteVideo(key, stream);
}

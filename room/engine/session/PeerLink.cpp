#include "room/engine/session/PeerLink.h"

#include "api/ApiClient.h"
#include "app/AppError.h"
#include "room/engine/session/LocalMedia.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/session/SignalChannel.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/Transceiver.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
QSet<QString> midsOf(const Json &mids)
{
    // The SFU sends a list of mids or an object keyed by mid.
    QSet<QString> result;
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
    for (const QString &line : sdp.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u"m="_s))
            mids.append(QString());
        else if (trimmed.startsWith(u"a=mid:"_s) && !mids.isEmpty())
            mids.last() = trimmed.mid(6);
    }
    return mids;
}

Json firstOfferTracks(const SessionDescription &description, const QList<Transceiver *> &transceivers)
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

PeerLink::PeerLink(RoomSession &session) : QObject(&session), m_session(session) {}

Json PeerLink::peerConfiguration(bool hostedSfu, const QString &turnServer,
                                 const QString &turnCredential, const QString &stunUrl)
{
    Json server = Json::object();
    if (hostedSfu) {
        server["urls"] = toStd(stunUrl);
    } else {
        server["urls"] = toStd(u"turn:"_s + turnServer + u"?transport=udp"_s);
        server["username"] = toStd(turnCredential);
        server["credential"] = toStd(turnCredential);
    }
    return Json{{"sdpSemantics", "unified-plan"}, {"iceServers", Json::array({server})}};
}

QCoro::Task<> PeerLink::createPeerAndOffer()
{
    QPointer<PeerLink> guard = this;
    RoomSession &session = m_session;
    const Json configuration = peerConfiguration(session.m_hostedSfu,
                                                 jsonString(session.m_meeting, "TURN"),
                                                 session.m_turnCredential,
                                                 RoomSession::hostedStunUrl());
    m_connection = session.m_engine->createPeerConnection(PeerConfiguration::fromJson(configuration));

    connect(m_connection, &PeerConnection::iceCandidate, this, &PeerLink::onLocalCandidate);
    connect(m_connection, &PeerConnection::iceConnectionStateChanged, this,
            [this](IceConnectionState state) { onIceState(state); });
    connect(m_connection, &PeerConnection::track, this,
            [this](MediaStream *stream, MediaTrack *track, const QString &mid) {
                onTrack(stream, track, mid);
            });

    // Video first: the first m-line is video, the second audio.
    MediaStream *local = session.m_localStream;
    m_videoSender = m_connection->addTrack(local->firstVideoTrack(), local->id());
    m_audioSender = m_connection->addTrack(local->firstAudioTrack(), local->id());

    const SessionDescription offer = co_await m_connection->createOffer();
    if (!guard)
        co_return;
    co_await m_connection->setLocalDescription(offer);
    if (!guard)
        co_return;

    const SessionDescription current = m_connection->localDescription();
    if (!session.m_hostedSfu) {
        session.m_signal->sendSignal(u"first-offer"_s, current.toJson());
        session.m_joinPhases.mark(JoinPhases::Offer);
        co_return;
    }
    session.m_signal->sendSignal(u"cf-first-offer-tracks"_s,
                                 firstOfferTracks(current, m_connection->transceivers()));
    session.m_joinPhases.mark(JoinPhases::Offer);
}

QCoro::Task<> PeerLink::onFirstAnswer(Json description)
{
    QPointer<PeerLink> guard = this;
    co_await m_connection->setRemoteDescription(SessionDescription::fromJson(description));
    if (!guard)
        co_return;
    m_firstAnswerReceived = true;
    m_session.m_joinPhases.mark(JoinPhases::Answer);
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
    m_session.m_signal->sendSignal(answerKind, answer.toJson());
}

QCoro::Task<> PeerLink::onCandidate(QString payloadText)
{
    if (!m_firstAnswerReceived) {
        m_pendingCandidates.append(payloadText);
        co_return;
    }
    const Json candidate = parseServerJson(payloadText);
    co_await m_connection->addIceCandidate(IceCandidate::fromJson(candidate));
}

QCoro::Task<> PeerLink::onRemoteAnswer(Json description)
{
    QPointer<PeerLink> guard = this;
    co_await m_connection->setRemoteDescription(SessionDescription::fromJson(description));
    if (guard)
        m_session.m_joinPhases.mark(JoinPhases::Answer);
}

QCoro::Task<> PeerLink::onOfferSenders(Json payload)
{
    QPointer<PeerLink> guard = this;
    if (!payload.is_object())
        throw AppError(u"cf-offer-senders: payload is not an object"_s);
    // Filled before the offer is applied: applying it raises the track
    // events that look the mids up.
    if (auto senders = payload.find("senders"); senders != payload.end() && senders->is_object()) {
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
    const QSet<QString> toStop = midsOf(mids);
    for (Transceiver *transceiver : m_connection->transceivers()) {
        if (toStop.contains(transceiver->mid()))
            m_connection->stopTransceiver(transceiver);
    }
    const SessionDescription offer = co_await m_connection->createOffer();
    if (!guard)
        co_return;
    co_await m_connection->setLocalDescription(offer);
    if (!guard)
        co_return;
    m_session.m_signal->sendSignal(u"cf-offer"_s, offer.toJson());
}

QCoro::Task<> PeerLink::closeAndDispose()
{
    if (!m_connection)
        co_return;
    QPointer<PeerConnection> connection = m_connection;
    if (!connection->closed())
        co_await connection->close();
    if (connection)
        connection->dispose();
}

void PeerLink::sendQuietly(const QString &kind, const Json &payload)
{
    try {
        if (payload.is_null())
            m_session.m_signal->sendKind(kind);
        else
            m_session.m_signal->sendSignal(kind, payload);
    } catch (const std::exception &) {
        // The channel's own end handler reports a closed channel.
    }
}

void PeerLink::onLocalCandidate(const IceCandidate &candidate)
{
    if (m_session.m_hostedSfu || candidate.isEndOfGathering())
        return;
    sendQuietly(u"candidate"_s, candidate.toJson());
}

QCoro::Task<> PeerLink::onIceState(IceConnectionState state)
{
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
        m_session.reportRoomError(u"ice closed"_s);
        break;
    default:
        break;
    }
}

void PeerLink::onConnected()
{
    RoomSession &session = m_session;
    if (session.m_hostedSfu)
        sendQuietly(u"cf-connected"_s, Json());
    MediaStream *local = session.m_localStream;
    // Everyone starts with camera video off.
    if (local && local->firstVideoTrack())
        local->firstVideoTrack()->setEnabled(false);
    bool microphone = false;
    if (!session.m_hostedSfu) {
        const bool owner = jsonInt(session.m_meeting, "UserID") == jsonInt(session.m_user, "ID");
        microphone = owner || jsonInt(session.m_meeting, "IsAudienceDefault") == 1;
        if (local && local->firstAudioTrack())
            local->firstAudioTrack()->setEnabled(microphone);
    }
    session.m_joinPhases.mark(JoinPhases::Connected);
    session.update([&] {
        if (!session.m_hostedSfu)
            session.m_microphoneOn = microphone;
        session.m_connecting = false;
    });
}

QCoro::Task<> PeerLink::onTrack(MediaStream *stream, MediaTrack *, QString mid)
{
    RoomSession &session = m_session;
    QPointer<RoomSession> guard = &session;
    if (!stream)
        co_return;
    const QString key = session.m_hostedSfu ? m_midToMember.value(mid) : stream->id();
    if (key.isEmpty())
        co_return;
    m_memberStreams.insert(key, stream);
    // Audio-only streams play through the engine without a window.
    if (!stream->firstVideoTrack())
        co_return;
    // A participant who has left is never shown again in this visit.
    if (session.m_roster.hasLeft(key))
        co_return;
    // The stream is already on screen (its other track arrived first).
    if (session.m_smallRenderers.value(key) && session.m_smallRenderers.value(key)->source() == stream)
        co_return;
    if (session.m_bigScreenKey == key && session.m_bigScreenRenderer
        && session.m_bigScreenRenderer->source() == stream)
        co_return;

    VideoRenderer *renderer = session.m_engine->createVideoRenderer();
    co_await renderer->initialize();
    if (!guard || session.abandoned())
        co_return;
    renderer->setSource(stream);
    connect(
        renderer, &VideoRenderer::frameChanged, this,
        [&session] { session.m_joinPhases.mark(JoinPhases::FirstFrame); },
        Qt::SingleShotConnection);
    session.addRemoteRenderer(key, renderer);
}

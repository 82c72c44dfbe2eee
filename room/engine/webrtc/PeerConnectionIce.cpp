/*
 * Turns a peer configuration into settings on webrtcbin and the libnice agent beneath it, then
 * carries ICE traffic both ways. configureIce sets up servers and local addresses, and it has to
 * run before gathering, since libnice gathers only on the addresses it holds by then. Local
 * candidates and state changes come in through the on... handlers and leave as signals, while
 * addIceCandidate passes the far end's candidates down to webrtcbin. Candidates are tied to
 * m-lines by mid, read from the transceivers or from the descriptions. Once m_closed is set, the
 * handlers drop what arrives and addIceCandidate throws.
 */
#include "app/base/AppError.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/SdpEditor.h"
#include "room/engine/webrtc/Transceiver.h"

#include <QHostAddress>
#include <QUrl>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <optional>

// ICE: the agent's servers and addresses, local candidates with their mids,
// gathering and connection states, and the far end's candidates.

using namespace Qt::StringLiterals;

namespace {

IceConnectionState toState(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
        return IceConnectionState::New;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
        return IceConnectionState::Checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
        return IceConnectionState::Connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
        return IceConnectionState::Completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
        return IceConnectionState::Failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
        return IceConnectionState::Disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
        return IceConnectionState::Closed;
    }
    // The switch has no default, so a value outside the listed ones ends up here and counts as
    // New.
    return IceConnectionState::New;
}

bool isLoopbackHost(const QString &host)
{
    if (host == u"localhost")
        return true;
    // setAddress parses literals only and looks nothing up, so any host name other than localhost
    // counts as not loopback.
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// "stun:host:port" / "turn:host:port?transport=udp" into its parts.
struct IceUrl
{
    QString scheme, host, query;
    int port = 3478;
};

// Cuts from the outside in: scheme, query, port, and what remains is the host.
// "turn:host:3479?transport=udp" gives turn, transport=udp, 3479 and host; without ":3479" the
// port stays 3478. Returns nullopt when the scheme or host is empty or the port is not a number.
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
    // A bare IPv6 literal such as "[::1]" ends in a bracket, so its last colon belongs to the
    // address; in "[::1]:3479" the last colon does start the port.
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

// Escapes the characters that would split a URL's user part: "a:b@c" becomes "a%3Ab%40c". The
// result is plain ASCII, so fromLatin1 loses nothing.
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

void PeerConnection::configureIce(const PeerConfiguration &config,
                                  const QStringList &engineAddresses)
{
    // The configuration's own addresses replace the engine's; the two lists are never merged.
    QStringList addresses =
        config.localAddresses.isEmpty() ? engineAddresses : config.localAddresses;
    // Starts false without servers, so an empty server list never confines the agent to loopback.
    // One unreadable URL or one host elsewhere also clears it for good.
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
                // This is a single property, so the last STUN URL wins, whereas add-turn-server
                // below adds to a list.
                g_object_set(m_webrtcbin, "stun-server",
                             (u"stun://"_s + hostPort).toUtf8().constData(), nullptr);
            } else if (parsed->scheme == u"turn" || parsed->scheme == u"turns") {
                // webrtcbin wants the credentials inside the URL, escaped.
                QString turn = parsed->scheme + u"://"_s + percentEncoded(server.username) + u':' +
                               percentEncoded(server.credential) + u'@' + hostPort;
                if (!parsed->query.isEmpty())
                    turn += u'?' + parsed->query;
                gboolean added = FALSE;
                g_signal_emit_by_name(m_webrtcbin, "add-turn-server", turn.toUtf8().constData(),
                                      &added);
            }
        }
    }
    // Explicit addresses take precedence. With none given and every server on this machine,
    // loopback has to be named, as libnice leaves it out when it picks interfaces itself.
    if (addresses.isEmpty() && allLoopback)
        addresses = {u"127.0.0.1"_s};

    GstWebRTCICE *ice = nullptr;
    g_object_get(m_webrtcbin, "ice-agent", &ice, nullptr);
    if (!ice)
        throw AppError(u"the peer connection has no ICE agent"_s);
    // Setting a property the object lacks makes GObject log a warning, hence the look-up first.
    // Without ICE-TCP only UDP candidates are gathered.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
    NiceAgent *agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    // g_object_get handed out a new reference; it is dropped before the check below so that the
    // throw leaks nothing. The agent has a reference of its own, released at the end.
    gst_object_unref(ice);
    if (!agent)
        throw AppError(u"the peer connection's ICE agent is out of reach"_s);
    // libnice would otherwise announce itself by UPnP on every interface.
    g_object_set(agent, "upnp", FALSE, "keepalive-conncheck", TRUE, "stun-pacing-timer", 5u,
                 nullptr);
    // Text that does not parse as an address is skipped. If nothing gets added, libnice chooses
    // the interfaces itself.
    for (const QString &text : addresses) {
        NiceAddress address;
        nice_address_init(&address);
        if (nice_address_set_from_string(&address, text.toUtf8().constData()))
            nice_agent_add_local_address(agent, &address);
    }
    g_object_unref(agent);
}

QCoro::Task<> PeerConnection::addIceCandidate(IceCandidate candidate)
{
    // The co_return statements make this a coroutine, so a throw is kept in the task and reaches
    // whoever awaits it.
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
    g_signal_emit_by_name(m_webrtcbin, "add-ice-candidate", guint(index),
                          text.toUtf8().constData());
    co_return;
}

void PeerConnection::onLocalCandidate(int mlineIndex, const QString &candidate)
{
    if (m_closed)
        return;
    IceCandidate event;
    event.candidate = candidate;
    event.sdpMLineIndex = mlineIndex;
    // An m-line may have no transceiver, as with a data channel, or one whose mid is still empty;
    // both fall through to the description below.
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
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW:
        m_gatheringState = u"new"_s;
        break;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING:
        m_gatheringState = u"gathering"_s;
        break;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE:
        m_gatheringState = u"complete"_s;
        break;
    }
    // The end of gathering goes out as a candidate without text, the same form addIceCandidate
    // takes as the far end's last. It carries the first m-line's mid, or an empty one if the
    // description has no m-lines.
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
    // A jump from Checking to Completed is reported as Connected, then Completed; from Connected
    // only Completed follows.
    const IceConnectionState next = toState(GstWebRTCICEConnectionState(state));
    // Whoever waits for "connected" must see it even if libnice jumps on.
    if (next == IceConnectionState::Completed && m_iceState != IceConnectionState::Connected &&
        m_iceState != IceConnectionState::Completed)
        setIceState(IceConnectionState::Connected);
    setIceState(next);
    // The transports exist once ICE moves; DTLS starts after it connects.
    watchDtlsTransports();
}

// Repeated states emit nothing. The member is stored before the signal, so a slot that reads it
// back sees the new state.
void PeerConnection::setIceState(IceConnectionState state)
{
    if (state == m_iceState)
        return;
    m_iceState = state;
    Q_EMIT iceConnectionStateChanged(state);
}

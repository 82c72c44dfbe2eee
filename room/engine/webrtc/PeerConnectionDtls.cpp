#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/Transceiver.h"

#include <algorithm>
#include <gst/webrtc/webrtc.h>
#include <utility>

// DTLS: the transports' handshake states, watched from the UI thread. The
// ICE state says only that a path exists; media flows once DTLS on it has
// keyed SRTP, and a far end that refuses the handshake (a fatal alert)
// leaves ICE connected. webrtcbin makes its transports while descriptions
// apply, so they are looked for again whenever ICE or the connection's
// state moves, which both happen before any handshake.

namespace {

DtlsState toDtlsState(GstWebRTCDTLSTransportState state)
{
    switch (state) {
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW:
        return DtlsState::New;
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTING:
        return DtlsState::Connecting;
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED:
        return DtlsState::Connected;
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED:
        return DtlsState::Closed;
    case GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED:
        return DtlsState::Failed;
    }
    return DtlsState::New;
}

// The "transport" of a transceiver's sender or receiver (a new ref, or
// nullptr while it has none).
GstWebRTCDTLSTransport *transportOf(GstWebRTCRTPTransceiver *transceiver, const char *end)
{
    GObject *side = nullptr;
    g_object_get(transceiver, end, &side, nullptr);
    if (!side)
        return nullptr;
    GstWebRTCDTLSTransport *transport = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(side), "transport"))
        g_object_get(side, "transport", &transport, nullptr);
    g_object_unref(side);
    return transport;
}

} // namespace

void PeerConnection::watchDtlsTransports()
{
    if (m_closed)
        return;
    for (Transceiver *transceiver : transceivers()) {
        for (const char *end : {"sender", "receiver"}) {
            GstWebRTCDTLSTransport *transport = transportOf(transceiver->m_transceiver, end);
            if (!transport)
                continue;
            const bool known = std::any_of(
                m_dtlsTransports.cbegin(), m_dtlsTransports.cend(),
                [transport](const auto &watched) { return watched.transport == transport; });
            if (known) {
                gst_object_unref(transport);
                continue;
            }
            const unsigned long handler = g_signal_connect_data(
                transport, "notify::state", G_CALLBACK(+[](GObject *, GParamSpec *, gpointer data) {
                    GstThreadHop *hop = GstThreadHop::from(data);
                    hop->post([hop] { hop->owner<PeerConnection>()->updateDtlsState(); });
                }),
                GstThreadHop::userData(m_hop), GstThreadHop::freeUserDataClosure, GConnectFlags(0));
            m_dtlsTransports.append({transport, handler});
        }
    }
    updateDtlsState();
}

void PeerConnection::updateDtlsState()
{
    if (m_closed || m_dtlsTransports.isEmpty())
        return;
    bool anyFailed = false, anyClosed = false, allConnected = true, anyStarted = false;
    for (const WatchedTransport &watched : std::as_const(m_dtlsTransports)) {
        GstWebRTCDTLSTransportState gstState = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        g_object_get(watched.transport, "state", &gstState, nullptr);
        const DtlsState state = toDtlsState(gstState);
        anyFailed = anyFailed || state == DtlsState::Failed;
        anyClosed = anyClosed || state == DtlsState::Closed;
        allConnected = allConnected && state == DtlsState::Connected;
        anyStarted = anyStarted || state != DtlsState::New;
    }
    // webrtcbin also folds the transports into its connection state; a
    // failure it sees there while ICE is fine is a DTLS failure too.
    GstWebRTCPeerConnectionState connection = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(m_webrtcbin, "connection-state", &connection, nullptr);
    const bool iceFine =
        m_iceState == IceConnectionState::Connected || m_iceState == IceConnectionState::Completed;
    anyFailed = anyFailed || (connection == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED && iceFine);

    DtlsState next = DtlsState::New;
    if (anyFailed)
        next = DtlsState::Failed;
    else if (anyClosed)
        next = DtlsState::Closed;
    else if (allConnected)
        next = DtlsState::Connected;
    else if (anyStarted)
        next = DtlsState::Connecting;
    if (next == m_dtlsState)
        return;
    m_dtlsState = next;
    Q_EMIT dtlsStateChanged(next);
}

void PeerConnection::releaseDtlsTransports()
{
    for (const WatchedTransport &watched : std::exchange(m_dtlsTransports, {})) {
        g_signal_handler_disconnect(watched.transport, watched.handler);
        gst_object_unref(watched.transport);
    }
}

#pragma once

#include "app/base/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

// Plain values that cross the engine's interface. Their JSON forms are the
// ones the signalling messages carry ({"sdp", "type"} and
// {"candidate", "sdpMid", "sdpMLineIndex"}).

struct SessionDescription
{
    QString type; // "offer" or "answer"
    QString sdp;

    bool isEmpty() const { return sdp.isEmpty(); }
    Json toJson() const;
    // Throws AppError when "type" or "sdp" is missing.
    static SessionDescription fromJson(const Json &json);
    bool operator==(const SessionDescription &) const = default;
};

struct IceCandidate
{
    QString candidate; // empty for the end-of-gathering event
    QString sdpMid;
    int sdpMLineIndex = 0;

    bool isEndOfGathering() const { return candidate.isEmpty(); }
    Json toJson() const;
    // Throws AppError when "candidate" is missing.
    static IceCandidate fromJson(const Json &json);
};

struct IceServer
{
    QStringList urls; // "stun:host:port", "turn:host:port?transport=udp"
    QString username;
    QString credential;
};

struct PeerConfiguration
{
    QList<IceServer> iceServers;
    // Addresses ICE gathers on. Empty: the engine's setting, and failing that
    // 127.0.0.1 when every ICE server is on loopback, else every interface.
    QStringList localAddresses;

    // {"sdpSemantics": "unified-plan", "iceServers": [{"urls", "username",
    // "credential"}]}; "urls" may be a text or a list of texts.
    static PeerConfiguration fromJson(const Json &json);
};

enum class IceConnectionState
{
    New,
    Checking,
    Connected,
    Completed,
    Failed,
    Disconnected,
    Closed
};

// "new", "checking", "connected", ... as browsers name them.
QString iceConnectionStateName(IceConnectionState state);

// The DTLS handshake over the connected ICE path, which keys SRTP: no media
// flows before it is Connected. Closed: the far end ended it (close_notify);
// Failed: the handshake or the record layer failed (a fatal alert, say).
enum class DtlsState
{
    New,
    Connecting,
    Connected,
    Closed,
    Failed
};

enum class TrackKind
{
    Audio,
    Video
};

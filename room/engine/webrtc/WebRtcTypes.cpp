/*
 * Converts the engine's plain values to and from the JSON of signalling messages, and names ICE
 * states. Descriptions and candidates go both ways and throw AppError when a required text is
 * absent; the configuration is only read, and tolerantly, skipping what it cannot use.
 */
#include "room/engine/webrtc/WebRtcTypes.h"

#include "app/base/AppError.h"

using namespace Qt::StringLiterals;

Json SessionDescription::toJson() const
{
    return Json{{"sdp", toStd(sdp)}, {"type", toStd(type)}};
}

SessionDescription SessionDescription::fromJson(const Json &json)
{
    // The contains() tests must come first: indexing a const object by an absent key is undefined.
    if (!json.is_object() || !json.contains("sdp") || !json["sdp"].is_string() ||
        !json.contains("type") || !json["type"].is_string())
        throw AppError(u"session description without sdp or type"_s);
    // Order follows the struct's fields, type before sdp; both are QString, so a swap would still
    // compile.
    return SessionDescription{jsonString(json, "type"), jsonString(json, "sdp")};
}

Json IceCandidate::toJson() const
{
    return Json{{"candidate", toStd(candidate)},
                {"sdpMid", toStd(sdpMid)},
                {"sdpMLineIndex", sdpMLineIndex}};
}

IceCandidate IceCandidate::fromJson(const Json &json)
{
    // Only presence and type are checked: an empty text passes and means end of gathering.
    if (!json.is_object() || !json.contains("candidate") || !json["candidate"].is_string())
        throw AppError(u"ICE candidate without candidate text"_s);
    IceCandidate result;
    result.candidate = jsonString(json, "candidate");
    result.sdpMid = jsonString(json, "sdpMid");
    result.sdpMLineIndex = int(jsonInt(json, "sdpMLineIndex"));
    return result;
}

PeerConfiguration PeerConfiguration::fromJson(const Json &json)
{
    PeerConfiguration result;
    auto servers = json.find("iceServers");
    // No server list is not an error: the result has no servers, and localAddresses stays empty
    // here in every case.
    if (servers == json.end() || !servers->is_array())
        return result;
    for (const Json &entry : *servers) {
        if (!entry.is_object())
            continue;
        IceServer server;
        // A single text and a list end up alike; {"urls": ["stun:a:1", 5]} keeps one URL. An entry
        // without any is still appended.
        auto urls = entry.find("urls");
        if (urls != entry.end() && urls->is_string())
            server.urls.append(QString::fromStdString(urls->get<std::string>()));
        else if (urls != entry.end() && urls->is_array()) {
            for (const Json &url : *urls) {
                if (url.is_string())
                    server.urls.append(QString::fromStdString(url.get<std::string>()));
            }
        }
        server.username = jsonString(entry, "username");
        server.credential = jsonString(entry, "credential");
        result.iceServers.append(server);
    }
    return result;
}

QString iceConnectionStateName(IceConnectionState state)
{
    switch (state) {
    case IceConnectionState::New:
        return u"new"_s;
    case IceConnectionState::Checking:
        return u"checking"_s;
    case IceConnectionState::Connected:
        return u"connected"_s;
    case IceConnectionState::Completed:
        return u"completed"_s;
    case IceConnectionState::Failed:
        return u"failed"_s;
    case IceConnectionState::Disconnected:
        return u"disconnected"_s;
    case IceConnectionState::Closed:
        return u"closed"_s;
    }
    // Reached only by a value outside the enumerators.
    return u"new"_s;
}

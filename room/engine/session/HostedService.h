#pragma once

#include "api/ServerAddress.h"

#include <QString>
#include <optional>

// Where a room in hosted SFU mode goes: the built-in service host on port
// 443 for signalling and in-room operations, and the built-in STUN server.
class HostedService
{
public:
    static ServerAddress sfuAddress();
    // "stun:host:3478".
    static QString stunUrl();

    // Test-only: where hosted SFU mode goes instead (a "stun:host:port" URL
    // for the STUN server). Tests point it at 127.0.0.1; the product never
    // calls this.
    static void setForTesting(std::optional<ServerAddress> sfu, QString stunUrl = {});
};

/*
 * Gives the addresses for hosted mode, preferring an override from setForTesting() to the built-in
 * host and STUN server.
 */
#include "room/engine/session/HostedService.h"

#include "BuildConfig.h"

using namespace Qt::StringLiterals;

namespace {
// Returned by reference, so the setter writes the same static object the getters read.
std::optional<ServerAddress> &hostedSfuOverride()
{
    static std::optional<ServerAddress> address;
    return address;
}

QString &stunUrlOverride()
{
    static QString url;
    return url;
}
} // namespace

void HostedService::setForTesting(std::optional<ServerAddress> sfu, QString stunUrl)
{
    // Both overrides are replaced on each call; an empty optional or URL brings back the built-in
    // value.
    hostedSfuOverride() = std::move(sfu);
    stunUrlOverride() = std::move(stunUrl);
}

ServerAddress HostedService::sfuAddress()
{
    if (hostedSfuOverride())
        return *hostedSfuOverride();
    return {ServerAddress::defaultApiServer().host, 443};
}

QString HostedService::stunUrl()
{
    if (!stunUrlOverride().isEmpty())
        return stunUrlOverride();
    return u"stun:"_s + QString::fromUtf8(BuildConfig::stunHost) + u":3478"_s;
}

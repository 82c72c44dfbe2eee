// libFuzzer target: a signalling frame from the SFU through the decoders
// that do not need a live room: the envelope, member lists (roster
// pictures, labels, departures), candidates and descriptions in payloads.
#include "app/base/AppError.h"
#include "app/base/Json.h"
#include "room/engine/session/MemberRoster.h"
#include "room/engine/webrtc/WebRtcTypes.h"

#include <cstddef>
#include <cstdint>

namespace {

void decodePayload(const Json &message)
{
    auto payload = message.find("Payload");
    if (payload == message.end() || !payload->is_string())
        return;
    const Json inner = parseServerJson(QString::fromStdString(payload->get<std::string>()));
    const QString kind = jsonString(message, "Kind");
    if (kind == QLatin1String("candidate"))
        IceCandidate::fromJson(inner).toJson();
    else
        SessionDescription::fromJson(inner).toJson();
}

void applyMemberList(const Json &message)
{
    MemberRoster roster;
    roster.replace(MemberRoster::build(message));
    for (const char *key : {"LeftMember", "NewMember", "DowngradeMember"}) {
        if (const std::optional<QString> id = MemberRoster::memberIdOf(message, key)) {
            roster.recordLeft(*id);
            roster.memberLabel(*id);
            roster.memberVideoDisabled(*id);
            roster.setMemberBusy(*id, true);
        }
    }
    for (const QString &id : roster.memberRoles().keys()) {
        roster.memberLabel(id);
        roster.roleOf(id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Json message = parseServerJson(text);
        if (jsonString(message, "Kind") == QLatin1String("member-list"))
            applyMemberList(message);
        else
            decodePayload(message);
    } catch (const AppError &) {
        // Refused frames end the room with "riwl:"; refusing is the point.
    }
    return 0;
}

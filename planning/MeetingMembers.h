#pragma once

#include "app/base/Json.h"

#include <QList>

// The members of a GetMeeting reply: for every attendance entry, in order,
// the first user of UserList with its UserID, carrying the entry's CreatedAt;
// then sorted by Email in character-code order (stable). An entry without
// its user throws AppError: the reply does not hold the meeting it claims.
namespace MeetingMembers {

QList<Json> fromDetail(const Json &detail, bool chinese);

} // namespace MeetingMembers

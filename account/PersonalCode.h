#pragma once

#include "app/base/Json.h"

#include <QString>

// A personal meeting code ("PMC") is the owner's user ID in decimal, "-" and
// the owner's current UUID.
namespace PersonalCode {

QString of(const Json &user);

// Whether a typed text has the form of a personal code: the part after the
// first "-" is the nil UUID or an RFC 4122 UUID. The text is taken as typed,
// so a trailing blank makes it a meeting code.
bool matches(const QString &text);

// The meeting record of a personal room, built from its owner's record. Its
// negative ID tells the room that it is a personal meeting.
Json personalMeeting(const Json &owner);

} // namespace PersonalCode

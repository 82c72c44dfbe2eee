#pragma once

#include "app/base/Json.h"

#include <QString>
#include <QUrl>

// The invitation a participant sends for a meeting: a text for the
// clipboard and a mail draft holding the same text.
namespace Invitation {

// Topic, time and code of the MeetingRecord, then the attendance request;
// on the built-in server also the service's web page.
QString text(const Json &meeting, bool chinese, bool defaultServer);
// mailto:?subject=...&body=... with URI-component encoding (a blank is %20).
QUrl mailDraft(const QString &text, bool chinese);

} // namespace Invitation

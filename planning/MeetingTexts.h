#pragma once

#include <QString>

// Texts shown for a meeting's settings on the create form, its preview and
// the detail page, in the screen's language.
namespace MeetingTexts {

// For IsAudienceDefault: 1 broadcasts new members at once, anything else
// waits for the host.
QString broadcastExplanation(bool chinese, qint64 isAudienceDefault);
// "Daily Meeting" and the like for Recurring 1 to 3; "" for 0.
QString recurringHeading(bool chinese, qint64 recurring);
QString recurringExplanation(bool chinese);
// "ID-Code", the code the join page accepts.
QString meetingCode(qint64 id, const QString &code);

} // namespace MeetingTexts

/*
 * Turns a meeting record into an invitation text in Chinese or English, and wraps such a text in a
 * mailto link. The two functions share no state: the caller passes the result of text() to
 * mailDraft() as the body. The language flag given to mailDraft() affects only the subject.
 */
#include "planning/Invitation.h"

#include "BuildConfig.h"
#include "app/base/Locale.h"
#include "app/base/TimeDisplay.h"
#include "planning/MeetingTexts.h"

namespace {

// What a URI component may keep unencoded besides letters, digits and "-._~".
const QByteArray componentExtras = QByteArrayLiteral("!'()*");

QByteArray component(const QString &value)
{
    // For example "A & B" becomes "A%20%26%20B". A bare & in a topic would otherwise end the body
    // field of the mail link early.
    return QUrl::toPercentEncoding(value, componentExtras);
}

} // namespace

namespace Invitation {

QString text(const Json &meeting, bool chinese, bool defaultServer)
{
    const QString time = TimeDisplay::meetingTimeText(jsonInt(meeting, "BeginAt")) % u" - " %
                         TimeDisplay::meetingTimeText(jsonInt(meeting, "EndAt"));
    const QString code =
        MeetingTexts::meetingCode(jsonInt(meeting, "ID"), jsonString(meeting, "Code"));
    const QString topic = jsonString(meeting, "Topic");
    QString text;
    if (chinese)
        text = u"会议主题：" % topic % u"\n\n会议时间：" % time % u"\n\n会议码：" % code %
               u"\n\n请在会议开始时间之前至少提前半天确认是否参会。";
    else
        text = u"Meeting Topic：" % topic % u"\n\nMeeting Time：" % time % u"\n\nMeeting Code：" %
               code %
               u"\n\nPlease confirm your attendance at least half a day before the meeting starts.";
    // The web page belongs to the built-in server, so an invitation from another server leaves it
    // out.
    if (defaultServer)
        text += u"\n\n" % QString::fromUtf8(BuildConfig::websiteUrl);
    return text;
}

QUrl mailDraft(const QString &text, bool chinese)
{
    const QString subject =
        pickText(chinese, QStringLiteral("Meeting invitation"), QStringLiteral("会议邀请"));
    const QByteArray encoded = "mailto:?subject=" + component(subject) + "&body=" + component(text);
    // The string is already percent-encoded, so it is parsed as it stands; encoding it again would
    // turn %20 into %2520.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace Invitation

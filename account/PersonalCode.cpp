#include "account/PersonalCode.h"

#include <QRegularExpression>

namespace PersonalCode {

QString of(const Json &user)
{
    // No user yet (the home start-up has not loaded one): no code, rather
    // than "0-".
    if (jsonInt(user, "ID") == 0 && jsonString(user, "UUID").isEmpty())
        return QString();
    return QString::number(jsonInt(user, "ID")) + u'-' + jsonString(user, "UUID");
}

bool matches(const QString &text)
{
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0)
        return false;
    const QString rest = text.mid(dash + 1);
    if (rest == QLatin1String("00000000-0000-0000-0000-000000000000"))
        return true;
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    return rest.size() == 36 && uuid.match(rest).hasMatch();
}

Json personalMeeting(const Json &owner)
{
    const qint64 id = jsonInt(owner, "ID");
    Json meeting;
    meeting["ID"] = -id;
    meeting["UserID"] = id;
    meeting["MinutesUserID"] = id;
    meeting["IsAudienceDefault"] = 2;
    meeting["Topic"] = toStd(jsonString(owner, "Name"));
    meeting["Description"] = "";
    meeting["Minutes"] = "";
    meeting["Code"] = toStd(of(owner));
    meeting["SFU"] = toStd(jsonString(owner, "SFU"));
    meeting["TURN"] = toStd(jsonString(owner, "TURN"));
    return meeting;
}

} // namespace PersonalCode

#include "account/PersonalCodeEntry.h"

#include "api/ApiClient.h"
#include "app/base/AppError.h"
#include "app/base/Json.h"

QList<PersonalCodeEntry> PersonalCodeEntry::decodeList(const QString &text)
{
    if (text.isEmpty())
        return {};
    const Json list = parseJson(text);
    if (!list.is_array())
        throw AppError(QStringLiteral("personal_meeting_code_list is not a JSON array"));
    QList<PersonalCodeEntry> entries;
    for (const Json &item : list) {
        if (item.is_object())
            entries.append({jsonString(item, "Name"), jsonString(item, "Code")});
    }
    return entries;
}

QString PersonalCodeEntry::encodeList(const QList<PersonalCodeEntry> &entries)
{
    Json list = Json::array();
    for (const PersonalCodeEntry &entry : entries)
        list.push_back(Json{{"Name", toStd(entry.name)}, {"Code", toStd(entry.code)}});
    return QString::fromStdString(list.dump());
}

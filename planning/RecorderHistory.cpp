#include "planning/RecorderHistory.h"

#include "api/ApiClient.h"
#include "app/base/AppError.h"
#include "app/base/Json.h"

namespace RecorderHistory {

QStringList decode(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    const Json list = parseJson(stored);
    if (!list.is_array())
        throw AppError(QStringLiteral("MinutesEmails is not a list"));
    QStringList history;
    for (const Json &entry : list) {
        if (!entry.is_string())
            throw AppError(QStringLiteral("MinutesEmails holds a value that is not a text"));
        history.append(QString::fromStdString(entry.get<std::string>()));
    }
    return history;
}

QString encode(const QStringList &history)
{
    Json list = Json::array();
    for (const QString &address : history)
        list.push_back(address.toStdString());
    return jsonText(list);
}

QStringList remember(const QStringList &history, const QString &address)
{
    QStringList result{address};
    for (const QString &entry : history) {
        if (!result.contains(entry))
            result.append(entry);
    }
    return result;
}

QStringList suggestions(const QStringList &history, const QString &typed)
{
    if (typed.isEmpty())
        return {};
    QStringList matches;
    for (const QString &entry : history) {
        if (entry.contains(typed, Qt::CaseSensitive))
            matches.append(entry);
    }
    return matches;
}

} // namespace RecorderHistory

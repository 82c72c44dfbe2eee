#include "planning/MeetingMembers.h"

#include "app/base/AppError.h"
#include "app/base/Locale.h"

#include <algorithm>

namespace MeetingMembers {

QList<Json> fromDetail(const Json &detail, bool chinese)
{
    const Json empty = Json::array();
    const Json &attendance =
        detail.contains("MeetingUserList") && detail["MeetingUserList"].is_array()
            ? detail["MeetingUserList"]
            : empty;
    const Json &users =
        detail.contains("UserList") && detail["UserList"].is_array() ? detail["UserList"] : empty;
    QList<Json> members;
    for (const Json &entry : attendance) {
        const qint64 userId = jsonInt(entry, "UserID");
        const auto user = std::find_if(users.begin(), users.end(), [userId](const Json &candidate) {
            return candidate.is_object() && candidate.contains("ID") &&
                   jsonInt(candidate, "ID") == userId;
        });
        if (user == users.end())
            throw AppError(
                pickText(chinese,
                         QStringLiteral("Member %1 of this meeting is missing from the reply"),
                         QStringLiteral("会议成员 %1 不在服务器的回复中"))
                    .arg(userId));
        Json member = *user;
        member["CreatedAt"] = entry.contains("CreatedAt") ? entry["CreatedAt"] : Json(0);
        members.append(member);
    }
    std::stable_sort(members.begin(), members.end(), [](const Json &a, const Json &b) {
        return QString::compare(jsonString(a, "Email"), jsonString(b, "Email"), Qt::CaseSensitive) <
               0;
    });
    return members;
}

} // namespace MeetingMembers

#include "planning/MeetingTexts.h"

#include "app/base/Locale.h"

namespace MeetingTexts {

QString broadcastExplanation(bool chinese, qint64 isAudienceDefault)
{
    if (isAudienceDefault == 1)
        return pickText(
            chinese,
            QStringLiteral("The audio of the new member will be automatically broadcast "
                           "to other participants."),
            QStringLiteral("新加入成员的音频将自动广播给其他与会人员。"));
    return pickText(
        chinese,
        QStringLiteral("The audio of new members will be broadcast to other participants "
                       "only after permission from the host."),
        QStringLiteral("新加入成员的音频将由主持人允许后才会广播给其他与会人员。"));
}

QString recurringHeading(bool chinese, qint64 recurring)
{
    switch (recurring) {
    case 1:
        return pickText(chinese, QStringLiteral("Daily Meeting"), QStringLiteral("每天会议"));
    case 2:
        return pickText(chinese, QStringLiteral("Weekly Meeting"), QStringLiteral("每周会议"));
    case 3:
        return pickText(chinese, QStringLiteral("Monthly Meeting"), QStringLiteral("每月会议"));
    default:
        return {};
    }
}

QString recurringExplanation(bool chinese)
{
    return pickText(
        chinese,
        QStringLiteral(
            "A recurring meeting will automatically create the next meeting after the host "
            "enters the meeting. When create the next recurring meeting, the participants "
            "who attended the last meeting will be automatically added. However, "
            "participants may need to refresh the list."),
        QStringLiteral(
            "周期性会议会在主持人进入会议后自动创建下一期会议。下一周期会议创建时会自动添加"
            "上次已参会人员。但可能需要参会人员刷新列表。"));
}

QString meetingCode(qint64 id, const QString &code)
{
    return QString::number(id) % u'-' % code;
}

} // namespace MeetingTexts

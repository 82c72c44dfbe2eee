/*
 * Turns one meeting record into a list row by filling in the icon, title and subtitle of its base
 * class. Everything is worked out once in the constructor from the record and the time passed in,
 * so a row does not turn from upcoming to past by itself; it has to be built again.
 */
#include "account/MeetingListItem.h"

#include "app/base/Locale.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"

namespace {

// Each end of the time range is converted by its own call, so a start that converts keeps its
// readable text even when the end falls back to a number.
QString timeText(qint64 epochSeconds)
{
    try {
        return TimeDisplay::meetingTimeText(epochSeconds);
    } catch (const std::exception &) {
        // A value outside the date range: show the raw number rather than drop the row.
        return QString::number(epochSeconds);
    }
}

} // namespace

MeetingListItem::MeetingListItem(const Json &meeting, bool chinese, qint64 nowEpochSeconds,
                                 QWidget *parent)
    : ListEntry(parent), m_past(jsonInt(meeting, "EndAt") < nowEpochSeconds),
      m_recurring(jsonInt(meeting, "Recurring") != 0)
{
    setObjectName(QStringLiteral("meetingEntry"));
    setProperty("past", m_past);
    setLeadingIcon(
        Icons::get(m_past ? QStringLiteral("event_past") : QStringLiteral("event_upcoming")));
    setTitle(jsonString(meeting, "Topic"));
    setSubtitle(timeText(jsonInt(meeting, "BeginAt")) + QStringLiteral(" - ") +
                timeText(jsonInt(meeting, "EndAt")));
    if (m_recurring) {
        const QString explanation = pickText(
            chinese,
            QStringLiteral(
                "A recurring meeting will automatically create the next meeting after the "
                "host enters the meeting. When create the next recurring meeting, the "
                "participants who attended the last meeting will be automatically added. "
                "However, participants may need to refresh the list."),
            QStringLiteral("周期性会议会在主持人进入会议后自动创建下一期会议。下一周期会议创建时会"
                           "自动添加上次已参会人员。但可能需要参会人员刷新列表。"));
        auto *info = new IconLabel(20, this);
        info->setObjectName(QStringLiteral("recurringInfo"));
        info->setIcon(Icons::get(QStringLiteral("info")));
        info->setToolTip(explanation);
        info->setAccessibleName(explanation);
        // The icon takes no focus: keyboard and screen-reader users hear the
        // explanation with the entry itself.
        setAccessibleDescription(explanation);
        addTrailing(info);
    }
}

#pragma once

#include "account/ListEntry.h"
#include "app/base/Json.h"

// One meeting of the Meetings tab: past or upcoming icon, topic, start and
// end time, and for recurring meetings an information icon explaining them.
class MeetingListItem : public ListEntry
{
    Q_OBJECT
public:
    MeetingListItem(const Json &meeting, bool chinese, qint64 nowEpochSeconds,
                    QWidget *parent = nullptr);

    // Ended strictly before now.
    bool isPast() const { return m_past; }
    bool isRecurring() const { return m_recurring; }

private:
    bool m_past;
    bool m_recurring;
};

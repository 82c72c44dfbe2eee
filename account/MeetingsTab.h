#pragma once

#include "app/base/Json.h"

#include <QWidget>
#include <optional>

class MeetingListItem;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The Meetings tab: the date-filter chips, Refresh, and the card with the
// scrolling list. It shows what the home page gives it and reports the
// user's actions; the list and the filters themselves belong to the home page.
class MeetingsTab : public QWidget
{
    Q_OBJECT
public:
    explicit MeetingsTab(bool chinese, QWidget *parent = nullptr);

    void setFromDate(std::optional<QDate> date);
    void setToDate(std::optional<QDate> date);

    void clearMeetings();
    void appendMeetings(const Json &meetings);
    void prependMeeting(const Json &meeting);
    int meetingCount() const;
    MeetingListItem *entryAt(int index) const;

    // The distance below the visible part within which entries count as built,
    // as a lazily building list prepares them ahead of scrolling.
    static constexpr int buildAhead = 250;
    // Room left below the last entry, so that the home page's floating join
    // button never covers it when the list is scrolled to its end.
    static constexpr int bottomClearance = 84;

Q_SIGNALS:
    void fromChipClicked();
    void toChipClicked();
    void refreshClicked();
    void meetingActivated(int index);
    // The list has built the entry of its last meeting (index counted from 0):
    // it is in view or within buildAhead below it, or the list is at its end.
    void lastEntryBuilt(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addEntry(const Json &meeting, int position);
    void scheduleBuildCheck();
    void checkLastEntryBuilt();
    void showDate(QPushButton *chip, std::optional<QDate> date);

    bool m_chinese;
    QPushButton *m_fromChip;
    QPushButton *m_toChip;
    QScrollArea *m_scroll;
    QVBoxLayout *m_list;
    QList<MeetingListItem *> m_entries;
    bool m_checkScheduled = false;
};

#pragma once

#include "room/screen/MemberRowActions.h"
#include "room/screen/SidePanel.h"

#include <string>

class MemberListModel;
class MemberListView;
class NoticeReporter;
class QAction;
class QLineEdit;
class QPushButton;
class RoomSession;

// The members panel: a search field, the Meeting Brief button of a
// scheduled meeting, and the host, co-hosts, speakers and audience under
// their headings. Speakers and audience are filtered by the search text;
// a heading stays while its list has anyone, even when no row passes.
// The rows are a model drawn by one list view, so a member list of
// thousands costs one pass over the list, not a widget per member.
class MembersPanel : public SidePanel
{
    Q_OBJECT
public:
    MembersPanel(RoomSession &session, NoticeReporter &notices, QWidget *screen);

    // Redraws from the session; rows that did not change are not touched.
    void refresh();

    QLineEdit *searchField() const { return m_search; }
    QPushButton *briefButton() const { return m_brief; }
    MemberListView *list() const { return m_list; }
    MemberListModel *model() const { return m_model; }

Q_SIGNALS:
    void briefRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    using Group = MemberRowActions::Group;

    void updateRows();
    bool passesFilter(const Json &member) const;

    RoomSession &m_session;
    NoticeReporter &m_notices;
    QLineEdit *m_search;
    QAction *m_searchIcon;
    QPushButton *m_brief;
    MemberListModel *m_model;
    MemberListView *m_list;
    std::string m_shown; // what the rows were built from
};

#pragma once

#include "room/screen/MemberRowActions.h"
#include "room/screen/SidePanel.h"

#include <string>

class NoticeReporter;
class QAction;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RoomSession;

// The members panel: a search field, the Meeting Brief button of a
// scheduled meeting, and the host, co-hosts, speakers and audience under
// their headings. Speakers and audience are filtered by the search text;
// a heading stays while its list has anyone, even when no row passes.
class MembersPanel : public SidePanel
{
    Q_OBJECT
public:
    MembersPanel(RoomSession &session, NoticeReporter &notices, QWidget *screen);

    // Redraws from the session; rows are rebuilt only when what they show changed.
    void refresh();

    QLineEdit *searchField() const { return m_search; }
    QPushButton *briefButton() const { return m_brief; }
    QWidget *list() const { return m_list; }

Q_SIGNALS:
    void briefRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuildRows();
    void addHeading(const QString &text);
    void addRow(const Json &member, MemberRowActions::Group group);
    bool passesFilter(const Json &member) const;

    RoomSession &m_session;
    NoticeReporter &m_notices;
    QLineEdit *m_search;
    QAction *m_searchIcon;
    QPushButton *m_brief;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    std::string m_shown; // what the rows were built from
};

#pragma once

#include "room/screen/MemberRowActions.h"
#include "room/screen/SidePanel.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <array>
#include <string>

class NoticeReporter;
class MemberRow;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class RoomSession;

// The members panel: a search field, the Meeting Brief button of a
// scheduled meeting, and the host, co-hosts, speakers and audience under
// their headings. Speakers and audience are filtered by the search text;
// a heading stays while its list has anyone, even when no row passes.
// Rows are kept by member and group across member lists: a new list
// updates the rows it changed and moves rows only when the order changed.
class MembersPanel : public SidePanel
{
    Q_OBJECT
public:
    MembersPanel(RoomSession &session, NoticeReporter &notices, QWidget *screen);

    // Redraws from the session; only rows whose member changed are touched.
    void refresh();

    QLineEdit *searchField() const { return m_search; }
    QPushButton *briefButton() const { return m_brief; }
    QWidget *list() const { return m_list; }

Q_SIGNALS:
    void briefRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    using Group = MemberRowActions::Group;

    void updateRows();
    void clearRows();
    QLabel *heading(Group group);
    const QPixmap &roleIcon(Group group);
    bool passesFilter(const Json &member) const;

    RoomSession &m_session;
    NoticeReporter &m_notices;
    QLineEdit *m_search;
    QAction *m_searchIcon;
    QPushButton *m_brief;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    std::string m_shown; // what the rows were built from
    // Rows by group and member ID (a repeated ID gets "#n" appended).
    QHash<QString, MemberRow *> m_rowsByKey;
    std::array<QLabel *, 4> m_headings{}; // by group; null while not shown
    std::array<QPixmap, 4> m_roleIcons;   // by group; null until first drawn
    QList<QWidget *> m_order;             // the list's widgets as laid out
};

#pragma once

#include "room/screen/MemberListModel.h"
#include "room/screen/MemberListView.h"
#include "room/screen/MembersPanel.h"

#include <QStringList>
#include <QTest>

// What the members panel shows and a press on one of its buttons, read
// from the list's rows the way its view draws them.
namespace MemberListProbe {

// A name as drawn, without the isolates around it.
inline QString plain(QString name)
{
    return name.remove(QChar(0x2068)).remove(QChar(0x2069));
}

// Top to bottom: "# heading" and plain names.
inline QStringList shown(const MembersPanel *panel)
{
    QStringList lines;
    const MemberListModel *model = panel->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const MemberListModel::Row &row = model->row(i);
        lines << (row.heading ? u"# "_qs + row.name : plain(row.name));
    }
    return lines;
}

inline QStringList headings(const MembersPanel *panel)
{
    QStringList texts;
    for (const QString &line : shown(panel)) {
        if (line.startsWith(u"# "_qs))
            texts << line.mid(2);
    }
    return texts;
}

inline QStringList names(const MembersPanel *panel)
{
    QStringList texts;
    for (const QString &line : shown(panel)) {
        if (!line.startsWith(u"# "_qs))
            texts << line;
    }
    return texts;
}

inline const MemberListModel::Row *row(const MembersPanel *panel, const QString &memberId)
{
    const int index = panel->model()->rowOf(memberId);
    return index < 0 ? nullptr : &panel->model()->row(index);
}

inline QStringList tooltips(const MembersPanel *panel, const QString &memberId)
{
    QStringList tips;
    if (const MemberListModel::Row *r = row(panel, memberId)) {
        for (const MemberListModel::Button &button : r->buttons)
            tips << button.tooltip;
    }
    return tips;
}

inline int count(const MembersPanel *panel, bool (*test)(const MemberListModel::Row &))
{
    int n = 0;
    for (int i = 0; i < panel->model()->rowCount(); ++i)
        n += !panel->model()->row(i).heading && test(panel->model()->row(i));
    return n;
}

inline int busyRows(const MembersPanel *panel)
{
    return count(panel, [](const MemberListModel::Row &r) { return r.busy; });
}

// A click on the button with tooltip in the member's row, where the view
// draws it (scrolled into view first). False when there is no such button.
inline bool press(const MembersPanel *panel, const QString &memberId, const QString &tooltip)
{
    const QStringList tips = tooltips(panel, memberId);
    const int button = int(tips.indexOf(tooltip));
    if (button < 0)
        return false;
    MemberListView *view = panel->list();
    view->scrollTo(panel->model()->index(panel->model()->rowOf(memberId)));
    const QRect rect = view->buttonRect(memberId, button);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

} // namespace MemberListProbe

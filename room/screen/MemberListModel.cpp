/*
 * Keeps the panel's rows as plain values in m_rows and answers the view's queries from them. New
 * rows come in through setRows, which first compares places: equal places lead to an update row by
 * row, anything else to a reset. On the in-place path sameLook decides which rows are reported as
 * changed. Texts for screen readers are put together in data at query time, in the language set by
 * then.
 */
#include "room/screen/MemberListModel.h"

#include "app/base/Locale.h"

// The button counts are compared first, so the loop can index both lists safely. The press
// functions are left out because std::function has no equality.
bool MemberListModel::Row::sameLook(const Row &other) const
{
    if (heading != other.heading || group != other.group || memberId != other.memberId ||
        name != other.name || busy != other.busy || buttons.size() != other.buttons.size())
        return false;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons[i].tooltip != other.buttons[i].tooltip)
            return false;
    }
    return true;
}

// With rows heading, A, B, a new list in which only B turned busy emits dataChanged for row 2
// alone; a list without B differs in size and resets the model.
void MemberListModel::setRows(QList<Row> rows)
{
    bool samePlaces = rows.size() == m_rows.size();
    for (qsizetype i = 0; samePlaces && i < rows.size(); ++i) {
        samePlaces = rows[i].heading == m_rows[i].heading && rows[i].group == m_rows[i].group &&
                     rows[i].memberId == m_rows[i].memberId;
    }
    if (!samePlaces) {
        // The swap must stand between these two calls: views save what they need from the old rows
        // at the first and read the new ones after the second.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Compared before the move below, which leaves rows[i] without its content.
        const bool changed = !rows[i].sameLook(m_rows[i]);
        // The buttons always go to the new ones: they act on this member
        // list's session state.
        m_rows[i] = std::move(rows[i]);
        if (changed)
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

int MemberListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children, so any valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString MemberListModel::roleText(Group group) const
{
    switch (group) {
    case Group::Host:
        return pickText(m_chinese, QStringLiteral("Host"), QStringLiteral("主持人"));
    case Group::CoHosts:
        return pickText(m_chinese, QStringLiteral("Co-Hosts"), QStringLiteral("联席主持人"));
    case Group::Speakers:
        return pickText(m_chinese, QStringLiteral("Speakers"), QStringLiteral("发言人"));
    case Group::Audience:
        break;
    }
    return pickText(m_chinese, QStringLiteral("Audience"), QStringLiteral("听众"));
}

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.name;
    // A busy speaker without buttons reads "Speakers, busy"; otherwise the button tooltips follow
    // the group in the order they stand.
    case Qt::AccessibleDescriptionRole: {
        // What a sighted user reads from the icons after the name.
        if (r.heading)
            return {};
        QStringList parts{roleText(r.group)};
        if (r.busy)
            parts << pickText(m_chinese, QStringLiteral("busy"), QStringLiteral("处理中"));
        for (const Button &button : r.buttons)
            parts << button.tooltip;
        return parts.join(QStringLiteral(", "));
    }
    case Qt::ToolTipRole:
        return r.heading ? QVariant() : QVariant(r.name);
    case HeadingRole:
        return r.heading;
    case GroupRole:
        return int(r.group);
    case MemberIdRole:
        return r.memberId;
    case BusyRole:
        return r.busy;
    case ButtonCountRole:
        return int(r.buttons.size());
    default:
        return {};
    }
}

Qt::ItemFlags MemberListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headings are read but not stopped at.
    if (m_rows.at(index.row()).heading)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Skips headings, so a heading's ID is never matched, and returns the first hit.
int MemberListModel::rowOf(const QString &memberId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].heading && m_rows[i].memberId == memberId)
            return int(i);
    }
    return -1;
}

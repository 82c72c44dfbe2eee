#pragma once

#include "room/screen/MemberRowActions.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the members panel, top to bottom: a heading per group that
// has anyone, then the group's members that pass the filter. Rows are plain
// values: a member list of thousands becomes one list of rows and one
// model reset, never thousands of widgets.
class MemberListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using Group = MemberRowActions::Group;
    using Button = MemberRowActions::Button;

    enum Role
    {
        HeadingRole = Qt::UserRole + 1, // bool: a group's heading
        GroupRole,                      // int: the MemberRowActions::Group
        MemberIdRole,                   // QString
        BusyRole,                       // bool: a host action on the member runs
        ButtonCountRole,                // int
    };

    struct Row
    {
        bool heading = false;
        Group group = Group::Host;
        QString memberId;
        QString name; // as drawn (DisplayName::display), or the heading's text
        bool busy = false;
        QList<Button> buttons; // none while busy
        // Compares what is drawn: buttons by their tooltips.
        bool sameLook(const Row &other) const;
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows. The same members in the same places update in
    // place (dataChanged for the rows that look different); any other
    // change resets the model.
    void setRows(QList<Row> rows);

    const Row &row(int index) const { return m_rows.at(index); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The row of a member in a group, or -1.
    int rowOf(const QString &memberId) const;

    void setChinese(bool chinese) { m_chinese = chinese; }

private:
    QString roleText(Group group) const;

    QList<Row> m_rows;
    bool m_chinese = false;
};

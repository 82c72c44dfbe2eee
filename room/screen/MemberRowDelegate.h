#pragma once

#include <QStyledItemDelegate>

// Draws the members panel's rows: a heading in 16-point bold padded 15, or
// a member's name followed, from the right edge, by the role icon, a gap
// and the host action buttons (or, while an action on the member runs, a
// busy arc in their place). The view that owns it says which row has the
// keyboard focus, which button is focused or under the mouse, and how far
// the busy arc has turned.
class MemberRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    struct State
    {
        int focusedButton = -1; // of the current row; -1: the row itself
        QPersistentModelIndex hovered;
        int hoveredButton = -1;
        int busyAngle = 0;
    };

    explicit MemberRowDelegate(const State &state, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a member row's buttons stand, left to right, in a row drawn in rect.
    static QList<QRect> buttonRects(const QRect &rect, const QModelIndex &index);
    // The button of a member row under point, or -1.
    static int buttonAt(const QRect &rect, const QModelIndex &index, const QPoint &point);

    static constexpr int padding = 15;
    static constexpr int iconSide = 20;
    static constexpr int buttonSide = 28;
    static constexpr int iconGap = 10;

private:
    void paintHeading(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const;
    void paintMember(QPainter *painter, const QStyleOptionViewItem &option,
                     const QModelIndex &index) const;
    QFont headingFont(const QFont &base) const;

    const State &m_state;
    QIcon m_person;
    QIcon m_audience;
};

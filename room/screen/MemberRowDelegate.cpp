/*
 * Lays out and paints the rows of the member list without a widget per row. One chain of geometry
 * serves both drawing and hit testing: the icon's square is placed from the row's right edge, the
 * buttons are stacked leftwards from it, and the name gets what is left. Painting reads the row
 * through model roles and takes focus, hover and the arc's angle from a State held by reference.
 * That object must outlive the delegate, and since nothing here watches it, whoever changes it
 * must also ask for the repaint.
 */
#include "room/screen/MemberRowDelegate.h"

#include "app/widgets/Icons.h"
#include "room/screen/MemberListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int rowPaddingY = 6;

bool isHeading(const QModelIndex &index)
{
    return index.data(MemberListModel::HeadingRole).toBool();
}

MemberListModel::Group groupOf(const QModelIndex &index)
{
    return MemberListModel::Group(index.data(MemberListModel::GroupRole).toInt());
}

// The role icon's place at the right end of a member row.
QRect roleIconRect(const QRect &rect)
{
    const int side = MemberRowDelegate::iconSide;
    // QRect::right() is left + width - 1, hence the + 1. In a row with left 0 and width 300,
    // right() is 299 and the icon starts at 299 - 15 - 20 + 1 = 265, so it covers 265 to 284 and
    // leaves 15 pixels free.
    return {rect.right() - MemberRowDelegate::padding - side + 1,
            rect.top() + (rect.height() - side) / 2, side, side};
}
} // namespace

MemberRowDelegate::MemberRowDelegate(const State &state, QObject *parent)
    : QStyledItemDelegate(parent), m_state(state), m_person(Icons::get(QStringLiteral("person"))),
      m_audience(Icons::get(QStringLiteral("headphones")))
{
}

QFont MemberRowDelegate::headingFont(const QFont &base) const
{
    QFont font = base;
    font.setPointSize(16);
    font.setBold(true);
    return font;
}

QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // Constant per kind: a list of thousands is laid out without measuring
    // any text.
    if (isHeading(index))
        return {0, QFontMetrics(headingFont(option.font)).height() + 2 * padding};
    // With a font 17 pixels high this is max(17, 28) + 12 = 40; only a font taller than a button
    // makes the row grow.
    return {0, qMax(option.fontMetrics.height(), buttonSide) + 2 * rowPaddingY};
}

QList<QRect> MemberRowDelegate::buttonRects(const QRect &rect, const QModelIndex &index)
{
    QList<QRect> rects;
    const int count = index.data(MemberListModel::ButtonCountRole).toInt();
    // The empty list makes buttonAt() return -1 and lets paintMember() run the name up to the
    // icon.
    if (count == 0 || isHeading(index))
        return rects;
    const MemberListModel::Group group = groupOf(index);
    // A speaker's or audience member's buttons keep a gap to the icon; a
    // co-host's demote button stands right before it.
    int right = roleIconRect(rect).left() - 1;
    if (group == MemberListModel::Group::Speakers || group == MemberListModel::Group::Audience)
        right -= iconGap;
    const int top = rect.top() + (rect.height() - buttonSide) / 2;
    // Placed from the right, but prepended, so that position i in the list stays button i of the
    // model. With the icon at 265 and the gap taken off, right is 254: of two buttons, button 1
    // covers 227 to 254 and button 0 covers 199 to 226.
    for (int i = count - 1; i >= 0; --i) {
        rects.prepend(QRect(right - buttonSide + 1, top, buttonSide, buttonSide));
        right -= buttonSide;
    }
    return rects;
}

// Uses the rectangles that paintMember() draws, so rect must be the one the row was painted in.
// They do not overlap, so at most one contains the point.
int MemberRowDelegate::buttonAt(const QRect &rect, const QModelIndex &index, const QPoint &point)
{
    const QList<QRect> rects = buttonRects(rect, index);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(point))
            return int(i);
    }
    return -1;
}

void MemberRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    painter->save();
    if (isHeading(index))
        paintHeading(painter, option, index);
    else
        paintMember(painter, option, index);
    painter->restore();
}

void MemberRowDelegate::paintHeading(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // Set before the text is elided below, because painter->fontMetrics() measures with the font
    // in force.
    painter->setFont(headingFont(option.font));
    painter->setPen(option.palette.color(QPalette::WindowText));
    const QRect text = option.rect.adjusted(padding, padding, -padding, -padding);
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    // Up and Down stop at headings too (screen readers read them there).
    if (option.state & QStyle::State_HasFocus) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
    }
}

void MemberRowDelegate::paintMember(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const QRect rect = option.rect;
    const bool current = option.state & QStyle::State_HasFocus;
    const QColor highlight = option.palette.color(QPalette::Highlight);
    painter->setRenderHint(QPainter::Antialiasing);
    const bool busy = index.data(MemberListModel::BusyRole).toBool();
    int textRight = rect.right() - padding;

    if (busy) {
        // The buttons and the icon give way to the busy arc.
        const QRect box = roleIconRect(rect);
        const int pen = qMax(2, iconSide / 9);
        painter->setPen(QPen(highlight, pen, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock. The
        // minus sign makes the arc turn clockwise as busyAngle grows: 90 gives -1440, a start at
        // six o'clock. The inset keeps the round stroke inside the icon's square.
        painter->drawArc(QRectF(box).adjusted(pen, pen, -pen, -pen), -m_state.busyAngle * 16,
                         270 * 16);
        textRight = box.left() - 8;
    } else {
        const QRect iconRect = roleIconRect(rect);
        (groupOf(index) == MemberListModel::Group::Audience ? m_audience : m_person)
            .paint(painter, iconRect);
        textRight = iconRect.left() - 8;
        const QList<QRect> buttons = buttonRects(rect, index);
        // The button icons are read from the row itself, not through a role, so the index must
        // belong to a MemberListModel directly. With another model the cast gives null and the
        // icons are left out.
        auto *model = qobject_cast<const MemberListModel *>(index.model());
        for (qsizetype i = 0; i < buttons.size() && model; ++i) {
            const QRect button = buttons[i];
            // The focused button counts only in the current row, while the hover state names its
            // own row, so both can show at once on different rows.
            const bool hovered = m_state.hovered == index && m_state.hoveredButton == i;
            const bool focused = current && m_state.focusedButton == i;
            if (hovered || focused) {
                QColor fill = highlight;
                fill.setAlpha(hovered ? 40 : 28);
                painter->setPen(focused ? QPen(highlight, 2) : Qt::NoPen);
                painter->setBrush(fill);
                painter->drawRoundedRect(QRectF(button).adjusted(1, 1, -1, -1), 6, 6);
            }
            const QRect icon((button.width() - iconSide) / 2 + button.left(),
                             (button.height() - iconSide) / 2 + button.top(), iconSide, iconSide);
            model->row(index.row()).buttons[i].icon.paint(painter, icon);
        }
        if (!buttons.isEmpty())
            textRight = buttons.first().left() - 8;
    }

    // In a very narrow row the buttons can reach past the left padding; qMax() then gives the name
    // no width instead of a negative one. With the two buttons above, textRight is 199 - 8 = 191
    // and the name gets 191 - 15 = 176 pixels.
    const QRect text(rect.left() + padding, rect.top(), qMax(0, textRight - rect.left() - padding),
                     rect.height());
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));

    // The keyboard focus: a frame round the row, unless a button holds it.
    if (current && m_state.focusedButton < 0) {
        painter->setPen(QPen(highlight, 2));
        // A hovered button may have left its fill in the brush, which would tint the whole row
        // inside the frame.
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 6, 6);
    }
}

/*
 * Turns mouse, keyboard and menu input on the member rows into calls of the buttons' press
 * functions. The buttons are not widgets: MemberRowDelegate works out where they stand, and
 * m_state holds the hovered button, the focused button and the busy angle. Mouse and keys go
 * through press, the menu queues its own copies, and all of them run an action from the event
 * loop, not inside the input event. Since the model can be reset at any time, the view remembers
 * members by ID, not by row number.
 */
#include "room/screen/MemberListView.h"

#include "app/base/Locale.h"
#include "room/screen/MemberListModel.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

MemberListView::MemberListView(MemberListModel *model, bool chinese, QWidget *parent)
    : QListView(parent), m_model(model), m_busyTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("memberList"));
    setAccessibleName(pickText(chinese, QStringLiteral("Members"), QStringLiteral("参会成员")));
    // Set before the connections below, so that on a reset the base view's own slot runs first and
    // the handler here can then set the current index again.
    setModel(model);
    setItemDelegate(new MemberRowDelegate(m_state, this));
    // Nothing is ever selected; the keyboard works on the current index, which moves without a
    // selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would come only while a mouse button is held, and hovering
    // would go unnoticed.
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The panel's own background shows through.
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    // A step of 12 degrees every 40 ms makes 30 steps, or 1.2 seconds, for a full turn.
    m_busyTimer->setInterval(40);
    connect(m_busyTimer, &QTimer::timeout, this, [this] {
        m_state.busyAngle = (m_state.busyAngle + 12) % 360;
        viewport()->update();
    });
    // A new member list resets the model: the focus stays on its member.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_currentMember = currentIndex().data(MemberListModel::MemberIdRole).toString();
    });
    // Hover is dropped, as the old index means nothing in the new rows. Setting the current index
    // to the same member keeps focusedButton, because currentChanged sees an unchanged ID.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_state.hovered = QPersistentModelIndex();
        m_state.hoveredButton = -1;
        const int row = m_currentMember.isEmpty() ? -1 : m_model->rowOf(m_currentMember);
        if (row >= 0)
            setCurrentIndex(m_model->index(row));
        // Clamps the focus to the buttons the member has now, -1 meaning none. Focus on button 2
        // with one button left gives min(2, 0) = 0; a member that is gone or has no buttons gives
        // -1.
        m_state.focusedButton =
            qMin(m_state.focusedButton,
                 m_model->index(row).data(MemberListModel::ButtonCountRole).toInt() - 1);
        updateBusyTimer();
    });
    // A row that turns busy loses its buttons without a reset, so the focus is clamped here as
    // well.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        const int count = currentIndex().data(MemberListModel::ButtonCountRole).toInt();
        m_state.focusedButton = qMin(m_state.focusedButton, count - 1);
        updateBusyTimer();
    });
}

// Runs the timer only while some row is busy, so an idle list is not repainted. A running timer is
// not started again, since that would restart its interval and delay the next step on every model
// change.
void MemberListView::updateBusyTimer()
{
    bool anyBusy = false;
    for (int row = 0; row < m_model->rowCount() && !anyBusy; ++row)
        anyBusy = m_model->row(row).busy;
    if (anyBusy && !m_busyTimer->isActive())
        m_busyTimer->start();
    else if (!anyBusy)
        m_busyTimer->stop();
}

QRect MemberListView::buttonRect(const QString &memberId, int button) const
{
    const int row = m_model->rowOf(memberId);
    if (row < 0)
        return {};
    const QModelIndex index = m_model->index(row);
    return MemberRowDelegate::buttonRects(visualRect(index), index).value(button);
}

void MemberListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Cleared first, so a press beside the buttons or with another mouse button leaves nothing for
    // the release to match.
    m_pressedMember.clear();
    m_pressedTooltip.clear();
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const int button = MemberRowDelegate::buttonAt(visualRect(index), index, at);
        if (button >= 0) {
            m_pressedMember = m_model->row(index.row()).memberId;
            // The tooltip identifies the button, as its number may mean another action once the
            // row's buttons have changed.
            m_pressedTooltip = m_model->row(index.row()).buttons[button].tooltip;
        }
    }
    QListView::mousePressEvent(event);
}

void MemberListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && index.isValid() && !m_pressedMember.isEmpty()) {
        const int button = MemberRowDelegate::buttonAt(visualRect(index), index, at);
        const MemberListModel::Row &row = m_model->row(index.row());
        // Released on the same button of the same member it was pressed on.
        if (button >= 0 && row.memberId == m_pressedMember &&
            row.buttons[button].tooltip == m_pressedTooltip)
            press(index.row(), button);
    }
    // One press allows one release. The tooltip can stay, because an empty member ID already fails
    // the test above.
    m_pressedMember.clear();
    QListView::mouseReleaseEvent(event);
}

// Copies the function out of the row, so it outlives the row's buttons. A button number out of
// range yields an empty function and nothing happens. With this view as the timer's context, the
// call is dropped if the view is destroyed first.
void MemberListView::press(int row, int button)
{
    // Later: the action's first step redraws the panel, which resets this
    // model, and the row's buttons with it.
    std::function<void()> action = m_model->row(row).buttons.value(button).press;
    if (action)
        QTimer::singleShot(0, this, std::move(action));
}

void MemberListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const int button =
        index.isValid() ? MemberRowDelegate::buttonAt(visualRect(index), index, at) : -1;
    // Repaints only when the row or button under the mouse changes, not on every move. The whole
    // viewport is updated because the row left behind must lose its highlight too.
    if (QPersistentModelIndex(index) != m_state.hovered || button != m_state.hoveredButton) {
        m_state.hovered = index;
        m_state.hoveredButton = button;
        setCursor(button >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void MemberListView::leaveEvent(QEvent *event)
{
    m_state.hovered = QPersistentModelIndex();
    m_state.hoveredButton = -1;
    viewport()->update();
    QListView::leaveEvent(event);
}

// The keys handled here never reach QListView, even when they have no effect. With two buttons,
// Right goes from -1 to 0 to 1 and stays there; Left goes back down to -1, where no button has the
// focus and Enter does nothing.
void MemberListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const int count = current.data(MemberListModel::ButtonCountRole).toInt();
    switch (event->key()) {
    case Qt::Key_Right:
        if (count > 0) {
            m_state.focusedButton = qMin(m_state.focusedButton + 1, count - 1);
            viewport()->update(visualRect(current));
        }
        return;
    case Qt::Key_Left:
        if (m_state.focusedButton >= 0) {
            --m_state.focusedButton;
            viewport()->update(visualRect(current));
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid() && m_state.focusedButton >= 0 && m_state.focusedButton < count)
            press(current.row(), m_state.focusedButton);
        return;
    case Qt::Key_Menu:
        showMenu(current, viewport()->mapToGlobal(visualRect(current).center()));
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// A menu opened by mouse belongs to the row under the pointer, which need not be the current one;
// otherwise the current row is meant.
void MemberListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse
                                  ? indexAt(viewport()->mapFromGlobal(event->globalPos()))
                                  : currentIndex();
    showMenu(index, event->globalPos());
}

void MemberListView::showMenu(const QModelIndex &index, const QPoint &globalPos)
{
    if (!index.isValid() || m_model->row(index.row()).buttons.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("memberMenu"));
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const MemberListModel::Row &row = m_model->row(index.row());
    for (const MemberListModel::Button &button : row.buttons) {
        QAction *action = menu->addAction(button.icon, button.tooltip);
        // The button of this list, not of a later one with other rows.
        connect(action, &QAction::triggered, this,
                [this, press = button.press] { QTimer::singleShot(0, this, press); });
    }
    menu->popup(globalPos);
}

bool MemberListView::viewportEvent(QEvent *event)
{
    // Only the buttons are handled here; elsewhere on a row the base class shows the model's
    // ToolTipRole.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const int button = index.isValid()
                               ? MemberRowDelegate::buttonAt(visualRect(index), index, help->pos())
                               : -1;
        if (button >= 0) {
            QToolTip::showText(help->globalPos(), m_model->row(index.row()).buttons[button].tooltip,
                               viewport(), visualRect(index));
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

// Compares IDs, not indexes: the button focus is lost when another member becomes current, but
// survives the same member moving to another row.
void MemberListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    const QString member = current.data(MemberListModel::MemberIdRole).toString();
    if (member != m_currentMember)
        m_state.focusedButton = -1;
    m_currentMember = member;
    QListView::currentChanged(current, previous);
}

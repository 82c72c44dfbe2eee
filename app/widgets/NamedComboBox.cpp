/*
 * Gives screen readers their view of a NamedComboBox and of the list it opens. The first box
 * constructed registers factory() with Qt, which then asks it for interfaces by class name. The
 * box's interface has the list's interface as its child, and the list makes a ChoiceAccessible for
 * a row when asked for it. A choice acts back on the box, which it finds through the view's
 * parents.
 */
#include "app/widgets/NamedComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace {

// The parts of Qt's combo box interface a screen reader uses: name, value,
// the list of choices as the one child, and opening and closing it.
class NamedComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit NamedComboBoxAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox)
    {
    }

    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        // Other kinds of text, the name among them, go to QAccessibleWidget, which uses the
        // widget's accessible name; that keeps name and value apart.
        if (kind == QAccessible::Value)
            return comboBox()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = comboBox()->view()->isVisible();
        return state;
    }

    int childCount() const override { return 1; }

    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(comboBox()->view()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == comboBox()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return {showMenuAction(), pressAction(), setFocusAction()};
    }

    void doAction(const QString &actionName) override
    {
        // Both actions toggle the popup, going by whether the list is visible now; the focus
        // action is left to the base class.
        if (actionName == showMenuAction() || actionName == pressAction()) {
            if (comboBox()->view()->isVisible())
                comboBox()->hidePopup();
            else
                comboBox()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

// One choice of the open list. Qt 6.4 reports a disabled item (Monthly on
// the 30th) as enabled and selectable; this one says it is disabled.
class ChoiceAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ChoiceAccessible(QAbstractItemView *view, int row) : m_view(view), m_row(row) {}

    // Looked up afresh from the row number at each call, so the object speaks for whatever choice
    // stands at that row now. The index is invalid when the view is gone, has no combo box above
    // it or has no model; rect() and state() rely on this before they use m_view.
    QModelIndex index() const
    {
        const QComboBox *box = m_view ? comboOf(m_view) : nullptr;
        return box && m_view->model() ? m_view->model()->index(m_row, box->modelColumn())
                                      : QModelIndex();
    }
    bool isValid() const override { return index().isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? index().data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect() is in viewport coordinates, while a screen reader expects screen ones: an
        // item at (0, 24) in a viewport whose corner is at (100, 200) is reported at (100, 224).
        const QRect item = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(item.topLeft()), item.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QModelIndex item = index();
        if (!item.isValid()) {
            state.invalid = true;
            return state;
        }
        const bool enabled = item.flags() & Qt::ItemIsEnabled;
        state.disabled = !enabled;
        // A disabled item may still carry the selectable flag, so both flags are needed; focusable
        // follows the result.
        state.selectable = enabled && (item.flags() & Qt::ItemIsSelectable);
        state.focusable = state.selectable;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(item);
        state.focused = m_view->currentIndex() == item && m_view->hasFocus();
        state.invisible = !m_view->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the actions of an interface through this cast; without it actionNames() and
        // doAction() would not be reached.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }
    QStringList actionNames() const override
    {
        return isValid() && (index().flags() & Qt::ItemIsEnabled) ? QStringList{pressAction()}
                                                                  : QStringList();
    }
    void doAction(const QString &actionName) override
    {
        // As a click on the item: the drop-down takes it and closes.
        auto *box = m_view ? comboOf(m_view) : nullptr;
        // An invalid index has no flags, so a row that no longer exists is turned away here
        // together with a disabled one.
        if (actionName != pressAction() || !box || !(index().flags() & Qt::ItemIsEnabled))
            return;
        box->setCurrentIndex(m_row);
        box->hidePopup();
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user, so it is sent by hand. It goes out even when the row was already the current one,
        // as with a click.
        Q_EMIT box->activated(m_row);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // The list's popup is a child of the drop-down that owns it.
    static QComboBox *comboOf(const QObject *view)
    {
        // The search climbs because the popup's container stands between the view and its box. It
        // starts at the parent, so the object passed in is not itself tested.
        for (const QObject *up = view->parent(); up; up = up->parent()) {
            if (auto *box = qobject_cast<QComboBox *>(const_cast<QObject *>(up)))
                return box;
        }
        return nullptr;
    }

private:
    QPointer<QAbstractItemView> m_view;
    int m_row;
};

class ChoiceListAccessible : public QAccessibleWidget
{
public:
    explicit ChoiceListAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::List) {}

    // Registered interfaces belong to Qt's accessibility cache and have no QObject whose end would
    // remove them, so the list must delete them by id.
    ~ChoiceListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }

    // Interfaces are made on demand and kept, and the position in m_items is the row: asking for
    // child 2 first makes rows 0, 1 and 2, and asking again returns the same object. Entries are
    // not dropped when the model shrinks, but an index past the new end gives null.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Row by row, as the view numbers the child of its focus events.
        while (m_items.size() <= index)
            m_items.append(QAccessible::registerAccessibleInterface(
                new ChoiceAccessible(view(), int(m_items.size()))));
        return QAccessible::accessibleInterface(m_items[index]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Only interfaces that child() has already made can be found; anything else gives -1.
        for (int i = 0; i < m_items.size(); ++i) {
            if (QAccessible::accessibleInterface(m_items[i]) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates. A spot with no item under it gives null.
        const QModelIndex item = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return item.isValid() ? child(item.row()) : nullptr;
    }

private:
    mutable QList<QAccessible::Id> m_items;
};

// Returning null leaves the object to Qt's other factories. The list view's class is shared by
// other combo boxes, so its owner is checked too, and the list of a plain QComboBox keeps Qt's own
// interface.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("NamedComboBox"))
        return new NamedComboBoxAccessible(static_cast<QWidget *>(object));
    // The list a named drop-down opens (Qt's own class for it).
    if (className == QLatin1String("QComboBoxListView") &&
        qobject_cast<NamedComboBox *>(ChoiceAccessible::comboOf(object)))
        return new ChoiceListAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

NamedComboBox::NamedComboBox(QWidget *parent) : QComboBox(parent)
{
    // A static initialiser runs once, so later boxes skip the installation.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

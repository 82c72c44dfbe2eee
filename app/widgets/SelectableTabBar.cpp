/*
 * Gives each tab of a tab bar an accessible interface of its own, so that a screen reader can ask
 * for its name, place and selected state. The bar's constructor installs a factory; when Qt asks
 * it about a SelectableTabBar, it answers with an interface for the bar, which creates the tabs'
 * interfaces on demand and keeps their ids. Tab interfaces hold only the bar and an index and read
 * everything else live, so they stand for a position rather than for a particular tab.
 */
#include "app/widgets/SelectableTabBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace {

// One tab: a child of the tab bar's interface, not a widget of its own.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(QTabBar *bar, int index) : m_bar(bar), m_index(index) {}

    // False once the bar is deleted (the QPointer is null then) or has fewer tabs than this index
    // needs. The methods that read a tab check this first.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_bar.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        // The explicit accessible name wins; otherwise the label without its mnemonic marks, so
        // "&Chat" is read as "Chat".
        if (kind == QAccessible::Name)
            return m_bar->accessibleTabName(m_index).isEmpty()
                       ? QString(m_bar->tabText(m_index)).remove(QLatin1Char('&'))
                       : m_bar->accessibleTabName(m_index);
        if (kind == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        // Accessibility clients expect screen coordinates, while tabRect() is relative to the bar.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        const bool current = m_index == m_bar->currentIndex();
        state.selected = current;
        // The keyboard focus belongs to the bar, so the current tab counts as focused only while
        // the bar has it; selected holds either way.
        state.focused = current && m_bar->hasFocus();
        state.disabled = !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isTabVisible(m_index) || !m_bar->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && isValid())
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

class SelectableTabBarAccessible : public QAccessibleWidget
{
public:
    explicit SelectableTabBarAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::PageTabList)
    {
    }

    ~SelectableTabBarAccessible() override
    {
        // Registering handed the interfaces to Qt's accessibility cache, so they are deleted there
        // by id.
        for (QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar *bar() const { return static_cast<QTabBar *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        // A tab widget's bar is named after the tab widget.
        if (kind == QAccessible::Name && text.isEmpty() && bar()->parentWidget())
            text = bar()->parentWidget()->accessibleName();
        return text;
    }

    int childCount() const override { return bar()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        // Tested against the live count, not m_tabs, which never shrinks: after a tab is removed
        // its interface stays unused until the bar has that many tabs again.
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // The cache owns each tab's interface; the same one answers every time.
        while (m_tabs.size() <= index) {
            // Fills every gap up to index, so that an id's position in m_tabs equals its tab's
            // index: child(2) on an empty list registers 0, 1 and 2.
            auto *tab = new TabAccessible(bar(), int(m_tabs.size()));
            m_tabs.append(QAccessible::registerAccessibleInterface(tab));
        }
        return QAccessible::accessibleInterface(m_tabs[index]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < m_tabs.size(); ++i) {
            // Only interfaces that child() has already made can match; anything else gives -1.
            if (QAccessible::accessibleInterface(m_tabs[i]) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // tabAt() gives -1 for a point on no tab.
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    mutable QList<QAccessible::Id> m_tabs;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Qt asks with class names, so this literal must match the class's meta-object name. Null
    // leaves other widgets to the remaining factories.
    if (className == QLatin1String("SelectableTabBar") && object && object->isWidgetType())
        return new SelectableTabBarAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

SelectableTabBar::SelectableTabBar(QWidget *parent) : QTabBar(parent)
{
    // The static's initialiser runs once per process, so further bars do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // A change of tab is a change of selection a screen reader announces.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        // The index is -1 when no tab is current, and without an active accessibility client
        // nobody would hear the event.
        if (index < 0 || !QAccessible::isActive())
            return;
        QAccessibleEvent event(this, QAccessible::Selection);
        // The event names the bar plus a child index, which is resolved through the bar
        // interface's child().
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
    });
}

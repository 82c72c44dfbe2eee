/*
 * Maps registered widget classes to accessible roles and exposes their activated() signal as a
 * press action. registerClass() fills a shared table and installs the factory; Qt then asks the
 * factory for an interface, and each one built looks the signal up by name on its widget.
 */
#include "app/widgets/ActivatableAccessible.h"

#include <QHash>
#include <QMetaObject>
#include <QWidget>

namespace {

// A function-local static exists from its first use, so registration does not depend on static
// initialisation order.
QHash<QByteArray, QAccessible::Role> &registered()
{
    static QHash<QByteArray, QAccessible::Role> classes;
    return classes;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // The factory is asked with the object's most derived class name; a
    // subclass (a meeting row of the list entry) is found through inherits().
    const auto &classes = registered();
    for (auto it = classes.cbegin(); it != classes.cend(); ++it) {
        if (className.toLatin1() == it.key() || object->inherits(it.key().constData()))
            return new ActivatableAccessible(widget, it.value());
    }
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

ActivatableAccessible::ActivatableAccessible(QWidget *widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role)
{
}

namespace {
bool hasActivated(const QObject *object)
{
    return object->metaObject()->indexOfSignal("activated()") >= 0;
}
} // namespace

QStringList ActivatableAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled() && hasActivated(widget()))
        names.prepend(pressAction());
    return names;
}

void ActivatableAccessible::doAction(const QString &actionName)
{
    // The same conditions as in actionNames(), tested again because the widget may have been
    // disabled since the names were read.
    if (actionName == pressAction() && widget()->isEnabled() && hasActivated(widget())) {
        QMetaObject::invokeMethod(widget(), "activated");
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void ActivatableAccessible::registerClass(const char *className, QAccessible::Role role)
{
    auto &classes = registered();
    // Tested before the insert, so that only the first registration installs the factory.
    if (classes.isEmpty())
        QAccessible::installFactory(factory);
    classes.insert(QByteArray(className), role);
}

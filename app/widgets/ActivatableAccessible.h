#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

// What a screen reader sees of a row or tile drawn as a plain widget: a
// control of the given role whose press action, when the widget has an
// activated() signal, does what a click does by emitting it. Without it Qt
// announces such a widget as a bare "frame" or "panel" with a focus action
// only.
class ActivatableAccessible : public QAccessibleWidget
{
public:
    ActivatableAccessible(QWidget *widget, QAccessible::Role role);

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // Makes every widget that inherits `className` appear with `role`.
    // Idempotent per class name.
    static void registerClass(const char *className, QAccessible::Role role);
};

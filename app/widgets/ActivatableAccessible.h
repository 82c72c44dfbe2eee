#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

// What a screen reader sees of a clickable row or tile drawn as a frame: a
// control of the given role whose press action does what a click does, by
// emitting the widget's activated() signal. Without it Qt announces such a
// widget as a "frame" with a focus action only.
class ActivatableAccessible : public QAccessibleWidget
{
public:
    ActivatableAccessible(QWidget *widget, QAccessible::Role role);

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // Makes every widget that inherits `className` and has an activated()
    // signal appear with `role`. Idempotent per class name.
    static void registerClass(const char *className, QAccessible::Role role);
};

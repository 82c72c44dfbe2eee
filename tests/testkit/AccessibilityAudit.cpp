#include "testkit/AccessibilityAudit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

namespace AccessibilityAudit {

namespace {

QString describe(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        text += u" \"" % object->objectName() % u'"';
    if (widget && widget->window()) {
        const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
        text += u" at (" % QString::number(at.x()) % u',' % QString::number(at.y()) % u')';
    }
    return text;
}

void walk(QAccessibleInterface *node, QStringList &faults, int depth)
{
    // Bounded: a broken tree that loops must not hang the test.
    if (!node || !node->isValid() || depth > 64)
        return;
    const QAccessible::State state = node->state();
    if (state.invisible || state.offscreen)
        return;
    if (state.focusable && !state.disabled && node->text(QAccessible::Name).trimmed().isEmpty()) {
        const QObject *object = node->object();
        faults << (object ? describe(object)
                          : u"an item of role "_qs % QString::number(node->role()) % u" in "_qs %
                                (node->parent() && node->parent()->object()
                                     ? describe(node->parent()->object())
                                     : u"?"_qs));
    }
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), faults, depth + 1);
}

bool reachable(const QWidget *widget, const QWidget *root)
{
    return widget->isVisibleTo(root) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

} // namespace

QStringList unnamedControls(QWidget *root)
{
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(root), faults, 0);
    return faults;
}

QList<QWidget *> tabChain(QWidget *root)
{
    QList<QWidget *> chain;
    // The focus chain is a ring through the whole window; follow it once and
    // keep the widgets that belong to `root` and that Tab stops at.
    QWidget *start = root->window();
    QWidget *widget = start;
    do {
        if ((widget == root || root->isAncestorOf(widget)) && reachable(widget, root) &&
            !chain.contains(widget))
            chain << widget;
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    return chain;
}

QStringList tabOrderBreaks(QWidget *root, int rowTolerance)
{
    QStringList breaks;
    const QList<QWidget *> chain = tabChain(root);
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QPoint before = chain[i - 1]->mapTo(root, QPoint(0, 0));
        const QPoint after = chain[i]->mapTo(root, QPoint(0, 0));
        const bool sameRow = qAbs(after.y() - before.y()) <= rowTolerance;
        if ((sameRow && after.x() < before.x()) || (!sameRow && after.y() < before.y()))
            breaks << describe(chain[i - 1]) % u" -> " % describe(chain[i]);
    }
    return breaks;
}

} // namespace AccessibilityAudit

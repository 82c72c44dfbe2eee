#include "testkit/AccessibilityAudit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <cmath>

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
    // A button is announced even when Tab passes it by (a field's icon).
    const bool control = state.focusable || node->role() == QAccessible::Button ||
                         node->role() == QAccessible::PushButton;
    if (control && !state.disabled && node->text(QAccessible::Name).trimmed().isEmpty()) {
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
        const QRect before(chain[i - 1]->mapTo(root, QPoint(0, 0)), chain[i - 1]->size());
        const QRect after(chain[i]->mapTo(root, QPoint(0, 0)), chain[i]->size());
        // One row: tops within the tolerance, or controls of different
        // heights side by side (a floating button beside a row's button)
        // that share at least half the shorter one's height.
        const int shared = qMin(before.bottom(), after.bottom()) - qMax(before.top(), after.top());
        const bool sameRow = qAbs(after.y() - before.y()) <= rowTolerance ||
                             2 * shared >= qMin(before.height(), after.height());
        if ((sameRow && after.x() < before.x()) || (!sameRow && after.y() < before.y()))
            breaks << describe(chain[i - 1]) % u" -> " % describe(chain[i]);
    }
    return breaks;
}

QList<QWidget *> tabWalk(QWidget *root, bool backwards)
{
    const Qt::Key key = backwards ? Qt::Key_Backtab : Qt::Key_Tab;
    QList<QWidget *> visited;
    const QList<QWidget *> chain = tabChain(root);
    if (chain.isEmpty())
        return visited;
    // From where the keyboard is, as the user starts; else from the top.
    QWidget *start = QApplication::focusWidget();
    if (!start || !chain.contains(start))
        chain.first()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (int step = 0; step < 4 * chain.size() + 8; ++step) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            break;
        if (focused == root || root->isAncestorOf(focused)) {
            if (visited.contains(focused))
                break;
            visited << focused;
        }
        // A date or time field takes Tab from section to section first.
        for (int press = 0; press < 4 && QApplication::focusWidget() == focused; ++press)
            QTest::keyClick(focused, key, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (QApplication::focusWidget() == focused)
            break;
    }
    return visited;
}

QStringList unreachableControls(QWidget *root)
{
    QStringList faults;
    const QList<QWidget *> walked = tabWalk(root);
    for (QWidget *widget : tabChain(root)) {
        if (!walked.contains(widget))
            faults << describe(widget) % u" (Tab never gets there)";
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(root) || !button->isEnabled() || button->focusProxy())
            continue;
        // A button inside a widget that takes the keys for it (a tab bar's
        // scroll arrows, a line edit's clear action) is reached through it.
        QWidget *owner = button->parentWidget();
        if (owner && owner != root && (owner->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QAbstractButton *>(owner))
            continue;
        // A control whose keys live elsewhere (a calendar's arrows: Page Up
        // and Page Down in its days) says so in this property.
        if (!(button->focusPolicy() & Qt::TabFocus) &&
            button->property("keyboardAlternative").toString().isEmpty())
            faults << describe(button);
    }
    return faults;
}

QStringList tabStopsUnder(QWidget *root, QWidget *panel)
{
    QStringList faults;
    const QRect covered(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    const QList<QWidget *> inside = tabChain(panel);
    if (inside.isEmpty())
        return faults;
    for (const bool backwards : {false, true}) {
        inside.first()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        for (QWidget *widget : tabWalk(root, backwards)) {
            if (widget == panel || panel->isAncestorOf(widget))
                continue;
            const QPoint middle = widget->mapToGlobal(widget->rect().center());
            const QString fault = describe(widget);
            if (covered.contains(middle) && !faults.contains(fault))
                faults << fault;
        }
    }
    return faults;
}

QStringList hiddenStates(QWidget *root)
{
    QStringList faults;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(root) || !button->isCheckable())
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
        const QAccessible::State state = node ? node->state() : QAccessible::State();
        if (!state.checkable || bool(state.checked) != button->isChecked())
            faults << describe(button) % u" checkable " % QString::number(state.checkable) %
                          u" checked " % QString::number(state.checked);
    }
    for (QTabBar *bar : root->findChildren<QTabBar *>()) {
        if (!bar->isVisibleTo(root))
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(bar);
        int selected = -1;
        int count = 0;
        for (int i = 0; node && i < node->childCount(); ++i) {
            QAccessibleInterface *tab = node->child(i);
            if (!tab || tab->role() != QAccessible::PageTab)
                continue;
            if (tab->state().selected) {
                selected = count;
                ++count;
                continue;
            }
            ++count;
        }
        if (selected != bar->currentIndex())
            faults << describe(bar) % u" reports tab " % QString::number(selected) %
                          u" selected, shows " % QString::number(bar->currentIndex());
    }
    return faults;
}

QStringList focusNotShown(QWidget *root)
{
    QStringList faults;
    QWidget *parking = root->window();
    for (QWidget *widget : tabChain(root)) {
        // The focus rests on the window itself while the unfocused pixels
        // are taken: no other control draws a focus of its own then.
        parking->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        const QImage unfocused = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        if (!widget->hasFocus())
            continue; // a proxy or a popup took it: judged where it went
        const QImage focused = widget->grab().toImage();
        if (focused == unfocused)
            faults << describe(widget);
    }
    parking->setFocus(Qt::OtherFocusReason);
    return faults;
}

double contrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &color) {
        auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (qMax(first, second) + 0.05) / (qMin(first, second) + 0.05);
}

TextContrast textContrast(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x]];
    }
    TextContrast found;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            found.background = QColor(it.key());
        }
    }
    // Anti-aliased edges lie between the two: the text's own colour is the
    // one that stands out most.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        found.ratio = qMax(found.ratio, contrastRatio(QColor(it.key()), found.background));
    return found;
}

QStringList lowContrastTexts(QWidget *root, double minimum)
{
    QStringList faults;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            auto *tool = qobject_cast<QToolButton *>(button);
            // An icon-only button's text is its name, not drawn (without an
            // icon, as a calendar's month, the text is drawn).
            if (!tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull())
                text = button->text();
        }
        if (text.trimmed().isEmpty() || !widget->isVisibleTo(root) || widget->width() < 4 ||
            widget->height() < 4)
            continue;
        // Taken from the window: a label draws no background of its own, the
        // card or bar under it is what the text stands on.
        QWidget *window = widget->window();
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const TextContrast contrast = textContrast(window->grab(area).toImage());
        if (contrast.ratio < minimum)
            faults << describe(widget) % u" \"" % text.left(40) % u"\" " %
                          QString::number(contrast.ratio, 'f', 2) % u":1 on " %
                          contrast.background.name();
    }
    return faults;
}

QStringList genericStops(QWidget *root)
{
    QStringList faults;
    for (QWidget *widget : tabChain(root)) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        if (!node)
            continue;
        const QAccessible::Role role = node->role();
        if (role == QAccessible::Border || role == QAccessible::Client ||
            role == QAccessible::Pane || role == QAccessible::Grouping)
            faults << describe(widget) % u" role " % QString::number(role, 16);
    }
    return faults;
}

QStringList namelessFocus(QWidget *root)
{
    QStringList faults;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(root->window());
    for (QWidget *widget : tabChain(root)) {
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        if (!widget->hasFocus() || !window)
            continue;
        // Down to the object the focus event names.
        QAccessibleInterface *focused = window->focusChild();
        for (int depth = 0; focused && depth < 16; ++depth) {
            QAccessibleInterface *deeper = focused->focusChild();
            if (!deeper || deeper == focused)
                break;
            focused = deeper;
        }
        if (focused && focused->text(QAccessible::Name).trimmed().isEmpty())
            faults << describe(widget) % u" focuses a nameless object of role " %
                          QString::number(focused->role(), 16);
    }
    return faults;
}

QStringList faults(QWidget *root)
{
    QStringList found;
    auto note = [&found](const QString &kind, const QStringList &faults) {
        for (const QString &fault : faults)
            found << kind % u": " % fault;
    };
    note(u"no name"_qs, unnamedControls(root->window()));
    note(u"not reached by Tab"_qs, unreachableControls(root));
    note(u"Tab against reading order"_qs, tabOrderBreaks(root));
    note(u"state not exposed"_qs, hiddenStates(root));
    note(u"low contrast"_qs, lowContrastTexts(root));
    note(u"announced as a bare container"_qs, genericStops(root));
    note(u"focus on a nameless object"_qs, namelessFocus(root));
    note(u"focus not shown"_qs, focusNotShown(root));
    return found;
}

} // namespace AccessibilityAudit

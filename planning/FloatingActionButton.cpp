/*
 * A fixed-size round tool button that takes its colours from the current theme and restyles itself
 * on style changes. It does not follow its parent's size, so place() has to be called again after
 * the parent is resized.
 */
#include "planning/FloatingActionButton.h"

#include "app/widgets/Icons.h"
#include "app/widgets/Theme.h"

#include <QEvent>
#include <QKeyEvent>

namespace {
constexpr int diameter = 52;
constexpr int margin = 24;
} // namespace

FloatingActionButton::FloatingActionButton(const QString &objectName, const QString &iconName,
                                           const QString &label, QWidget *parent)
    : QToolButton(parent), m_iconName(iconName)
{
    setObjectName(objectName);
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(diameter, diameter);
    setIconSize(QSize(26, 26));
    applyColors();
}

void FloatingActionButton::place()
{
    if (!parentWidget())
        return;
    // In an 800 by 600 parent the button lands at x = 800 - 52 - 24 = 724 and y = 524.
    move(parentWidget()->width() - width() - margin, parentWidget()->height() - height() - margin);
    raise();
}

void FloatingActionButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QToolButton presses on Space by itself but not on Enter; animateClick() also shows the
        // button pressed.
        animateClick();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

// The theme is applied as a style sheet: follow its changes.
void FloatingActionButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        applyColors();
}

void FloatingActionButton::applyColors()
{
    const Theme::Colors colors = Theme::colors(Theme::current());
    const QString sheet =
        QStringLiteral("QToolButton { background: %1; border-radius: %2px; border: none; }"
                       "QToolButton:focus { border: 3px solid %3; }")
            .arg(colors.accent.name())
            .arg(diameter / 2)
            .arg(colors.onAccent.name());
    // Setting the sheet sends a StyleChange of its own: only when it differs.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // The style sheet does not colour the icon, so it is fetched again in the theme's colour.
    setIcon(Icons::get(m_iconName, colors.onAccent));
}

/*
 * Keeps an icon button's picture, tooltip and accessible name in step, and remembers the icon's
 * name so that the picture can be fetched again when the palette or style changes.
 */
#include "planning/IconButton.h"

#include "app/Icons.h"

#include <QEvent>
#include <QKeyEvent>

IconButton::IconButton(const QString &objectName, const QString &iconName, const QString &label,
                       QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(objectName);
    setAutoRaise(true);
    setIconSize(QSize(22, 22));
    // Tab reaches the button but a click does not focus it, so a text field keeps the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setIconAndLabel(iconName, label);
}

void IconButton::setIconAndLabel(const QString &iconName, const QString &label)
{
    m_iconName = iconName;
    setIcon(Icons::get(iconName));
    setToolTip(label);
    setAccessibleName(label);
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the button pressed for a moment and then emits clicked, so handlers need only that
        // one signal.
        animateClick();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

// The icon is drawn in the palette's text colour: follow a theme change.
void IconButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        setIcon(Icons::get(m_iconName));
}

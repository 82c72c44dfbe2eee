#include "planning/IconButton.h"

#include "app/Icons.h"

#include <QKeyEvent>

IconButton::IconButton(const QString &icon, const QString &toolTip, const QString &objectName,
                       QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(objectName);
    setIcon(Icons::get(icon));
    setIconSize(QSize(22, 22));
    setAutoRaise(true);
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

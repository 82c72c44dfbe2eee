#include "app/widgets/IconButton.h"

#include "app/widgets/Icons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStringList>

IconButton::IconButton(const QString &objectName, const QString &iconName, const QString &text,
                       QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(objectName);
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    // Tab reaches it; Space activates it, and so does Enter (keyPressEvent).
    // A click leaves the focus where it was, as on a toolbar: the text the
    // user is editing keeps it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setIconName(iconName);
    setText(text);
}

void IconButton::setIconName(const QString &iconName)
{
    if (iconName == m_iconName)
        return;
    m_iconName = iconName;
    setIcon(Icons::get(iconName, palette().color(QPalette::ButtonText)));
}

void IconButton::setText(const QString &text)
{
    QToolButton::setText(text);
    setAccessibleName(text);
    setToolTip(text);
}

void IconButton::setShortcutDescription(const QString &description)
{
    m_shortcutDescription = description;
    updateDescription();
}

void IconButton::setBadge(int count)
{
    if (count == m_badge)
        return;
    m_badge = count;
    updateDescription();
    update();
}

void IconButton::updateDescription()
{
    // The badge's number first: it changes, the shortcut does not.
    QStringList parts;
    if (m_badge > 0)
        parts.append(QString::number(m_badge));
    if (!m_shortcutDescription.isEmpty())
        parts.append(m_shortcutDescription);
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

void IconButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (m_badge <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    const QString number = m_badge > 99 ? QStringLiteral("99+") : QString::number(m_badge);
    const int width = qMax(16, painter.fontMetrics().horizontalAdvance(number) + 8);
    const QRectF box(this->width() - width, 0, width, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, number);
}

void IconButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The icon is drawn in the palette's text colour: follow a theme change.
    if (event->type() == QEvent::PaletteChange && !m_iconName.isEmpty())
        setIcon(Icons::get(m_iconName, palette().color(QPalette::ButtonText)));
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

/*
 * Keeps the source icon and renders it to a pixmap again after each change of icon, mirroring,
 * palette or style.
 */
#include "app/widgets/IconLabel.h"

#include <QEvent>
#include <QTransform>

IconLabel::IconLabel(int size, QWidget *parent) : QLabel(parent), m_size(size)
{
    setFixedSize(size, size);
}

void IconLabel::setIcon(const QIcon &icon)
{
    m_icon = icon;
    redraw();
}

void IconLabel::setMirrored(bool mirrored)
{
    m_mirrored = mirrored;
    redraw();
}

void IconLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        redraw();
}

void IconLabel::redraw()
{
    if (m_icon.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    // Passing the pixel ratio keeps the icon sharp on a scaled screen while its logical size stays
    // m_size.
    const QPixmap pixmap = m_icon.pixmap(QSize(m_size, m_size), devicePixelRatioF());
    setPixmap(m_mirrored ? pixmap.transformed(QTransform().scale(-1, 1)) : pixmap);
}

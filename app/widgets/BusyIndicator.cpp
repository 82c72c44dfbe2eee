/*
 * Paints a rotating arc whose angle a timer advances. The timer runs only between the show and
 * hide events, so a hidden indicator costs no repaints.
 */
#include "app/widgets/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

BusyIndicator::BusyIndicator(int size, QWidget *parent)
    : QWidget(parent), m_size(size), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(size, size);
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms is 30 steps, or 1.2 seconds, a turn.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return {m_size, m_size};
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int pen = qMax(2, m_size / 9);
    QPen arc(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    const QRectF box(pen, pen, m_size - 2 * pen, m_size - 2 * pen);
    // Qt counts sixteenths of a degree counter-clockwise, so the negated start turns the arc
    // clockwise.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

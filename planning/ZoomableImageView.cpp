/*
 * Draws an image around a movable centre and turns wheel, key and mouse input into changes of two
 * values: the scale and the offset. Wheel and zoom keys go through zoomBy(), which limits the
 * scale, while drags and arrows go through panBy(). Both schedule a repaint, and paintEvent()
 * derives the image's place from the two values afresh.
 */
#include "planning/ZoomableImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

ZoomableImageView::ZoomableImageView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imageCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ZoomableImageView::setImage(const QImage &image)
{
    m_image = image;
    m_scale = 1.0;
    m_offset = {};
    update();
    Q_EMIT scaleChanged(m_scale);
}

// Takes the device pixel ratio into account: 800x600 pixels at ratio 2 measure 400x300 here.
QSizeF ZoomableImageView::logicalSize() const
{
    return m_image.deviceIndependentSize();
}

void ZoomableImageView::zoomBy(qreal factor, const QPointF &anchor)
{
    // Clamping comes first so that the offset below uses the ratio really applied. At a limit
    // nothing changes and no signal goes out.
    const qreal scale = std::clamp(m_scale * factor, minScale, maxScale);
    if (qFuzzyCompare(scale, m_scale))
        return;
    // The point under the anchor stays where it is.
    const QPointF centre = QRectF(rect()).center();
    const QPointF fromImageCentre = anchor - centre - m_offset;
    // With the anchor 100 right of the image's centre and a scale going from 1 to 1.25, the offset
    // moves by 100 - 125 = -25, which keeps that image point under the anchor.
    m_offset += fromImageCentre - fromImageCentre * (scale / m_scale);
    m_scale = scale;
    update();
    Q_EMIT scaleChanged(m_scale);
}

void ZoomableImageView::zoomIn()
{
    zoomBy(zoomStep, QRectF(rect()).center());
}

void ZoomableImageView::zoomOut()
{
    zoomBy(1.0 / zoomStep, QRectF(rect()).center());
}

void ZoomableImageView::resetZoom()
{
    m_scale = 1.0;
    m_offset = {};
    update();
    Q_EMIT scaleChanged(m_scale);
}

void ZoomableImageView::panBy(const QPointF &delta)
{
    m_offset += delta;
    update();
}

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // From scale 4 on, smoothing is off so that single pixels keep sharp edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_scale < 4.0);
    const QSizeF size = logicalSize() * m_scale;
    const QPointF centre = QRectF(rect()).center() + m_offset;
    painter.drawImage(QRectF(centre - QPointF(size.width(), size.height()) / 2, size), m_image);
}

void ZoomableImageView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    // A purely horizontal scroll is left for the parent widget.
    if (steps == 0) {
        event->ignore();
        return;
    }
    // A wheel notch is 120 units; a half notch of 60 zooms by the square root of 1.25, about 1.12.
    zoomBy(std::pow(zoomStep, steps / 120.0), event->position());
    event->accept();
}

void ZoomableImageView::keyPressEvent(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_0:
        // A plain 0 is not a shortcut here and goes on to the base class.
        if (!control) {
            QWidget::keyPressEvent(event);
            return;
        }
        resetZoom();
        break;
    // The arrows move the view over the image: the image goes the other way.
    case Qt::Key_Left:
        panBy({double(panStep), 0});
        break;
    case Qt::Key_Right:
        panBy({-double(panStep), 0});
        break;
    case Qt::Key_Up:
        panBy({0, double(panStep)});
        break;
    case Qt::Key_Down:
        panBy({0, -double(panStep)});
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_lastDrag = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    panBy(event->position() - m_lastDrag);
    // Each move pans only by the distance since the last one, so the drag point must advance with
    // it.
    m_lastDrag = event->position();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
    }
}

#include "room/screen/VideoTile.h"

#include "app/widgets/ActivatableAccessible.h"
#include "app/widgets/Icons.h"
#include "room/engine/webrtc/VideoRenderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
// A re-asked size this close to the last one is not worth a renegotiation
// of the scaler's caps (rounding of the scaled frame moves it by a pixel).
constexpr int sizeSlack = 2;

bool closeTo(QSize a, QSize b)
{
    return std::abs(a.width() - b.width()) <= sizeSlack &&
           std::abs(a.height() - b.height()) <= sizeSlack;
}
} // namespace

VideoTile::VideoTile(QWidget *parent) : QWidget(parent)
{
    // Announced as a button that puts this video in the large view.
    ActivatableAccessible::registerClass("VideoTile", QAccessible::Button);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
}

void VideoTile::setRenderer(VideoRenderer *renderer)
{
    if (renderer == m_renderer)
        return;
    disconnect(m_frameConnection);
    disconnect(m_sizeConnection);
    m_renderer = renderer;
    m_requested = QSize();
    if (renderer) {
        m_frameConnection =
            connect(renderer, &VideoRenderer::frameChanged, this, [this] { update(); });
        // The cover bound depends on the frame's shape: ask again once it is known.
        m_sizeConnection =
            connect(renderer, &VideoRenderer::frameSizeChanged, this, [this] { askFrameSize(); });
        askFrameSize();
        updateShown();
    }
    update();
}

void VideoTile::setFit(Fit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    askFrameSize();
    update();
}

void VideoTile::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

void VideoTile::setVideoDisabled(bool disabled, int placeholderSize)
{
    if (disabled == m_videoDisabled && placeholderSize == m_placeholderSize)
        return;
    m_videoDisabled = disabled;
    m_placeholderSize = placeholderSize;
    updateShown();
    update();
}

void VideoTile::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    update();
}

VideoTile::Fit VideoTile::effectiveFit(Fit fit, QSize frame)
{
    if (fit != Fit::Auto)
        return fit;
    return frame.width() > frame.height() ? Fit::Cover : Fit::Contain;
}

VideoTile::Fit VideoTile::effectiveFit() const
{
    return effectiveFit(m_fit, m_renderer ? m_renderer->frameSize() : QSize());
}

QRectF VideoTile::frameRect(QSizeF frame, QRectF area, Fit fit)
{
    if (frame.isEmpty())
        return {};
    const QSizeF scaled = frame.scaled(area.size(), effectiveFit(fit, frame.toSize()) == Fit::Cover
                                                        ? Qt::KeepAspectRatioByExpanding
                                                        : Qt::KeepAspectRatio);
    return {area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height()};
}

void VideoTile::askFrameSize()
{
    if (!m_renderer || size().isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    QSize wanted(qCeil(width() * ratio), qCeil(height() * ratio));
    const QSize frame = m_renderer->frameSize();
    if (effectiveFit(m_fit, frame) == Fit::Cover && !frame.isEmpty()) {
        // Covering crops one side: the frame must be at least as large as the
        // tile in both directions, so the bound is the covering size.
        const QSizeF covering =
            QSizeF(frame).scaled(QSizeF(wanted), Qt::KeepAspectRatioByExpanding);
        wanted = QSize(qCeil(covering.width()), qCeil(covering.height()));
    }
    if (!m_requested.isEmpty() && closeTo(wanted, m_requested))
        return;
    m_requested = wanted;
    m_renderer->setMaximumSize(wanted);
}

void VideoTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_videoDisabled) {
        const int side = qMin(m_placeholderSize, qMin(width(), height()));
        const QRect box((width() - side) / 2, (height() - side) / 2, side, side);
        Icons::get(QStringLiteral("placeholder_video"), QColor(0x9E, 0x9E, 0x9E))
            .paint(&painter, box);
    } else if (m_renderer) {
        const QImage frame = m_renderer->frame(); // shares the renderer's buffer
        const QRectF target = frameRect(frame.size(), rect(), m_fit);
        if (!target.isEmpty()) {
            painter.save();
            painter.setClipRect(rect());
            // Low filter quality: the pipeline already scaled the frame close to this size.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            if (m_mirrored) {
                painter.translate(width(), 0);
                painter.scale(-1, 1);
            }
            painter.drawImage(target, frame);
            painter.restore();
            ++m_painted;
            Q_EMIT framePainted();
        }
    }
    paintLabel(painter);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void VideoTile::paintLabel(QPainter &painter)
{
    if (m_label.isEmpty())
        return;
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int maxText = qMax(0, width() - 16 - 12);
    const QString text = metrics.elidedText(m_label, Qt::ElideRight, maxText);
    // Padded 6 across and 3 down, inset 8 from the lower left corner.
    const QSize box(metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
    const QRectF label(8, height() - 8 - box.height(), box.width(), box.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawRoundedRect(label, 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, text);
}

void VideoTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    askFrameSize();
    updateShown();
}

void VideoTile::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    updateShown();
}

void VideoTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateShown();
}

void VideoTile::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateShown();
}

bool VideoTile::drawn() const
{
    if (!isVisible() || m_videoDisabled)
        return false;
    // Clipped by every ancestor up to the window (a scroll area's viewport
    // among them). Siblings that cover the tile for a while (a side panel)
    // do not count: nothing would tell the tile when they go.
    QRect area = rect();
    const QWidget *widget = this;
    while (!widget->isWindow() && widget->parentWidget()) {
        area.translate(widget->pos());
        widget = widget->parentWidget();
        area &= widget->rect();
        if (area.isEmpty())
            return false;
    }
    return true;
}

void VideoTile::updateShown()
{
    if (m_renderer)
        m_renderer->setShown(drawn());
}

void VideoTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT activated();
    QWidget::mouseReleaseEvent(event);
}

void VideoTile::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT activated();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

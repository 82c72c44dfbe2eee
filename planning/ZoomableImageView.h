#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

// One image that the user zooms (wheel, + and -, Ctrl+0 back to 1) and pans
// (drag, arrow keys). Scale 1 shows the image at its own size in logical
// pixels, centred.
class ZoomableImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ZoomableImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    QImage image() const { return m_image; }

    qreal scale() const { return m_scale; }
    // Where the image's centre is drawn, relative to the widget's centre.
    QPointF offset() const { return m_offset; }

    void zoomBy(qreal factor, const QPointF &anchor);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void panBy(const QPointF &delta);

    static constexpr qreal minScale = 0.05;
    static constexpr qreal maxScale = 20.0;
    static constexpr qreal zoomStep = 1.25;
    static constexpr int panStep = 40;

Q_SIGNALS:
    void scaleChanged(qreal scale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QSizeF logicalSize() const;

    QImage m_image;
    qreal m_scale = 1.0;
    QPointF m_offset;
    bool m_dragging = false;
    QPointF m_lastDrag;
};

#pragma once

#include "room/engine/webrtc/VideoRenderer.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

// Paints the latest frame of one renderer at the size the tile draws it, and
// asks the renderer for frames of that size (in device pixels), so that a
// large stream shown small is scaled in the pipeline rather than here. The
// frame is painted straight from the image the renderer holds; nothing is
// copied on the way. Optionally shows a name label in its lower left corner,
// or a placeholder icon instead of the video.
class VideoTile : public QWidget
{
    Q_OBJECT
public:
    // Auto covers a frame wider than high and contains any other (also one
    // of unknown size).
    enum class Fit
    {
        Cover,
        Contain,
        Auto
    };

    explicit VideoTile(QWidget *parent = nullptr);

    void setRenderer(VideoRenderer *renderer);
    VideoRenderer *renderer() const { return m_renderer; }
    void setFit(Fit fit);
    Fit fit() const { return m_fit; }
    // Left to right, for the local camera preview.
    void setMirrored(bool mirrored);
    bool mirrored() const { return m_mirrored; }
    // Shows a placeholder icon of this side instead of the video.
    void setVideoDisabled(bool disabled, int placeholderSize);
    bool videoDisabled() const { return m_videoDisabled; }
    // "" shows no label. Also the tile's accessible name.
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    // The size last asked of the renderer (empty before any).
    QSize requestedFrameSize() const { return m_requested; }
    // Frames painted since the tile was made (for benchmarks).
    quint64 paintedFrames() const { return m_painted; }

    // Tells the renderer whether this tile draws its frames now: shown, not
    // scrolled out of its row or clipped away by another ancestor, and with
    // the video in place of the placeholder. A remote video nobody draws is
    // not decoded. Called on the tile's own show, hide, move and resize; a
    // scrolling parent calls it when it scrolls.
    void updateShown();
    bool drawn() const;

    // Cover or Contain: what the fit means for a frame of this size.
    static Fit effectiveFit(Fit fit, QSize frame);
    Fit effectiveFit() const;
    // Where the frame of this size is drawn in a rectangle of the tile, by the fit.
    static QRectF frameRect(QSizeF frame, QRectF area, Fit fit);

Q_SIGNALS:
    // A tap, or Enter/Space while focused.
    void activated();
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void askFrameSize();
    void paintLabel(QPainter &painter);

    QPointer<VideoRenderer> m_renderer;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_sizeConnection;
    Fit m_fit = Fit::Cover;
    bool m_mirrored = false;
    bool m_videoDisabled = false;
    int m_placeholderSize = 100;
    QString m_label;
    QSize m_requested;
    quint64 m_painted = 0;
};

/*
 * Draws and drives one square card of the picker. Construction and every later refresh go through
 * setSource, which stores the source and schedules a repaint, and paintEvent draws from that
 * stored copy. The name gets a fixed band from nameRect and the picture takes the height that is
 * left. Enter clicks the button, while arrow keys only leave as a signal.
 */
#include "room/screen/ScreenSourceTile.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
constexpr int padding = 10;
constexpr int nameLines = 2;
constexpr int radius = 8;
} // namespace

ScreenSourceTile::ScreenSourceTile(const DesktopSource &source, QWidget *parent)
    : QAbstractButton(parent)
{
    // The painting lays out from side, not from the current width, so the size must stay fixed.
    setFixedSize(side, side);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSource(source);
}

void ScreenSourceTile::setSource(const DesktopSource &source)
{
    m_source = source;
    setText(source.name);
    setToolTip(source.name);
    setAccessibleName(source.name);
    update();
}

QRect ScreenSourceTile::nameRect() const
{
    const int lineSpacing = fontMetrics().lineSpacing();
    // Two lines are reserved even for a short name, so thumbnails start at the same height on
    // tiles with the same font.
    return {padding, padding, side - 2 * padding, lineSpacing * nameLines};
}

void ScreenSourceTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();

    QPainterPath card;
    // The half pixel inset centres a 1 wide border on whole pixels, which keeps it sharp under
    // antialiasing.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(card, colors.color(QPalette::AlternateBase));
    painter.setClipPath(card);

    // The name: broken over two lines; a text longer than that is cut at
    // the end of the second line and fades out there.
    const QRect nameArea = nameRect();
    QTextLayout layout(m_source.name, font());
    QTextOption option;
    // A single word wider than the band is broken too, instead of running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool cut = false;
    for (int line = 0;; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        if (line == nameLines) {
            cut = true;
            break;
        }
        textLine.setLineWidth(nameArea.width());
        textLine.setPosition(QPointF(0, y));
        y += textLine.height();
    }
    layout.endLayout();
    // The name gets its own transparent image because the fade below changes the alpha of what is
    // already painted, and on the card it would erase the background. At a ratio of 2, a 220 by 32
    // band becomes 440 by 64 pixels.
    QPixmap nameImage(nameArea.size() * devicePixelRatioF());
    nameImage.setDevicePixelRatio(devicePixelRatioF());
    nameImage.fill(Qt::transparent);
    {
        QPainter text(&nameImage);
        text.setPen(colors.color(QPalette::WindowText));
        layout.draw(&text, QPointF(0, 0));
        if (cut) {
            // Fade the end of the second line into the card.
            text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const int lineTop = fontMetrics().lineSpacing() * (nameLines - 1);
            // Only the gradient's alpha counts here: text stays whole up to 154 of 220, then thins
            // out to nothing.
            QLinearGradient fade(nameArea.width() * 0.7, 0, nameArea.width(), 0);
            fade.setColorAt(0, Qt::black);
            fade.setColorAt(1, Qt::transparent);
            text.fillRect(QRect(0, lineTop, nameArea.width(), nameArea.height() - lineTop), fade);
        }
    }
    painter.drawPixmap(nameArea.topLeft(), nameImage);

    // QRect::bottom() is the last row inside, hence the + 1. With a line spacing of 16 the band
    // ends at row 41, and the picture starts at 52 and is 188 high.
    const QRect picture(0, nameArea.bottom() + 1 + padding, side,
                        side - nameArea.bottom() - 1 - padding);
    if (m_source.thumbnail.isNull()) {
        painter.fillRect(picture, Qt::black);
    } else {
        // Stretched to the area, as the source is shown when shared: a
        // smooth (bilinear) scale is enough for a thumbnail.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture, m_source.thumbnail);
    }

    // With the clip still on, the outer half of the border would be cut away.
    painter.setClipping(false);
    const bool focused = hasFocus();
    QPen border(focused ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid),
                focused ? 3 : 1);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(card);
}

void ScreenSourceTile::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Arrows end here because QAbstractButton has its own arrow handling; Space still reaches
        // it by the default branch.
        Q_EMIT arrowPressed(event->key());
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

/*
 * Paints a single line of text in the widget's own font and palette, plain where it fits and
 * through a fading gradient pen where it does not. The size hint asks for the whole text, while
 * the minimum lets a layout squeeze it.
 */
#include "room/screen/FadingLabel.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int fadeWidth = 24;
}

FadingLabel::FadingLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize FadingLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With exactly this width paintEvent() finds that the text fits and does not fade it.
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize FadingLabel::minimumSizeHint() const
{
    return {fadeWidth, QFontMetrics(font()).height()};
}

void FadingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = palette().color(QPalette::WindowText);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(m_text);
    if (textWidth <= width()) {
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        return;
    }
    // Too long: the last fadeWidth pixels go from the text colour to nothing.
    QLinearGradient fade(width() - fadeWidth, 0, width(), 0);
    fade.setColorAt(0, color);
    QColor clear = color;
    clear.setAlpha(0);
    fade.setColorAt(1, clear);
    painter.setPen(QPen(QBrush(fade), 1));
    // The box is as wide as the whole text, not the widget; the widget's edge clips the rest. At a
    // width of 100 the fade runs from 76 to 100.
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

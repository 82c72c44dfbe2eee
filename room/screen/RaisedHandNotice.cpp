/*
 * Paints a small label with a hand and a name over its parent. setName() drives it: it stores the
 * name, shows or hides the label and resizes it. sizeHint() and paintEvent() share one font and
 * one set of distances and must be changed together.
 */
#include "room/screen/RaisedHandNotice.h"

#include "app/widgets/Icons.h"

#include <QPainter>

namespace {
constexpr int iconSide = 20;
constexpr int gap = 5;
constexpr int padAcross = 8;
constexpr int padDown = 4;
} // namespace

RaisedHandNotice::RaisedHandNotice(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("raisedHandNotice"));
    // Presses go through the label to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

QFont RaisedHandNotice::nameFont() const
{
    QFont font = this->font();
    font.setPointSize(14);
    return font;
}

void RaisedHandNotice::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    setAccessibleName(name);
    setVisible(!name.isEmpty());
    resize(sizeHint());
    update();
}

QSize RaisedHandNotice::sizeHint() const
{
    const QFontMetrics metrics(nameFont());
    const int textWidth = metrics.horizontalAdvance(m_name);
    return {padAcross + iconSide + gap + textWidth + padAcross,
            qMax(iconSide, metrics.height()) + 2 * padDown};
}

void RaisedHandNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 153));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    const QRect icon(padAcross, (height() - iconSide) / 2, iconSide, iconSide);
    Icons::get(QStringLiteral("hand"), QColor(0xFF, 0xB3, 0x00)).paint(&painter, icon);
    painter.setFont(nameFont());
    painter.setPen(Qt::white);
    // The icon covers 8 to 27, so the text starts at 33. A name 60 wide makes the label 8 + 20 + 5
    // + 60 + 8 = 101, and 101 - 27 - 1 - 5 - 8 gives back the 60.
    const QRect text(icon.right() + 1 + gap, 0, width() - icon.right() - 1 - gap - padAcross,
                     height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_name);
}

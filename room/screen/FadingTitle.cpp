/*
 * Lays a title out on at most two lines and paints it centred in height, fading the end of the
 * second line when text is left over. layoutLines() does the wrapping for both paintEvent() and
 * overflows(), so what is reported as cut is also what fades. Nothing is cached: each call wraps
 * the text anew for the given width.
 */
#include "room/screen/FadingTitle.h"

#include <QPainter>
#include <QTextLayout>

namespace {
constexpr int maxLines = 2;
constexpr int fadeWidth = 40;
} // namespace

FadingTitle::FadingTitle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("roomTitle"));
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(17);
    setFont(bold);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FadingTitle::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    setToolTip(text);
    // The preferred width depends on the text, so the layout has to ask again.
    updateGeometry();
    update();
}

// A third line is created only to learn whether text is left over. If lines start at 0, 20 and 38,
// the third sets cut, and the second is replaced by everything from 20 on.
FadingTitle::Lines FadingTitle::layoutLines(int width) const
{
    Lines result;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no text length until its width is set, so this must precede textLength(); a
        // width of 0 is raised to 1.
        line.setLineWidth(qMax(1, width));
        if (result.lines.size() == maxLines) {
            result.cut = true;
            break;
        }
        lastStart = line.textStart();
        result.lines.append(m_text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // The last line carries on past the edge, where it fades out.
    if (result.cut)
        result.lines.last() = m_text.mid(lastStart);
    return result;
}

bool FadingTitle::overflows() const
{
    return layoutLines(width()).cut;
}

QSize FadingTitle::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The height always allows for two lines, so it does not change when a title grows from one to
    // two. The width asked for ends at 602.
    return {qMin(metrics.horizontalAdvance(m_text), 600) + 2, metrics.lineSpacing() * maxLines};
}

QSize FadingTitle::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {60, metrics.lineSpacing() * maxLines};
}

void FadingTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const Lines lines = layoutLines(width());
    const int lineHeight = metrics.lineSpacing();
    // In a height of 44 with lines of 20, one line starts at 12 and two start at 2.
    const int top = (height() - lineHeight * int(lines.lines.size())) / 2;
    const QColor color = palette().color(QPalette::WindowText);
    for (qsizetype i = 0; i < lines.lines.size(); ++i) {
        const QRect box(0, top + int(i) * lineHeight, width(), lineHeight);
        const bool fades = lines.cut && i == lines.lines.size() - 1;
        if (fades) {
            QLinearGradient gradient(width() - fadeWidth, 0, width(), 0);
            gradient.setColorAt(0, color);
            gradient.setColorAt(1, Qt::transparent);
            painter.setPen(QPen(QBrush(gradient), 1));
        } else {
            painter.setPen(color);
        }
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         lines.lines.at(i));
    }
}

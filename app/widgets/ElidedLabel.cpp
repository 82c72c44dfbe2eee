#include "app/widgets/ElidedLabel.h"

#include <QFontMetrics>
#include <QTextLayout>

ElidedLabel::ElidedLabel(int maxLines, QWidget *parent) : QLabel(parent), m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(text);
    // A screen reader reads the whole text, not the shortened one on view.
    setAccessibleName(text);
    relayout();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // As tall as the lines the text takes at the current width, so that a
    // short text in a label of several lines takes one line only.
    const int lines = qBound(1, int(text().count(u'\n')) + 1, m_maxLines);
    return {qMin(metrics.horizontalAdvance(m_fullText), 400) + margins.left() + margins.right(),
            metrics.lineSpacing() * lines + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {40, QFontMetrics(font()).lineSpacing()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::relayout()
{
    const int width = qMax(1, contentsRect().width());
    const QFontMetrics metrics(font());
    // Measured as sizeHint() measures, so a label given its hint never
    // breaks (line breaking alone may differ from it by a pixel).
    const qsizetype linesBefore = text().count(u'\n');
    if (metrics.horizontalAdvance(m_fullText) <= width) {
        setText(m_fullText);
        if (linesBefore != 0)
            updateGeometry();
        return;
    }
    QTextLayout layout(m_fullText, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            lines.append(
                metrics.elidedText(m_fullText.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(m_fullText.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    setText(lines.join(u'\n'));
    if (text().count(u'\n') != linesBefore)
        updateGeometry();
}

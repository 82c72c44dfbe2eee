#include "room/screen/ChatEntry.h"

#include "app/base/Locale.h"
#include "app/base/NoticeSink.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/ActivatableAccessible.h"
#include "app/widgets/Icons.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
constexpr int outerMargin = 5; // above and below the entry
constexpr int headerGap = 5;
constexpr int padding = 10; // inside the card
constexpr int timeGap = 8;
constexpr int fadeWidth = 24;

// Resources are never loaded: a chat line must not reach out to any
// address a participant typed, nor read a local file.
class OfflineDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Every image becomes its address as plain text, in the image's place, and
// links look like links.
void rewriteFragments(QTextDocument *document, const QColor &linkColor)
{
    struct Image
    {
        int position;
        int length;
        QString address;
    };
    QList<Image> images;
    QList<QPair<int, int>> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat())
                images.append(
                    {fragment.position(), fragment.length(), format.toImageFormat().name()});
            else if (format.isAnchor())
                links.append({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat link;
    link.setForeground(linkColor);
    link.setFontUnderline(true);
    for (const auto &[position, length] : std::as_const(links)) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(link);
    }
    // From the end, so that earlier positions stay valid.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        QTextCursor cursor(document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->address, QTextCharFormat());
    }
}
} // namespace

ChatEntry::ChatEntry(const Json &message, bool chinese, NoticeSink *notices, QWidget *parent)
    : QWidget(parent), m_name(jsonString(message, "Name")), m_markdown(jsonString(message, "Text")),
      m_createdAt(jsonInt(message, "CreatedAt")), m_chinese(chinese), m_notices(notices),
      m_document(new OfflineDocument(this))
{
    setObjectName(u"chatEntry"_s);
    // One message of the list, not a bare panel.
    ActivatableAccessible::registerClass("ChatEntry", QAccessible::ListItem);
    setMouseTracking(true);
    // Reachable by Tab, so that the menu key opens Copy without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    m_nameFont = font();
    m_nameFont.setWeight(QFont::DemiBold); // 600
    m_timeFont = font();
    m_timeFont.setPointSize(12);
    m_document->setDocumentMargin(padding);
    m_document->setDefaultFont(font());
    m_document->setMarkdown(m_markdown, QTextDocument::MarkdownDialectGitHub);
    rewriteFragments(m_document, palette().color(QPalette::Link));
    m_document->setTextWidth(-1);
    m_idealCardWidth = qCeil(m_document->idealWidth()) + 2 * padding;
    refreshTime(QDateTime::currentDateTime());
}

QString ChatEntry::renderedText() const
{
    return m_document->toPlainText();
}

void ChatEntry::refreshTime(const QDateTime &now)
{
    QString text;
    try {
        text = TimeDisplay::relativeTimeText(m_createdAt, m_chinese, now);
    } catch (const std::exception &) {
        // A time outside the calendar's range: the line still shows.
    }
    if (text == m_timeText)
        return;
    m_timeText = text;
    updateAccessibleName();
    update();
}

void ChatEntry::updateAccessibleName()
{
    setAccessibleName(m_name + u", "_s + m_timeText + u": "_s + renderedText());
}

int ChatEntry::headerHeight() const
{
    return qMax(QFontMetrics(m_nameFont).height(), QFontMetrics(m_timeFont).height());
}

int ChatEntry::cardWidthFor(int width) const
{
    return qMax(4 * padding, qMin(m_idealCardWidth, width));
}

void ChatEntry::layoutDocumentFor(int cardWidth) const
{
    if (cardWidth == m_layoutWidth)
        return;
    m_layoutWidth = cardWidth;
    m_document->setTextWidth(cardWidth);
}

int ChatEntry::heightForWidth(int width) const
{
    const int cardWidth = cardWidthFor(width);
    auto known = m_heights.constFind(cardWidth);
    if (known == m_heights.constEnd()) {
        layoutDocumentFor(cardWidth);
        known = m_heights.insert(cardWidth, qCeil(m_document->size().height()));
    }
    return outerMargin + headerHeight() + headerGap + *known + outerMargin;
}

QSize ChatEntry::sizeHint() const
{
    return {m_idealCardWidth, heightForWidth(m_idealCardWidth)};
}

QRect ChatEntry::cardRect() const
{
    const int cardWidth = cardWidthFor(width());
    const int top = outerMargin + headerHeight() + headerGap;
    return {0, top, cardWidth, height() - top - outerMargin};
}

void ChatEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor text = palette().color(QPalette::WindowText);
    const int headerTop = outerMargin;
    const int header = headerHeight();

    // The time at the end, in grey; the name takes what is left and fades out.
    painter.setFont(m_timeFont);
    const int timeWidth = QFontMetrics(m_timeFont).horizontalAdvance(m_timeText);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRect(width() - timeWidth, headerTop, timeWidth, header),
                     Qt::AlignRight | Qt::AlignVCenter, m_timeText);
    const int nameRoom = qMax(0, width() - timeWidth - timeGap);
    painter.setFont(m_nameFont);
    const int nameWidth = QFontMetrics(m_nameFont).horizontalAdvance(m_name);
    if (nameWidth <= nameRoom) {
        painter.setPen(text);
    } else {
        QLinearGradient fade(nameRoom - fadeWidth, 0, nameRoom, 0);
        fade.setColorAt(0, text);
        QColor clear = text;
        clear.setAlpha(0);
        fade.setColorAt(1, clear);
        painter.setPen(QPen(QBrush(fade), 1));
    }
    painter.save();
    painter.setClipRect(QRect(0, headerTop, nameRoom, header));
    painter.drawText(QRect(0, headerTop, nameWidth, header), Qt::AlignLeft | Qt::AlignVCenter,
                     m_name);
    painter.restore();

    // A flat card: no elevation, square corners, no margin.
    const QRect card = cardRect();
    layoutDocumentFor(card.width());
    painter.fillRect(card, palette().color(QPalette::Base));
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(card.adjusted(0, 0, -1, -1));
    }
    painter.translate(card.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, text);
    context.clip = QRectF(0, 0, card.width(), card.height());
    m_document->documentLayout()->draw(&painter, context);
}

QString ChatEntry::anchorAt(const QPoint &position) const
{
    const QRect card = cardRect();
    if (!card.contains(position))
        return {};
    layoutDocumentFor(card.width());
    return m_document->documentLayout()->anchorAt(position - card.topLeft());
}

void ChatEntry::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor
                                                              : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void ChatEntry::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QString anchor = anchorAt(event->position().toPoint());
        if (!anchor.isEmpty()) {
            Q_EMIT linkActivated(anchor);
            QDesktopServices::openUrl(QUrl(anchor));
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void ChatEntry::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyMarkdown();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatEntry::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu belongs to the card; from the keyboard it opens on it.
    if (event->reason() == QContextMenuEvent::Mouse && !cardRect().contains(event->pos()))
        return;
    // A primary click outside closes the menu (QMenu's own behaviour).
    QMenu menu(this);
    menu.setObjectName(u"chatCopyMenu"_s);
    QAction *copy =
        menu.addAction(Icons::get(u"copy"_s), pickText(m_chinese, u"Copy"_s, u"复制"_s));
    connect(copy, &QAction::triggered, this, &ChatEntry::copyMarkdown);
    menu.exec(event->globalPos());
}

void ChatEntry::copyMarkdown()
{
    QGuiApplication::clipboard()->setText(m_markdown);
    if (m_notices)
        m_notices->showNotice(pickText(m_chinese, u"Copied"_s, u"已复制"_s));
}

/*
 * Turns markdown into a QTextDocument once, in the constructor, then measures, draws and hit-tests
 * that one document. Size queries and painting may each want another width, so heightForWidth(),
 * paintEvent() and anchorAt() go through layoutFor(), and m_layoutWidth tells which width the
 * document holds now. Code that changes the layout in another way must set m_layoutWidth back to
 * -1. The raw markdown is kept beside the document because copying needs the source, not the drawn
 * text.
 */
#include "room/screen/ChatMessageView.h"

#include "app/Icons.h"
#include "app/Locale.h"
#include "app/NoticeSink.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
constexpr int padding = 10;

// Resources are never loaded: a chat line must not reach out to any
// address a participant typed, nor read a local file.
class OfflineDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Links look like links: the palette's link colour, underlined.
void markLinks(QTextDocument *document, const QColor &color)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor())
                continue;
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // Merging adds just the colour and the underline, so the link's address and any bold
            // or italic stay in the format.
            QTextCharFormat link;
            link.setForeground(color);
            link.setFontUnderline(true);
            cursor.mergeCharFormat(link);
        }
    }
}

// Every image becomes its address as plain text, in the image's place.
void replaceImagesByAddress(QTextDocument *document)
{
    struct Image
    {
        int position;
        int length;
        QString address;
    };
    // Collected first and edited afterwards, because inserting text during the walk would disturb
    // the fragments being iterated.
    QList<Image> images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                images.append({fragment.position(), fragment.length(),
                               fragment.charFormat().toImageFormat().name()});
        }
    }
    // From the end, so that earlier positions stay valid.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        // With images at 5 and 20, the one at 20 goes first; writing a 12-character address over
        // the single character at 5 would have moved the other to 31.
        QTextCursor cursor(document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        // The empty format drops the image format and also a link around the image, so the address
        // is plain text that markLinks() passes over.
        cursor.insertText(it->address, QTextCharFormat());
    }
}
} // namespace

ChatMessageView::ChatMessageView(const QString &markdown, bool chinese, NoticeSink *notices,
                                 QWidget *parent)
    : QWidget(parent), m_markdown(markdown), m_chinese(chinese), m_notices(notices),
      m_document(new OfflineDocument(this))
{
    setObjectName(u"chatMessageBody"_s);
    setMouseTracking(true);
    // Reachable by Tab, so that the menu key opens Copy without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_document->setDocumentMargin(padding);
    m_document->setDefaultFont(font());
    // setMarkdown() replaces the whole content, so both passes below have to follow it.
    m_document->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    replaceImagesByAddress(m_document);
    markLinks(m_document, palette().color(QPalette::Link));
    setAccessibleName(renderedText());
}

QString ChatMessageView::renderedText() const
{
    return m_document->toPlainText();
}

// A new text width lays out the whole document, so a repeated request for the same width returns
// at once.
void ChatMessageView::layoutFor(int width) const
{
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    m_document->setTextWidth(width);
}

int ChatMessageView::heightForWidth(int width) const
{
    layoutFor(width);
    // Rounded up, so that 40.2 gives 41 and the bottom of the card is not cut.
    return qCeil(m_document->size().height());
}

QSize ChatMessageView::sizeHint() const
{
    // As wide as the longest line needs; the layout caps it at the panel's width.
    m_document->setTextWidth(-1);
    // With wrapping off, the remembered width no longer holds. Had it stayed at 300 and the ideal
    // width also come to 300, layoutFor() would return early and leave the document unwrapped.
    m_layoutWidth = -1;
    const int ideal = qCeil(m_document->idealWidth()) + 2 * padding;
    return {ideal, heightForWidth(ideal)};
}

QSize ChatMessageView::minimumSizeHint() const
{
    // 40 in all: a margin of 10 on each side leaves 20 for the text.
    return {4 * padding, heightForWidth(4 * padding)};
}

void ChatMessageView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_document->setDefaultFont(font());
        // The width may be the same after a font change but the line breaks may not, so the next
        // layoutFor() must run in full.
        m_layoutWidth = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ChatMessageView::paintEvent(QPaintEvent *)
{
    // A size query may have left the document at another width since the last paint.
    layoutFor(width());
    QPainter painter(this);
    // A flat card: no elevation, square corners.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    m_document->documentLayout()->draw(&painter, context);
}

QString ChatMessageView::anchorAt(const QPoint &position) const
{
    // The document is drawn at the widget's origin, so a widget position serves as a document
    // position unchanged. The result is empty where there is no link.
    layoutFor(width());
    return m_document->documentLayout()->anchorAt(position);
}

void ChatMessageView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor
                                                              : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void ChatMessageView::mousePressEvent(QMouseEvent *event)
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

void ChatMessageView::contextMenuEvent(QContextMenuEvent *event)
{
    // A primary click outside closes the menu (QMenu's own behaviour).
    QMenu menu(this);
    menu.setObjectName(u"chatCopyMenu"_s);
    QAction *copy =
        menu.addAction(Icons::get(u"copy"_s), pickText(m_chinese, u"Copy"_s, u"复制"_s));
    connect(copy, &QAction::triggered, this, &ChatMessageView::copyMarkdown);
    // exec() returns only once the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

void ChatMessageView::copyMarkdown()
{
    QGuiApplication::clipboard()->setText(m_markdown);
    if (m_notices)
        m_notices->showNotice(pickText(m_chinese, u"Copied"_s, u"已复制"_s));
}

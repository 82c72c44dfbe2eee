#include "room/screen/ChatEntry.h"

#include "app/base/DisplayName.h"
#include "app/base/Locale.h"
#include "app/base/NoticeSink.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/ActivatableAccessible.h"
#include "app/widgets/Icons.h"
#include "planning/BriefMarkdownView.h"
#include "planning/MarkdownDocumentBuilder.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int outerMargin = 5; // above and below the entry
constexpr int headerGap = 5;
constexpr int padding = 10; // inside the card
constexpr int timeGap = 8;
constexpr int fadeWidth = 24;
constexpr int footerGap = 5; // between the card and "Show all" or the rest
constexpr int restViewMaxHeight = 320;

// Resources are never loaded: a chat line must not reach out to any
// address a participant typed, nor read a local file.
class OfflineDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Where the markdown part of a long message ends: at a line break in its
// second half if there is one, so that a block is not cut in two, and never
// between the two halves of a surrogate pair.
qsizetype markdownCut(const QString &text)
{
    qsizetype cut = ChatEntry::markdownLimit;
    const qsizetype lineBreak = text.lastIndexOf(u'\n', cut - 1);
    if (lineBreak >= cut / 2)
        return lineBreak + 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return cut;
}

// A plain text view lays out a whole line at once when it comes into view;
// a line of a megabyte takes half a second. Long lines are shown in pieces,
// broken at a blank where there is one.
QString inPieces(const QString &text)
{
    constexpr qsizetype piece = 4096;
    QString out;
    out.reserve(text.size() + text.size() / piece + 1);
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        qsizetype from = lineStart;
        while (lineEnd - from > piece) {
            qsizetype to = from + piece;
            const qsizetype blank = text.lastIndexOf(u' ', to - 1);
            if (blank > from)
                to = blank + 1;
            else if (text.at(to - 1).isHighSurrogate())
                --to;
            out += QStringView(text).mid(from, to - from);
            out += u'\n';
            from = to;
        }
        out += QStringView(text).mid(from, lineEnd - from);
        if (lineEnd < text.size())
            out += u'\n';
        lineStart = lineEnd + 1;
    }
    return out;
}
} // namespace

ChatEntry::ChatEntry(const Json &message, bool chinese, NoticeSink *notices, QWidget *parent)
    : QWidget(parent), m_name(DisplayName::display(jsonString(message, "Name"),
                                                   pickText(chinese, u"Guest"_s, u"访客"_s))),
      m_markdown(jsonString(message, "Text")), m_createdAt(jsonInt(message, "CreatedAt")),
      m_chinese(chinese), m_notices(notices), m_document(new OfflineDocument(this))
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
    QString drawn = m_markdown;
    if (m_markdown.size() > markdownLimit) {
        const qsizetype cut = markdownCut(m_markdown);
        drawn = m_markdown.left(cut);
        m_rest = m_markdown.mid(cut);
        m_showAll = new QPushButton(pickText(chinese, u"Show all"_s, u"显示全部"_s), this);
        m_showAll->setObjectName(u"chatShowAllButton"_s);
        m_showAll->setAccessibleName(m_showAll->text());
        m_showAll->setAccessibleDescription(
            pickText(chinese, u"Shows the rest of the message as plain text"_s,
                     u"以纯文本显示消息的其余部分"_s));
        m_showAll->setProperty("textButton", true);
        m_showAll->setStyleSheet(u"QPushButton:focus { border: 1px solid palette(highlight); }"_s);
        connect(m_showAll, &QPushButton::clicked, this, &ChatEntry::showAll);
    }
    if (drawn.size() <= markdownOnUiThreadLimit) {
        MarkdownDocumentBuilder::buildInto(m_document, drawn, palette().color(QPalette::Link),
                                           MarkdownDocumentBuilder::Images::AsAddresses);
    } else {
        // Shown as typed until its markdown is built.
        m_document->setPlainText(drawn);
        buildInBackground(drawn);
    }
    m_document->setTextWidth(-1);
    m_idealCardWidth = qCeil(m_document->idealWidth()) + 2 * padding;
    refreshTime(QDateTime::currentDateTime());
}

void ChatEntry::buildInBackground(const QString &markdown)
{
    // Qt's markdown import is quadratic in the spans of one paragraph: 16 Ki
    // characters of emphasis take over a second. The document is built and
    // measured on a worker (it touches no widget) and handed to the UI
    // thread by the worker itself; a line that has gone drops it there.
    m_markdownShown = false;
    QPointer<ChatEntry> self(this);
    QThread *uiThread = thread();
    const QFont documentFont = font();
    const QColor linkColour = palette().color(QPalette::Link);
    QThreadPool::globalInstance()->start([self, uiThread, markdown, documentFont, linkColour] {
        auto document = std::make_shared<std::unique_ptr<QTextDocument>>(new OfflineDocument);
        QTextDocument *doc = document->get();
        doc->setDocumentMargin(padding);
        doc->setDefaultFont(documentFont);
        MarkdownDocumentBuilder::buildInto(doc, markdown, linkColour,
                                           MarkdownDocumentBuilder::Images::AsAddresses);
        doc->setTextWidth(-1);
        const int idealWidth = qCeil(doc->idealWidth()) + 2 * padding;
        doc->moveToThread(uiThread);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, document, idealWidth] {
                if (self)
                    self->showBuilt(std::move(*document), idealWidth);
            },
            Qt::QueuedConnection);
    });
}

void ChatEntry::showBuilt(std::unique_ptr<QTextDocument> document, int idealCardWidth)
{
    document->setParent(this);
    delete std::exchange(m_document, document.release());
    m_idealCardWidth = idealCardWidth;
    m_layoutWidth = -1;
    m_heights.clear();
    m_markdownShown = true;
    updateAccessibleName();
    placeFooter();
    updateGeometry();
    update();
    Q_EMIT heightChanged();
    Q_EMIT markdownShown();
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

int ChatEntry::documentHeight(int cardWidth) const
{
    auto known = m_heights.constFind(cardWidth);
    if (known == m_heights.constEnd()) {
        layoutDocumentFor(cardWidth);
        known = m_heights.insert(cardWidth, qCeil(m_document->size().height()));
    }
    return *known;
}

int ChatEntry::footerHeight(int cardWidth) const
{
    if (m_restView) {
        // About as many lines as the rest fills at this width, within bounds.
        const QFontMetrics metrics(m_restView->font());
        const qsizetype perLine = qMax(1, cardWidth / qMax(1, metrics.averageCharWidth()));
        const qsizetype lines = m_rest.count(u'\n') + m_rest.size() / perLine + 2;
        return footerGap +
               int(qMin<qsizetype>(restViewMaxHeight, lines * metrics.lineSpacing() + 2 * padding));
    }
    if (m_showAll && !m_showAll->isHidden())
        return footerGap + m_showAll->sizeHint().height();
    return 0;
}

int ChatEntry::heightForWidth(int width) const
{
    const int cardWidth = cardWidthFor(width);
    return outerMargin + headerHeight() + headerGap + documentHeight(cardWidth) +
           footerHeight(cardWidth) + outerMargin;
}

QSize ChatEntry::sizeHint() const
{
    return {m_idealCardWidth, heightForWidth(m_idealCardWidth)};
}

QRect ChatEntry::cardRect() const
{
    const int cardWidth = cardWidthFor(width());
    const int top = outerMargin + headerHeight() + headerGap;
    return {0, top, cardWidth, documentHeight(cardWidth)};
}

void ChatEntry::placeFooter()
{
    const QRect card = cardRect();
    const int top = card.bottom() + 1 + footerGap;
    if (m_restView)
        m_restView->setGeometry(0, top, card.width(), footerHeight(card.width()) - footerGap);
    else if (m_showAll)
        m_showAll->setGeometry(QRect(QPoint(0, top), m_showAll->sizeHint()));
}

void ChatEntry::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFooter();
}

void ChatEntry::showAll()
{
    if (m_restView || !m_showAll)
        return;
    m_restView = new QPlainTextEdit(this);
    m_restView->setObjectName(u"chatRestText"_s);
    m_restView->setAccessibleName(
        pickText(m_chinese, u"Rest of the message"_s, u"消息的其余部分"_s));
    m_restView->setReadOnly(true);
    m_restView->setPlainText(inPieces(m_rest));
    m_restView->setFrameShape(QFrame::NoFrame);
    // In reading order: Tab goes from the entry to the box, then on to the
    // next line, as it went to the button.
    QWidget::setTabOrder(m_showAll, m_restView);
    // Focus moves from the button into the box, so that the keyboard
    // scrolls it next.
    const bool focused = m_showAll->hasFocus() || hasFocus();
    m_showAll->hide();
    placeFooter();
    m_restView->show();
    if (focused)
        m_restView->setFocus();
    updateGeometry();
    Q_EMIT heightChanged();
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
            // Messages come from other participants: only the web and mail,
            // never a file, a script or another scheme's handler.
            const QUrl url(anchor);
            if (BriefMarkdownView::isOpenableLink(url))
                QDesktopServices::openUrl(url);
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

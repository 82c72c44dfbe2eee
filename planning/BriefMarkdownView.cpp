#include "planning/BriefMarkdownView.h"

#include "app/base/Launch.h"
#include "app/widgets/PageStack.h"
#include "planning/ImageViewerPage.h"
#include "planning/MarkdownDocumentBuilder.h"
#include "planning/MarkdownImageCache.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QThread>
#include <QThreadPool>
#include <memory>

BriefMarkdownView::BriefMarkdownView(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("markdownView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Tab stops here when the text has links: the frame shows the focus.
    setStyleSheet(QStringLiteral(
        "QTextBrowser { border: 1px solid transparent; border-radius: 0; padding: 0; }"
        "QTextBrowser:focus { border-color: palette(highlight); }"));
    // Arrivals in the same turn of the event loop are laid out together.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    connect(&m_layoutTimer, &QTimer::timeout, this, &BriefMarkdownView::layOutArrivedImages);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &BriefMarkdownView::fillNextPiece);
    connect(this, &QTextBrowser::anchorClicked, this, &BriefMarkdownView::openLink);
    connect(&MarkdownImageCache::instance(), &MarkdownImageCache::imageReady, this,
            &BriefMarkdownView::onImageReady);
    setMarkdown(QString());
}

namespace {
// Below this size the text is built on the UI thread at once, in a few
// milliseconds whatever it holds: Qt's import is quadratic in the spans of
// one paragraph (16 Ki characters of emphasis take over a second).
constexpr qsizetype asyncThreshold = 2 * 1024;
// About this much markdown goes into the view per turn of the event loop:
// built, copied in and laid out in some 10 ms.
constexpr qsizetype pieceSize = 8 * 1024;
} // namespace

void BriefMarkdownView::setMarkdown(const QString &text)
{
    m_markdown = text;
    const quint64 generation = ++m_generation;
    m_fillTimer.stop();
    m_pieces.clear();
    m_nextPiece = 0;
    m_refilling = false;
    if (!m_fitToContent)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QFont documentFont = font();
    const QColor linkColour = palette().color(QPalette::Link);
    if (text.size() < asyncThreshold) {
        auto built = MarkdownDocumentBuilder::build(text, documentFont, linkColour);
        showDocument(built.document.release(), std::move(built.imagePositions));
        return;
    }
    // Qt's import of a long text takes hundreds of milliseconds, and its
    // layout as much again in steps that grow to 200,000 characters. The
    // pieces are built without a parent on a worker (they touch no widget),
    // handed to the UI thread by the worker itself, and filled in there
    // unless a newer text was set or the view has gone; until then no
    // layout is attached, so nothing asks for images off the UI thread.
    QThread *uiThread = thread();
    QPointer<BriefMarkdownView> self(this);
    QThreadPool::globalInstance()->start(
        [text, documentFont, linkColour, uiThread, self, generation] {
            auto pieces = std::make_shared<std::vector<Piece>>();
            for (const auto &piece : MarkdownDocumentBuilder::splitIntoPieces(text, pieceSize)) {
                auto built = MarkdownDocumentBuilder::build(piece.text, documentFont, linkColour);
                built.document->moveToThread(uiThread);
                pieces->push_back({std::move(built.document), piece.continuesParagraph});
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, pieces] {
                    if (self && self->m_generation == generation)
                        self->startFilling(std::move(*pieces));
                    // Otherwise the pieces go with `pieces`, on this thread.
                },
                Qt::QueuedConnection);
        });
}

void BriefMarkdownView::startFilling(std::vector<Piece> pieces)
{
    m_pieces = std::move(pieces);
    fill(-1);
}

void BriefMarkdownView::fill(int restorePosition)
{
    // A long text always needs the scroll bar: one that came and went with
    // the empty document would change the width, and fill again.
    if (!m_fitToContent)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QScopedValueRollback filling(m_filling, true);
    // An empty document in the view, laid out at once; the pieces follow.
    auto *doc = new QTextDocument;
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(m_pieces.front().document->documentMargin());
    doc->setDefaultFont(m_pieces.front().document->defaultFont());
    m_nextPiece = 0;
    m_restorePosition = restorePosition;
    showDocument(doc, {}, false);
    fillNextPiece();
    m_filledWidth = viewport()->width();
    if (m_nextPiece < m_pieces.size())
        m_fillTimer.start();
}

void BriefMarkdownView::fillNextPiece()
{
    if (m_nextPiece >= m_pieces.size()) {
        m_fillTimer.stop();
        return;
    }
    const bool continues = m_pieces[m_nextPiece].continuesParagraph;
    const QTextDocument *piece = m_pieces[m_nextPiece++].document.get();
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    const bool first = cursor.position() == 0;
    // A piece starts in a block of its own with its first block's format
    // (a heading, a code block); the copy would take the previous one's.
    QTextBlockFormat firstFormat = piece->firstBlock().blockFormat();
    firstFormat.clearProperty(QTextFormat::ObjectIndex);
    if (!first)
        cursor.insertBlock();
    const int start = cursor.position();
    cursor.insertFragment(QTextDocumentFragment(piece));
    QTextCursor head(doc);
    head.setPosition(start);
    head.setBlockFormat(firstFormat);
    if (continues && !first) {
        // The paragraph goes on on the next line, with no gap between.
        QTextBlockFormat flush;
        flush.setTopMargin(0);
        head.mergeBlockFormat(flush);
        QTextCursor previous(doc->findBlock(start).previous());
        QTextBlockFormat flushBelow;
        flushBelow.setBottomMargin(0);
        previous.mergeBlockFormat(flushBelow);
    }
    // Where the piece's images landed.
    for (QTextBlock block = doc->findBlock(start); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                m_imagePositions[QUrl(format.toImageFormat().name())].append(
                    it.fragment().position());
        }
    }
    // Filled again at a new width: back to where the reader was.
    if (m_restorePosition >= 0 && doc->characterCount() > m_restorePosition) {
        const QTextBlock block = doc->findBlock(m_restorePosition);
        verticalScrollBar()->setValue(
            qFloor(doc->documentLayout()->blockBoundingRect(block).top()));
        m_restorePosition = -1;
    }
    if (m_nextPiece >= m_pieces.size()) {
        m_fillTimer.stop();
        if (!std::exchange(m_refilling, false))
            Q_EMIT rendered();
    }
}

void BriefMarkdownView::showDocument(QTextDocument *doc, QHash<QUrl, QList<int>> imagePositions,
                                     bool whole)
{
    m_arrived.clear();
    m_layoutTimer.stop();
    m_images.clear();
    m_imagePositions = std::move(imagePositions);
    // As a child of the view, the document asks the view's loadResource
    // for its images.
    doc->setParent(this);
    // Those made here go with the next one (setDocument may have done it),
    // later: a resize while the view is being shown swaps documents while
    // Qt walks the view's children.
    QPointer<QTextDocument> previous(document());
    setDocument(doc);
    if (previous && previous->parent() == this)
        previous->deleteLater();
    m_laidOutHeight = 0;
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF &size) {
                m_laidOutHeight = size.height();
                if (m_fitToContent)
                    fitHeight();
            });
    if (m_fitToContent)
        fitHeight();
    if (whole)
        Q_EMIT rendered();
}

void BriefMarkdownView::setImagesEnabled(bool enabled)
{
    if (m_imagesEnabled == enabled)
        return;
    m_imagesEnabled = enabled;
    if (!m_markdown.isEmpty())
        setMarkdown(QString(m_markdown));
}

void BriefMarkdownView::setFitToContent(bool fit)
{
    m_fitToContent = fit;
    setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, fit ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (fit) {
        fitHeight();
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
}

void BriefMarkdownView::fitHeight()
{
    // A short document is measured whole (a few milliseconds). A long one
    // is measured as far as Qt has laid it out, and grows as Qt lays out the
    // rest in steps: asking for its whole size would lay out everything at
    // once, a second for a long brief after a change of width. A frame's
    // contents margins already hold its frame (the focus border).
    const qreal documentHeight = document()->characterCount() < asyncThreshold
                                     ? document()->size().height()
                                     : m_laidOutHeight;
    const int height = qCeil(documentHeight) + contentsMargins().top() + contentsMargins().bottom();
    if (height != minimumHeight() || height != maximumHeight())
        setFixedHeight(height);
}

QSize BriefMarkdownView::sizeHint() const
{
    if (!m_fitToContent)
        return QTextBrowser::sizeHint();
    return {QTextBrowser::sizeHint().width(), minimumHeight()};
}

QSize BriefMarkdownView::minimumSizeHint() const
{
    if (!m_fitToContent)
        return QTextBrowser::minimumSizeHint();
    return {QTextBrowser::minimumSizeHint().width(), minimumHeight()};
}

void BriefMarkdownView::resizeEvent(QResizeEvent *event)
{
    // At a new width Qt lays a document out again in steps that grow to
    // 200,000 characters, a third of a second each for a long brief. A long
    // text that scrolls is filled in again instead, piece by piece, from
    // an empty document that Qt lays out at once.
    const bool refill =
        !m_fitToContent && !m_filling && !m_pieces.empty() && viewport()->width() != m_filledWidth;
    int restorePosition = -1;
    if (refill) {
        restorePosition = cursorForPosition(QPoint(0, 0)).position();
        auto *empty = new QTextDocument;
        empty->setDocumentMargin(document()->documentMargin());
        empty->setDefaultFont(document()->defaultFont());
        showDocument(empty, {}, false);
    }
    QTextBrowser::resizeEvent(event);
    if (refill) {
        m_refilling = m_refilling || m_nextPiece >= m_pieces.size();
        fill(restorePosition);
    }
    if (m_fitToContent)
        fitHeight();
    // Images that no longer fit, or that were narrowed for a smaller view,
    // are fitted again.
    if (event->size().width() != event->oldSize().width()) {
        for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) {
            const QImage shown =
                document()->resource(QTextDocument::ImageResource, it.key()).value<QImage>();
            if (shown.size() != fitted(it.value()).size())
                m_arrived.insert(it.key());
        }
        if (!m_arrived.isEmpty())
            m_layoutTimer.start();
    }
}

bool BriefMarkdownView::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

void BriefMarkdownView::openLink(const QUrl &url)
{
    // Briefs come from other users: a file: link or a custom scheme handler
    // stays inert.
    if (isOpenableLink(url))
        QDesktopServices::openUrl(url);
}

QVariant BriefMarkdownView::loadResource(int type, const QUrl &name)
{
    // Only http and https images, from the shared cache, which fetches them
    // in the background. The answer is never an invalid variant: on one,
    // QTextDocument would read file: and relative URLs from disk itself.
    // The empty answer stays in the document's cache until the image
    // arrives and is added as a resource.
    if (type != QTextDocument::ImageResource)
        return QVariant::fromValue(QByteArray());
    if (!m_imagesEnabled)
        return QVariant::fromValue(QImage());
    const QImage image = MarkdownImageCache::instance().image(name);
    if (!image.isNull())
        m_images.insert(name, image);
    return QVariant::fromValue(fitted(image));
}

QImage BriefMarkdownView::fitted(const QImage &image) const
{
    // The cache caps the height; a shown view also keeps an image within its
    // width, as a column gives its children no more than its own width.
    if (image.isNull() || !isVisible())
        return image;
    const qreal available = viewport()->width() - 2 * document()->documentMargin() - 8;
    if (available < 120 || image.deviceIndependentSize().width() <= available)
        return image;
    QImage scaled =
        image.scaledToWidth(qRound(available * image.devicePixelRatio()), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(image.devicePixelRatio());
    return scaled;
}

void BriefMarkdownView::onImageReady(const QUrl &url, const QImage &image)
{
    if (!m_imagesEnabled || !m_imagePositions.contains(url))
        return;
    m_images.insert(url, image);
    m_arrived.insert(url);
    m_layoutTimer.start();
}

void BriefMarkdownView::layOutArrivedImages()
{
    QTextDocument *doc = document();
    for (const QUrl &url : std::as_const(m_arrived)) {
        doc->addResource(QTextDocument::ImageResource, url, fitted(m_images.value(url)));
        for (int position : m_imagePositions.value(url))
            doc->markContentsDirty(position, 1);
    }
    m_arrived.clear();
    Q_EMIT imagesLaidOut();
}

QUrl BriefMarkdownView::imageAt(const QPoint &viewportPosition) const
{
    const QPointF documentPosition(viewportPosition.x() + horizontalScrollBar()->value(),
                                   viewportPosition.y() + verticalScrollBar()->value());
    const QString name = document()->documentLayout()->imageAt(documentPosition);
    return name.isEmpty() ? QUrl() : QUrl(name);
}

void BriefMarkdownView::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = event->position().toPoint();
    m_pressedImage = event->button() == Qt::LeftButton && anchorAt(m_pressPosition).isEmpty()
                         ? imageAt(m_pressPosition)
                         : QUrl();
    QTextBrowser::mousePressEvent(event);
}

void BriefMarkdownView::mouseMoveEvent(QMouseEvent *event)
{
    QTextBrowser::mouseMoveEvent(event);
    const QPoint position = event->position().toPoint();
    if (event->buttons() == Qt::NoButton && anchorAt(position).isEmpty()) {
        const QUrl image = imageAt(position);
        viewport()->setCursor(MarkdownImageCache::isFetchable(image) ? Qt::PointingHandCursor
                                                                     : Qt::ArrowCursor);
    }
}

void BriefMarkdownView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextBrowser::mouseReleaseEvent(event);
    const QUrl image = std::exchange(m_pressedImage, QUrl());
    if (event->button() != Qt::LeftButton || image.isEmpty() ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() > 4 ||
        imageAt(event->position().toPoint()) != image || !MarkdownImageCache::isFetchable(image))
        return;
    if (PageStack *stack = PageStack::of(this))
        launch(stack->push(new ImageViewerPage(image)), this, "opening the image viewer");
}

#include "planning/BriefMarkdownView.h"

#include "app/PageStack.h"
#include "planning/EmojiShortcodes.h"
#include "planning/ImageViewerPage.h"
#include "planning/MarkdownImageCache.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

BriefMarkdownView::BriefMarkdownView(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("markdownView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    document()->setUndoRedoEnabled(false);
    // Arrivals in the same turn of the event loop are laid out together.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    connect(&m_layoutTimer, &QTimer::timeout, this, &BriefMarkdownView::layOutArrivedImages);
    connect(this, &QTextBrowser::anchorClicked, this, &BriefMarkdownView::openLink);
    connect(&MarkdownImageCache::instance(), &MarkdownImageCache::imageReady, this,
            &BriefMarkdownView::onImageReady);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] {
                if (m_fitToContent)
                    fitHeight();
            });
}

void BriefMarkdownView::setMarkdown(const QString &text)
{
    m_markdown = text;
    m_arrived.clear();
    m_layoutTimer.stop();
    QTextDocument *doc = document();
    doc->setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                           QTextDocument::MarkdownNoHTML));
    EmojiShortcodes::replaceIn(doc);
    indexImages();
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
    const int height = qCeil(document()->size().height()) + 2 * frameWidth() +
                       contentsMargins().top() + contentsMargins().bottom();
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
    QTextBrowser::resizeEvent(event);
    if (m_fitToContent)
        fitHeight();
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
    return QVariant::fromValue(MarkdownImageCache::instance().image(name));
}

void BriefMarkdownView::indexImages()
{
    m_imagePositions.clear();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QUrl url(format.toImageFormat().name());
                m_imagePositions[url].append(fragment.position());
            }
        }
    }
}

void BriefMarkdownView::onImageReady(const QUrl &url, const QImage &image)
{
    if (!m_imagesEnabled || !m_imagePositions.contains(url))
        return;
    document()->addResource(QTextDocument::ImageResource, url, image);
    m_arrived.insert(url);
    m_layoutTimer.start();
}

void BriefMarkdownView::layOutArrivedImages()
{
    QTextDocument *doc = document();
    for (const QUrl &url : std::as_const(m_arrived)) {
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
        stack->push(new ImageViewerPage(image));
}

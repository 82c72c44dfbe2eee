/*
 * Shows one image in a zoomable view and fetches it once the page has drawn its first frame. The
 * constructor wires the three app-bar buttons straight to the view, so zooming needs no code here.
 * load() then runs as a coroutine that hands the image to the view, or shows a notice if the fetch
 * throws. Both outcomes end the busy state.
 */
#include "planning/ImageViewerPage.h"

#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/widgets/IconButton.h"
#include "planning/MarkdownImageCache.h"
#include "planning/ZoomableImageView.h"

#include <QPointer>
#include <QVBoxLayout>

ImageViewerPage::ImageViewerPage(const QUrl &url, QWidget *parent)
    : Page(parent), m_url(url), m_view(new ZoomableImageView(this)),
      m_zoomOut(new IconButton(QStringLiteral("zoomOutButton"), QStringLiteral("zoom_out"),
                               text(QStringLiteral("Zoom out"), QStringLiteral("缩小")), this)),
      m_zoomIn(new IconButton(QStringLiteral("zoomInButton"), QStringLiteral("zoom_in"),
                              text(QStringLiteral("Zoom in"), QStringLiteral("放大")), this)),
      m_resetZoom(new IconButton(QStringLiteral("resetZoomButton"), QStringLiteral("zoom_reset"),
                                 text(QStringLiteral("Actual size"), QStringLiteral("原始大小")),
                                 this))
{
    setObjectName(QStringLiteral("imageViewerPage"));
    setTitle(text(QStringLiteral("Preview"), QStringLiteral("预览")));
    m_view->setAccessibleName(title());
    addAppBarAction(m_zoomOut);
    addAppBarAction(m_zoomIn);
    addAppBarAction(m_resetZoom);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(m_view, 1);
    setFirstFocus(m_view);

    connect(m_zoomOut, &IconButton::clicked, m_view, &ZoomableImageView::zoomOut);
    connect(m_zoomIn, &IconButton::clicked, m_view, &ZoomableImageView::zoomIn);
    connect(m_resetZoom, &IconButton::clicked, m_view, &ZoomableImageView::resetZoom);
}

void ImageViewerPage::onFirstFrame()
{
    launch(load(), this, &notices());
}

QCoro::Task<> ImageViewerPage::load()
{
    // The page may be closed while the fetch is suspended. This pointer then turns null, and no
    // member may be touched after that.
    QPointer<ImageViewerPage> self(this);
    setAppBarBusy(true);
    // Stays null on success, which is how the end of the method tells the two outcomes apart.
    QString failure;
    try {
        const QImage image = co_await MarkdownImageCache::instance().fetchOriginal(m_url);
        if (self)
            m_view->setImage(image);
    } catch (const std::exception &error) {
        // Only kept here, so that the busy state is cleared before the notice appears.
        failure = errorText(error);
    }
    // Covers both ways out of the try block, since the fetch can also fail after the page is gone.
    if (!self)
        co_return;
    m_loading = false;
    setAppBarBusy(false);
    if (!failure.isNull())
        launch(notices().showError(failure), this, "showing an error");
}

#pragma once

#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>
#include <QUrl>

class IconButton;
class ZoomableImageView;

// A full screen, zoomable and pannable view of one image, opened by tapping
// an image in a markdown view. The full-size image is fetched on open.
class ImageViewerPage : public Page
{
    Q_OBJECT
public:
    explicit ImageViewerPage(const QUrl &url, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    ZoomableImageView *imageView() const { return m_view; }
    bool isLoading() const { return m_loading; }

protected:
    void onFirstFrame() override;

private:
    QCoro::Task<> load();

    QUrl m_url;
    ZoomableImageView *m_view;
    IconButton *m_zoomOut;
    IconButton *m_zoomIn;
    IconButton *m_resetZoom;
    bool m_loading = true;
};

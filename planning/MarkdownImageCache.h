#pragma once

#include <QCache>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The images of every markdown view in the process, fetched in the
// background over http and https only, each URL at most once at a time, and
// kept scaled to the views' height limit. Views ask with image(); the answer
// is null until imageReady() has announced the URL.
class MarkdownImageCache : public QObject
{
    Q_OBJECT
public:
    static MarkdownImageCache &instance();
    ~MarkdownImageCache() override;

    // Views draw no image taller than this (logical pixels).
    static constexpr int maxImageHeight = 600;
    // The image viewer gets no more pixels than this on either side.
    static constexpr int maxViewerSide = 8192;
    // Larger downloads are abandoned.
    static constexpr qint64 maxImageBytes = 32 * 1024 * 1024;

    static bool isFetchable(const QUrl &url);

    // The image scaled to at most maxImageHeight logical pixels high (device
    // pixel ratio set), or a null image while it is loading or when it
    // cannot be loaded. The first call for a URL starts its download.
    QImage image(const QUrl &url);
    // The image at full size up to maxViewerSide, for the image viewer,
    // decoded on a worker; throws AppError.
    QCoro::Task<QImage> fetchOriginal(QUrl url);

    // Drops every kept image and failure (tests start from nothing).
    void clear();

Q_SIGNALS:
    // The scaled image, as image() returns it from now on (unless the
    // cache had to drop it again to stay within its size).
    void imageReady(const QUrl &url, const QImage &image);

private:
    explicit MarkdownImageCache(QObject *parent);
    QNetworkAccessManager *manager();
    QCoro::Task<QByteArray> download(QUrl url);
    QCoro::Task<> fetchScaled(QUrl url);

    QNetworkAccessManager *m_manager = nullptr;
    // Cost: bytes of the scaled image. Views keep their own copies of what
    // they show, so this only has to serve views opened later.
    QCache<QUrl, QImage> m_images;
    QSet<QUrl> m_pending;
    // A failed URL is tried again only after a while, not on every relayout.
    QHash<QUrl, QElapsedTimer> m_failed;
};

#include "planning/MarkdownImageCache.h"

#include "app/base/AppError.h"
#include "app/base/Launch.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <chrono>
#include <memory>

namespace {

constexpr qint64 cacheCostLimit = 96 * 1024 * 1024;
constexpr qint64 retryAfterMs = 30'000;
constexpr std::chrono::seconds stallLimit{20};

MarkdownImageCache *sharedCache = nullptr;

void deleteSharedCache()
{
    delete std::exchange(sharedCache, nullptr);
}

// Decodes at most `limit` pixels high and wide (no limit when 0 or less): a
// JPEG decodes straight to that size, and no full-size copy of a large photo
// is kept. Images larger than QImageReader's allocation limit are refused by
// the reader. Touches nothing shared, so it runs on a worker.
QImage decodeWithin(const QByteArray &bytes, int heightLimit, int widthLimit,
                    qreal devicePixelRatio)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    const int limit = heightLimit;
    const bool tooLarge =
        size.isValid() && (size.height() > limit || (widthLimit > 0 && size.width() > widthLimit));
    if (tooLarge) {
        QSize scaled =
            size.scaled(widthLimit > 0 ? widthLimit : size.width(), limit, Qt::KeepAspectRatio);
        scaled.setWidth(qMax(1, scaled.width()));
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Formats without a known size up front are scaled after decoding.
    if (image.height() > limit || (widthLimit > 0 && image.width() > widthLimit))
        image = image.scaled(widthLimit > 0 ? widthLimit : image.width(), limit,
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// The decode on a worker of the global pool: a large image takes seconds,
// which the UI thread must not wait for.
QCoro::Task<QImage> decodeInWorker(QByteArray bytes, int heightLimit, int widthLimit,
                                   qreal devicePixelRatio)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, bytes = std::move(bytes), heightLimit, widthLimit, devicePixelRatio] {
            promise->addResult(decodeWithin(bytes, heightLimit, widthLimit, devicePixelRatio));
            promise->finish();
        });
    co_await future;
    co_return future.result();
}

} // namespace

MarkdownImageCache::MarkdownImageCache(QObject *parent) : QObject(parent)
{
    m_images.setMaxCost(cacheCostLimit);
}

MarkdownImageCache &MarkdownImageCache::instance()
{
    if (!sharedCache) {
        // Gone before the application object, like the API clients: its TLS
        // sockets must close while Qt's TLS backend is still there.
        qAddPostRoutine(deleteSharedCache);
        sharedCache = new MarkdownImageCache(QCoreApplication::instance());
    }
    return *sharedCache;
}

bool MarkdownImageCache::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

MarkdownImageCache::~MarkdownImageCache()
{
    // A reply the manager deletes never finishes, and the download waiting
    // on it would wait for ever: aborted first, each finishes now and its
    // download ends with an error.
    if (m_manager) {
        for (QNetworkReply *reply : m_manager->findChildren<QNetworkReply *>())
            reply->abort();
    }
}

QNetworkAccessManager *MarkdownImageCache::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        // https to http or to another scheme is never followed.
        m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        m_manager->setTransferTimeout(int(std::chrono::milliseconds(stallLimit).count()));
    }
    return m_manager;
}

QImage MarkdownImageCache::image(const QUrl &url)
{
    if (const QImage *image = m_images.object(url))
        return *image;
    if (!isFetchable(url) || m_pending.contains(url))
        return {};
    if (auto failed = m_failed.constFind(url); failed != m_failed.constEnd()) {
        if (failed->elapsed() < retryAfterMs)
            return {};
        m_failed.erase(failed);
    }
    m_pending.insert(url);
    launch(fetchScaled(url), this, "fetching an image");
    return {};
}

void MarkdownImageCache::clear()
{
    m_images.clear();
    m_failed.clear();
}

QCoro::Task<QByteArray> MarkdownImageCache::download(QUrl url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Parlavo");
    QPointer<QNetworkReply> reply = manager()->get(request);
    bool tooLarge = false;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [&tooLarge, reply](qint64 received, qint64 total) {
                if (received > maxImageBytes || total > maxImageBytes) {
                    tooLarge = true;
                    reply->abort();
                }
            });
    co_await reply.data();
    if (!reply)
        throw AppError(QStringLiteral("The image request was cancelled"));
    reply->deleteLater();
    if (tooLarge)
        throw AppError(QStringLiteral("The image is larger than 32 MB"));
    if (reply->error() != QNetworkReply::NoError)
        throw AppError(reply->errorString());
    co_return reply->readAll();
}

QCoro::Task<> MarkdownImageCache::fetchScaled(QUrl url)
{
    QImage image;
    QPointer<MarkdownImageCache> self(this);
    try {
        const QByteArray bytes = co_await download(url);
        const qreal ratio = qGuiApp->devicePixelRatio();
        image = co_await decodeInWorker(bytes, qRound(maxImageHeight * ratio), 0, ratio);
    } catch (const std::exception &) {
        // A view shows nothing for an image that cannot be loaded.
    }
    // The decode may end after the process has let the cache go.
    if (!self)
        co_return;
    m_pending.remove(url);
    if (image.isNull()) {
        QElapsedTimer since;
        since.start();
        m_failed.insert(url, since);
        co_return;
    }
    m_images.insert(url, new QImage(image), qMax<qint64>(1, image.sizeInBytes()));
    Q_EMIT imageReady(url, image);
}

QCoro::Task<QImage> MarkdownImageCache::fetchOriginal(QUrl url)
{
    if (!isFetchable(url))
        throw AppError(QStringLiteral("Only http and https images can be shown"));
    const QByteArray bytes = co_await download(url);
    QImage image = co_await decodeInWorker(bytes, maxViewerSide, maxViewerSide, 1.0);
    if (image.isNull())
        throw AppError(QStringLiteral("The image could not be decoded"));
    co_return image;
}

#include "api/ApiClient.h"

#include "api/ApiError.h"
#include "api/UploadMonitor.h"
#include "app/base/SettingsStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <utility>

namespace {

constexpr std::chrono::seconds apiConnectLimit{10};
constexpr std::chrono::seconds uploadConnectLimit{60};
const QString apiPathPrefix = QStringLiteral("/parlavo/http/");

// Form-style query: every character outside the unreserved set is
// percent-encoded, pairs joined with "=" and "&" in the given order.
QString encodeQuery(const QueryItems &items)
{
    QByteArray query;
    for (const auto &[key, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(query);
}

// Transport error texts may quote the request URL; the query (with the token)
// never goes into a message.
QString transportErrorText(QNetworkReply *reply)
{
    QString text = reply->errorString();
    const QUrl url = reply->request().url();
    text.replace(url.toString(), url.toString(QUrl::RemoveQuery));
    text.replace(url.toString(QUrl::FullyEncoded), url.toString(QUrl::RemoveQuery));
    return text;
}

// Errors of the connection itself, as opposed to the HTTP status classes
// (content, protocol, server) Qt maps a non-200 status to.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

} // namespace

QString decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppError(QStringLiteral("FormatException: the reply is not valid UTF-8"));
    return text;
}

// Replies and stored settings share one bounded parser: nesting and
// numbers are limited, so no text can exhaust the stack or overflow a read.
Json parseJson(const QString &text)
{
    return parseServerJson(text);
}

namespace {
std::optional<ApiClient::Limits> limitsForTesting;
} // namespace

ApiClient::Limits ApiClient::limits() const
{
    return limitsForTesting.value_or(Limits{getLimit, m_connectLimit});
}

void ApiClient::setLimitsForTesting(Limits limits)
{
    limitsForTesting = limits;
}

void ApiClient::resetLimitsForTesting()
{
    limitsForTesting.reset();
}

ApiClient::ApiClient(std::chrono::milliseconds connectLimit, QObject *parent)
    : QObject(parent), m_connectLimit(connectLimit)
{
}

ApiClient::~ApiClient()
{
    // The manager deletes its replies without finishing them, and a waiter
    // of a deleted reply is never resumed: its coroutine frames (and those of
    // everything awaiting it) would stay allocated. Aborting finishes each
    // reply, so every waiter ends with a failure.
    if (!m_manager)
        return;
    const auto replies = m_manager->findChildren<QNetworkReply *>();
    QList<QPointer<QNetworkReply>> running(replies.begin(), replies.end());
    for (const auto &reply : running) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

namespace {

ApiClient *sharedApiClient = nullptr;
ApiClient *sharedUploadClient = nullptr;

// Runs while the application object is still there: a network manager closing
// TLS sockets after that warns from inside Qt's TLS backend.
void deleteSharedClients()
{
    delete std::exchange(sharedApiClient, nullptr);
    delete std::exchange(sharedUploadClient, nullptr);
}

} // namespace

ApiClient &ApiClient::shared(ApiClient *&slot, std::chrono::milliseconds connectLimit)
{
    if (!slot) {
        if (!sharedApiClient && !sharedUploadClient)
            qAddPostRoutine(deleteSharedClients);
        slot = new ApiClient(connectLimit, QCoreApplication::instance());
    }
    return *slot;
}

ApiClient &ApiClient::api()
{
    return shared(sharedApiClient, apiConnectLimit);
}

ApiClient &ApiClient::upload()
{
    return shared(sharedUploadClient, uploadConnectLimit);
}

QNetworkAccessManager *ApiClient::manager()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        // A redirect is answered like any other non-200 status.
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return m_manager;
}

QCoro::Task<QUrl> ApiClient::buildUrl(const ApiRequest &request)
{
    auto &store = SettingsStore::instance();
    // No co_await inside a conditional expression: g++ 12 destroys the
    // copied branch's temporary twice there.
    ServerAddress server;
    if (request.server)
        server = *request.server;
    else
        server = ServerAddress::parse(co_await store.readString(SettingsStore::apiServerKey));
    QueryItems query;
    if (request.sendsToken) {
        const QString token = co_await store.readString(SettingsStore::tokenKey);
        query.append({QStringLiteral("Token"), token});
    }
    query.append(request.query);

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(server.host);
    url.setPort(server.port);
    url.setPath(apiPathPrefix + request.operation);
    url.setQuery(encodeQuery(query), QUrl::StrictMode);
    co_return url;
}

QCoro::Task<QByteArray> ApiClient::exchange(QNetworkRequest request, QByteArray method,
                                            QByteArray body, RequestOwner owner,
                                            UploadMonitor *monitor)
{
    if (owner.isGone())
        throw AppError(QStringLiteral("The request was cancelled"));
    const bool isGet = method == "GET";
    // A GET goes out as a plain get(): a custom request with an (empty) body
    // announces "Content-Length: 0" and is treated as an upload, whose
    // requestSent never comes, so the connection timer would run on.
    QPointer<QNetworkReply> reply =
        isGet ? manager()->get(request) : manager()->sendCustomRequest(request, method, body);

    // Connection set-up (TCP and TLS) must end within the client's limit; the
    // timer stops once the request has been written. A GET must also be
    // complete, body included, within 10 s.
    enum class Limit
    {
        None,
        Connect,
        Overall
    } exceeded = Limit::None;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    connect(&connectTimer, &QTimer::timeout, reply, [&] {
        exceeded = Limit::Connect;
        reply->abort();
    });
    // Whichever comes first shows that a connection is there: the request
    // written, or (on a reused connection) the reply already arriving.
    connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    const Limits limit = limits();
    connectTimer.start(limit.connect);
    QTimer overallTimer;
    overallTimer.setSingleShot(true);
    if (isGet) {
        connect(&overallTimer, &QTimer::timeout, reply, [&] {
            if (exceeded == Limit::None)
                exceeded = Limit::Overall;
            reply->abort();
        });
        overallTimer.start(limit.get);
    }

    // A monitor that goes away (its screen closed) cancels the upload too,
    // but later: aborting at once would resume the caller inside the
    // destructor of its screen, which still looks alive from there.
    QPointer<UploadMonitor> watcher(monitor);
    if (monitor) {
        connect(reply, &QNetworkReply::uploadProgress, monitor, &UploadMonitor::progressed);
        connect(monitor, &UploadMonitor::cancelRequested, reply, &QNetworkReply::abort);
        connect(monitor, &QObject::destroyed, reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    // The owner going away aborts the request later for the same reason.
    if (owner.object())
        connect(owner.object(), &QObject::destroyed, reply, &QNetworkReply::abort,
                Qt::QueuedConnection);

    co_await reply.data();
    connectTimer.stop();
    overallTimer.stop();
    if (!reply)
        throw AppError(QStringLiteral("The request was cancelled"));
    reply->deleteLater();
    if (owner.isGone())
        throw AppError(QStringLiteral("The request was cancelled"));
    if (monitor && (!watcher || watcher->isCancelled()))
        throw UploadCancelled();

    if (exceeded == Limit::Overall)
        throw AppError(QStringLiteral("TimeoutException: no complete reply within 10 seconds"));
    if (exceeded == Limit::Connect) {
        throw AppError(
            u"TimeoutException: could not connect to the server within " %
            QString::number(
                std::chrono::duration_cast<std::chrono::seconds>(m_connectLimit).count()) %
            u" seconds");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw AppError(transportErrorText(reply));
    const QByteArray bytes = reply->readAll();
    // Qt reports the status of a reply whose body then broke off, and hands
    // over the part that came: that part is not the server's answer.
    if (isTransportError(reply->error())) {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        QString cut = QStringLiteral("The reply was cut off: the connection ended after ") %
                      QString::number(bytes.size());
        if (announced.isValid())
            cut += u" of " % QString::number(announced.toLongLong());
        throw AppError(cut % u" bytes (" % transportErrorText(reply) % u')');
    }
    if (status.toInt() != 200)
        throw ApiError(status.toInt(), decodeUtf8(bytes));
    co_return bytes;
}

namespace {

QNetworkRequest makeRequest(const QUrl &url, const QByteArray &userAgent)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

} // namespace

QCoro::Task<Json> ApiClient::getJson(ApiRequest request)
{
    co_return parseJson(co_await getText(std::move(request)));
}

QCoro::Task<QString> ApiClient::getText(ApiRequest request)
{
    const QUrl url = co_await buildUrl(request);
    const QByteArray bytes =
        co_await exchange(makeRequest(url, request.userAgent), "GET", {}, request.owner);
    co_return decodeUtf8(bytes);
}

QCoro::Task<QString> ApiClient::postJson(ApiRequest request, Json body)
{
    const QUrl url = co_await buildUrl(request);
    QNetworkRequest networkRequest = makeRequest(url, request.userAgent);
    networkRequest.setRawHeader("Content-Type", "application/json");
    const QByteArray bytes = co_await exchange(
        networkRequest, "POST", QByteArray::fromStdString(body.dump()), request.owner);
    co_return decodeUtf8(bytes);
}

QCoro::Task<QString> ApiClient::putBytes(ServerAddress fileServer, QueryItems query,
                                         QByteArray bytes, UploadMonitor *monitor)
{
    QPointer<UploadMonitor> watcher(monitor);
    QueryItems items;
    const QString token = co_await SettingsStore::instance().readString(SettingsStore::tokenKey);
    items.append({QStringLiteral("Token"), token});
    items.append(query);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(fileServer.host);
    url.setPort(fileServer.port);
    url.setQuery(encodeQuery(items), QUrl::StrictMode);
    if (monitor && (!watcher || watcher->isCancelled()))
        throw UploadCancelled();
    const QByteArray reply = co_await exchange(makeRequest(url, QByteArrayLiteral("Parlavo")),
                                               "PUT", bytes, {}, watcher.data());
    co_return decodeUtf8(reply);
}

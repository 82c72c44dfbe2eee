#pragma once

#include "api/RequestOwner.h"
#include "api/ServerAddress.h"
#include "app/base/Json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class UploadMonitor;

using QueryItems = QList<QPair<QString, QString>>;

// One API exchange: which operation, its query keys in order (after Token),
// and where it goes.
struct ApiRequest
{
    QString operation;
    QueryItems query;
    // Every operation but SigninSendCode and Signin sends the stored token first.
    bool sendsToken = true;
    // Empty: the stored `apiserver`, read afresh. Otherwise this server
    // (the sign-in page's typed server, or the room's SFU host).
    std::optional<ServerAddress> server;
    QByteArray userAgent = QByteArrayLiteral("Parlavo");
    RequestOwner owner;
};

// The one way the client talks HTTP. GETs must finish within 10 s, body
// included; connection set-up is limited per client. Only status 200 is a
// success; anything else throws ApiError with the body text. Network,
// time-out, address and decoding failures throw AppError, and so does a
// request whose owner went away or that was still running when the client
// was destroyed (at exit): every waiter ends.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    // For all API and in-room requests (10 s connection set-up).
    static ApiClient &api();
    // For uploads to the file server (60 s connection set-up).
    static ApiClient &upload();

    QCoro::Task<Json> getJson(ApiRequest request);
    QCoro::Task<QString> getText(ApiRequest request);
    QCoro::Task<QString> postJson(ApiRequest request, Json body);
    // The monitor (optional) hears the upload's progress and can cancel it.
    QCoro::Task<QString> putBytes(ServerAddress fileServer, QueryItems query, QByteArray bytes,
                                  UploadMonitor *monitor = nullptr);

    static constexpr std::chrono::seconds getLimit{10};

    // The limits requests started from now on use: getLimit and the
    // client's connection set-up limit, unless a test set shorter ones (for
    // both clients) so that it does not wait out the product's.
    struct Limits
    {
        std::chrono::milliseconds get;
        std::chrono::milliseconds connect;
    };
    Limits limits() const;
    static void setLimitsForTesting(Limits limits);
    static void resetLimitsForTesting();

    ~ApiClient() override;

private:
    ApiClient(std::chrono::milliseconds connectLimit, QObject *parent);
    static ApiClient &shared(ApiClient *&slot, std::chrono::milliseconds connectLimit);
    QCoro::Task<QUrl> buildUrl(const ApiRequest &request);
    QCoro::Task<QByteArray> exchange(QNetworkRequest request, QByteArray method, QByteArray body,
                                     RequestOwner owner, UploadMonitor *monitor = nullptr);
    QNetworkAccessManager *manager();

    std::chrono::milliseconds m_connectLimit;
    QNetworkAccessManager *m_manager = nullptr;
};

// Strict UTF-8 decoding: malformed input throws AppError.
QString decodeUtf8(const QByteArray &bytes);
// Parses a JSON object or array, keeping member order; throws AppError.
Json parseJson(const QString &text);

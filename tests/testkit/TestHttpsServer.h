#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

// One request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QString path;
    QList<QPair<QString, QString>> query; // decoded, in the order sent
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    QUrl url;
    QByteArray target; // the request target exactly as sent, e.g. "/p?Token=a%20b"

    QString queryValue(const QString &key) const;
    QStringList queryKeys() const;
};

// How the server answers one request.
struct ScriptedReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain; charset=utf-8";
    std::chrono::milliseconds delay{0};   // wait before the status line
    std::chrono::milliseconds trickle{0}; // pause between body bytes
    bool stall = false;                   // never answer
    // Announce the whole body's length but close the connection after this
    // many bytes of it (a reply cut off mid-body); negative: send it all.
    qsizetype cutAfter = -1;
    bool close = false; // close the connection without answering

    static ScriptedReply text(const QByteArray &body, int status = 200);
    static ScriptedReply json(const QByteArray &body, int status = 200);
};

// An HTTP/1.1 server over TLS on 127.0.0.1 with the test CA's certificate.
// Tests script the reply per path (or with a handler) and read what the client sent.
class TestHttpsServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpsServer(QObject *parent = nullptr);
    ~TestHttpsServer() override;

    // 0: any free port. Another loopback address (127.0.0.2) gives a server
    // whose certificate does not match the host the client asked for.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    QString address() const; // "127.0.0.1:PORT"

    // Reply for an exact path, e.g. "/parlavo/http/GetUser". Scripted replies
    // queue: each request takes the next one, the last one repeats. The
    // latest of reply(), replyQueue() and handle() for a path is the one used.
    void reply(const QString &path, ScriptedReply reply);
    void replyQueue(const QString &path, QList<ScriptedReply> replies);
    void handle(const QString &path, std::function<ScriptedReply(const RecordedRequest &)> handler);
    // Reply for paths nothing else matches (default: 404 "not found").
    void fallback(ScriptedReply reply);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QString &path) const;
    RecordedRequest lastRequest() const;
    void clearRequests();

    // Stops accepting and drops every connection.
    void stop();

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/*
 * Serves scripted HTTP/1.1 replies over TLS from the test's own event loop and records the
 * requests it receives. Bytes flow from accept() and readFrom() into a buffer per connection;
 * takeRequest() cuts one request out, replyFor() chooses the reply, and answer() sends it whole,
 * slowly, cut short or not at all. finishAnswer() then releases the connection for the next
 * request. The connections table is the shared record of live sockets, so code that runs after a
 * signal or a timer has to check that its socket still exists. Scripts should be in place before
 * the request that needs them arrives.
 */
#include "TestHttpsServer.h"

#include "TestCertificateAuthority.h"

#include <QHash>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

using namespace std::chrono_literals;

// Returns the first match. A missing key and a key without a value both give an empty string.
QString RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &[name, value] : query) {
        if (name == key)
            return value;
    }
    return {};
}

// Keeps the order of the query and any repeated keys.
QStringList RecordedRequest::queryKeys() const
{
    QStringList keys;
    for (const auto &pair : query)
        keys << pair.first;
    return keys;
}

ScriptedReply ScriptedReply::text(const QByteArray &body, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::json(const QByteArray &body, int status)
{
    ScriptedReply reply = text(body, status);
    reply.contentType = "application/json";
    return reply;
}

namespace {

// Form-style decoding: '+' is a blank, then percent-escapes, then UTF-8.
QString decodeQueryPart(QByteArray part)
{
    // Blanks must be replaced before the escapes are decoded: "a+b%2B" gives "a b+", while the
    // other order would turn the escaped plus into a blank too.
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// "a=1&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): just the first equals sign of an item
// separates.
QList<QPair<QString, QString>> decodeQuery(const QByteArray &query)
{
    QList<QPair<QString, QString>> pairs;
    if (query.isEmpty())
        return pairs;
    for (const QByteArray &item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        if (equals < 0)
            pairs.append({decodeQueryPart(item), QString()});
        else
            pairs.append(
                {decodeQueryPart(item.left(equals)), decodeQueryPart(item.mid(equals + 1))});
    }
    return pairs;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

struct TestHttpsServer::Private
{
    // Input state of one socket. While either flag is set, new bytes are collected but not parsed,
    // which keeps the replies in request order.
    struct Connection
    {
        QByteArray buffer;
        bool busy = false; // answering a request; later ones wait in the buffer
        bool stalled = false;
    };

    TestHttpsServer *q = nullptr;
    QSslServer server;
    QHash<QSslSocket *, Connection> connections;
    // Replies by decoded path, without the query. The last one in a list is not used up.
    QHash<QString, QList<ScriptedReply>> scripted;
    // A handler takes precedence over scripted replies for the same path.
    QHash<QString, std::function<ScriptedReply(const RecordedRequest &)>> handlers;
    ScriptedReply fallbackReply = ScriptedReply::text("not found", 404);
    QList<RecordedRequest> requests;

    void accept();
    void readFrom(QSslSocket *socket);
    // Parses one complete request from the buffer; false while it is incomplete.
    bool takeRequest(QByteArray &buffer, RecordedRequest &request);
    ScriptedReply replyFor(const RecordedRequest &request);
    void answer(QSslSocket *socket, const ScriptedReply &reply, bool keepAlive);
    void writeBody(QPointer<QSslSocket> socket, QByteArray rest, std::chrono::milliseconds pause,
                   bool keepAlive);
    void finishAnswer(QSslSocket *socket, bool keepAlive);
};

void TestHttpsServer::Private::accept()
{
    while (server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        if (!socket)
            continue;
        // The entry must exist before readFrom() runs, which ignores sockets it does not find in
        // the table.
        connections.insert(socket, Connection{});
        QObject::connect(socket, &QSslSocket::readyRead, q, [this, socket] { readFrom(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, q, [this, socket] {
            connections.remove(socket);
            socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected, and no further signal would
        // announce it.
        readFrom(socket);
    }
}

// Handles at most one request per call; anything after it stays in the buffer until finishAnswer()
// asks for another round.
void TestHttpsServer::Private::readFrom(QSslSocket *socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->buffer += socket->readAll();
    if (it->busy || it->stalled)
        return;

    RecordedRequest request;
    if (!takeRequest(it->buffer, request))
        return;
    // Recorded before the reply is chosen, so stalled and dropped requests are listed too, and a
    // handler already finds its own request in the list.
    requests.append(request);
    Q_EMIT q->requestReceived(request);

    // Connections persist by default in HTTP/1.1, so a missing header counts as keep-alive.
    const bool keepAlive = request.headers.value("connection").toLower() != "close";
    const ScriptedReply reply = replyFor(request);
    it = connections.find(socket); // the signal's receivers may have stopped the server
    if (it == connections.end())
        return;
    // The socket stays open without an answer, and later requests on it are not handled either.
    if (reply.stall) {
        it->stalled = true;
        return;
    }
    it->busy = true;
    if (reply.delay > 0ms) {
        QPointer<QSslSocket> guard(socket);
        // With the socket as context, the timer is dropped if the socket is destroyed first.
        QTimer::singleShot(reply.delay, socket, [this, guard, reply, keepAlive] {
            if (guard)
                answer(guard, reply, keepAlive);
        });
    } else {
        answer(socket, reply, keepAlive);
    }
}

// The buffer stays untouched while the request is incomplete, so the same bytes are parsed again
// when more arrive.
bool TestHttpsServer::Private::takeRequest(QByteArray &buffer, RecordedRequest &request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');

    QMap<QByteArray, QByteArray> headers;
    // Index 0 is the request line. Names are lowered for lookup, and a repeated header keeps its
    // last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headerEnd + 4;
    // With the header end at 40 and a length of 5, the body starts at 44 and 49 bytes are needed.
    if (buffer.size() < bodyStart + length)
        return false;

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // value() gives an empty array for a missing field, where indexing would be out of range.
    const QByteArray target = requestLine.value(1);
    const qsizetype questionMark = target.indexOf('?');
    const QByteArray rawPath = questionMark < 0 ? target : target.left(questionMark);
    const QByteArray rawQuery = questionMark < 0 ? QByteArray() : target.mid(questionMark + 1);

    request.method = requestLine.value(0);
    // Unlike in the query, a '+' in the path stays a plus.
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    request.query = decodeQuery(rawQuery);
    request.headers = headers;
    request.body = buffer.mid(bodyStart, length);
    request.target = target;
    // Built from the raw target, so the client's own escaping is preserved.
    request.url = QUrl::fromEncoded("https://" + server.serverAddress().toString().toLatin1() +
                                    ':' + QByteArray::number(server.serverPort()) + target);
    // Removes just this request; the start of a following one stays in the buffer.
    buffer.remove(0, bodyStart + length);
    return true;
}

ScriptedReply TestHttpsServer::Private::replyFor(const RecordedRequest &request)
{
    if (auto handler = handlers.constFind(request.path); handler != handlers.constEnd())
        return (*handler)(request);
    // A queue of 500 and 200 answers the first request with 500 and all later ones with 200. An
    // empty queue falls through to the fallback.
    if (auto queue = scripted.find(request.path); queue != scripted.end() && !queue->isEmpty())
        return queue->size() > 1 ? queue->takeFirst() : queue->first();
    return fallbackReply;
}

// The special cases are tested in order: close wins over cutAfter, and cutAfter over trickle.
void TestHttpsServer::Private::answer(QSslSocket *socket, const ScriptedReply &reply,
                                      bool keepAlive)
{
    if (reply.close) {
        connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    // States the full body size even when less will be sent. A body of 100 bytes with cutAfter 10
    // lets the client see 10 of 100 and then the end of the connection.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

    if (reply.cutAfter >= 0) {
        socket->write(head + reply.body.left(reply.cutAfter));
        socket->flush();
        // Pending bytes are still written before the connection closes. The connection stays busy,
        // so no further request is answered on it.
        socket->disconnectFromHost();
        return;
    }
    // An empty body has nothing to send slowly and takes the ordinary path below.
    if (reply.trickle > 0ms && !reply.body.isEmpty()) {
        socket->write(head);
        writeBody(socket, reply.body, reply.trickle, keepAlive);
        return;
    }
    socket->write(head + reply.body);
    finishAnswer(socket, keepAlive);
}

// Sends one byte per timer and passes the rest on to the next call. The pause also precedes the
// first byte, so 5 bytes at 20 ms take about 100 ms.
void TestHttpsServer::Private::writeBody(QPointer<QSslSocket> socket, QByteArray rest,
                                         std::chrono::milliseconds pause, bool keepAlive)
{
    QTimer::singleShot(pause, socket, [this, socket, rest, pause, keepAlive] {
        if (!socket)
            return;
        socket->write(rest.left(1));
        socket->flush();
        if (rest.size() > 1)
            writeBody(socket, rest.mid(1), pause, keepAlive);
        else
            finishAnswer(socket, keepAlive);
    });
}

// Ends an answer that was sent in full: either closes the connection or clears the busy flag so
// that the next request can be read.
void TestHttpsServer::Private::finishAnswer(QSslSocket *socket, bool keepAlive)
{
    if (!keepAlive) {
        socket->disconnectFromHost();
        return;
    }
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->busy = false;
    // A request that arrived while this one was being answered.
    if (!it->buffer.isEmpty()) {
        QPointer<QSslSocket> guard(socket);
        // The waiting bytes have already left the socket, so readyRead may not fire for them
        // again. Going through the event loop avoids nested calls when many requests are queued.
        QTimer::singleShot(0, socket, [this, guard] {
            if (guard)
                readFrom(guard);
        });
    }
}

TestHttpsServer::TestHttpsServer(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    const auto &authority = TestCertificateAuthority::instance();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(authority.serverCertificate());
    configuration.setPrivateKey(authority.serverKey());
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    d->server.setSslConfiguration(configuration);
    // newConnection fires before the handshake; this one after it.
    connect(&d->server, &QSslServer::pendingConnectionAvailable, this, [this] { d->accept(); });
}

TestHttpsServer::~TestHttpsServer()
{
    // Sockets are cut off while the private state their handlers use still exists.
    stop();
}

// Port 0 lets the system choose; port() then tells which one it was.
bool TestHttpsServer::listen(quint16 port, const QHostAddress &address)
{
    return d->server.listen(address, port);
}

quint16 TestHttpsServer::port() const
{
    return d->server.serverPort();
}

QString TestHttpsServer::address() const
{
    return d->server.serverAddress().toString() + u':' + QString::number(port());
}

void TestHttpsServer::reply(const QString &path, ScriptedReply reply)
{
    // A handler left in place would hide the new reply.
    d->handlers.remove(path);
    d->scripted[path] = {reply};
}

// The replies are used in order and the last one repeats.
void TestHttpsServer::replyQueue(const QString &path, QList<ScriptedReply> replies)
{
    d->handlers.remove(path);
    d->scripted[path] = replies;
}

void TestHttpsServer::handle(const QString &path,
                             std::function<ScriptedReply(const RecordedRequest &)> handler)
{
    // Scripted replies for the path are kept but hidden, until reply() or replyQueue() replaces
    // them and removes the handler.
    d->handlers[path] = std::move(handler);
}

void TestHttpsServer::fallback(ScriptedReply reply)
{
    d->fallbackReply = reply;
}

QList<RecordedRequest> TestHttpsServer::requests() const
{
    return d->requests;
}

// Compares the decoded path, so the same path with different queries matches.
QList<RecordedRequest> TestHttpsServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const auto &request : d->requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

RecordedRequest TestHttpsServer::lastRequest() const
{
    // An empty record stands for no request so far.
    return d->requests.isEmpty() ? RecordedRequest{} : d->requests.last();
}

void TestHttpsServer::clearRequests()
{
    d->requests.clear();
}

// Closes the listener and drops the open connections. Recorded requests, scripts and handlers are
// kept.
void TestHttpsServer::stop()
{
    d->server.close();
    // Works on a copy of the keys with the table already cleared, so a readFrom() that is still on
    // the stack finds no entry and returns.
    const auto sockets = d->connections.keys();
    d->connections.clear();
    for (QSslSocket *socket : sockets) {
        // Must come before abort(), which would otherwise run the disconnected handler.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

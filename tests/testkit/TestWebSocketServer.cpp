/*
 * Accepts WebSocket clients over TLS, records their URLs and text frames, and sends to or closes
 * the newest one. The records are filled from signals, so they only grow while the event loop
 * runs. They are kept after stop().
 */
#include "TestWebSocketServer.h"

#include "TestCertificateAuthority.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>

struct TestWebSocketServer::Private
{
    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::SecureMode};
    // Sockets delete themselves once disconnected. Their entry stays here and turns null, so after
    // the newest client has left, lastConnection() is null even if an older one is still open, and
    // the send methods do nothing.
    QList<QPointer<QWebSocket>> connections;
    QList<QUrl> urls;
    QList<QString> texts;
};

TestWebSocketServer::TestWebSocketServer(QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    const auto &authority = TestCertificateAuthority::instance();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(authority.serverCertificate());
    configuration.setPrivateKey(authority.serverKey());
    // The server does not ask clients for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    d->server.setSslConfiguration(configuration);

    connect(&d->server, &QWebSocketServer::newConnection, this, [this] {
        // Takes every waiting connection, as more than one may be pending when the signal is
        // handled.
        while (QWebSocket *socket = d->server.nextPendingConnection()) {
            socket->setParent(this);
            d->connections.append(socket);
            d->urls.append(socket->requestUrl());
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                d->texts.append(text);
                Q_EMIT textReceived(text);
            });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            Q_EMIT clientConnected(socket);
        }
    });
}

TestWebSocketServer::~TestWebSocketServer()
{
    stop();
}

bool TestWebSocketServer::listen(quint16 port)
{
    return d->server.listen(QHostAddress::LocalHost, port);
}

quint16 TestWebSocketServer::port() const
{
    return d->server.serverPort();
}

QList<QUrl> TestWebSocketServer::connectionUrls() const
{
    return d->urls;
}

QWebSocket *TestWebSocketServer::lastConnection() const
{
    return d->connections.isEmpty() ? nullptr : d->connections.last().data();
}

QList<QString> TestWebSocketServer::receivedTexts() const
{
    return d->texts;
}

void TestWebSocketServer::sendText(const QString &text)
{
    if (QWebSocket *socket = lastConnection())
        socket->sendTextMessage(text);
}

void TestWebSocketServer::sendBinary(const QByteArray &bytes)
{
    if (QWebSocket *socket = lastConnection())
        socket->sendBinaryMessage(bytes);
}

void TestWebSocketServer::closeLast(quint16 code, const QString &reason)
{
    if (QWebSocket *socket = lastConnection())
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void TestWebSocketServer::stop()
{
    d->server.close();
    for (const QPointer<QWebSocket> &socket : std::as_const(d->connections)) {
        if (socket) {
            // Cuts the text handler off before the abort. The destructor comes through here too,
            // and that handler uses d, which is gone by the time QObject deletes its child
            // sockets.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
}

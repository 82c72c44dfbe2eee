#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QWebSocket;

// A wss:// server on 127.0.0.1 with the test CA's certificate, for scripting
// the signalling side of a room. It accepts any path and records the URL of
// every connection.
class TestWebSocketServer : public QObject
{
    Q_OBJECT
public:
    explicit TestWebSocketServer(QObject *parent = nullptr);
    ~TestWebSocketServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;

    QList<QUrl> connectionUrls() const;
    QWebSocket *lastConnection() const;   // null before the first connection
    QList<QString> receivedTexts() const; // every text frame, in order, all connections

    void sendText(const QString &text);       // to the last connection
    void sendBinary(const QByteArray &bytes); // to the last connection
    // Qt 6.4 passes the code as QWebSocketProtocol::CloseCode, whose values
    // end at 1015: codes above 1023 (the 4000s) are undefined behaviour there.
    void closeLast(quint16 code = 1000, const QString &reason = {});
    void stop();

Q_SIGNALS:
    void clientConnected(QWebSocket *socket);
    void textReceived(const QString &text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

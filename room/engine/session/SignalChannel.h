#pragma once

#include "api/ServerAddress.h"
#include "app/base/Json.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <optional>

class QWebSocket;

// The one WebSocket between a room and its SFU. Frames that arrive before the
// reader is attached are held and handed over in order when it is.
class SignalChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds connectLimit{10};
    static constexpr std::chrono::seconds pingInterval{10};

    // The limits channels made from now on use: connectLimit and
    // pingInterval, unless a test set shorter ones so that it does not wait
    // out the product's. resetLimitsForTesting brings the product's back.
    struct Limits
    {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds ping;
    };
    static Limits limits();
    static void setLimitsForTesting(Limits limits);
    static void resetLimitsForTesting();

    explicit SignalChannel(QObject *parent = nullptr);
    ~SignalChannel() override;

    // wss://HOST:PORT/parlavo/ws/sfu?Token=..&MeetingID=..&UserMeetingCode=..&UUID=..
    // A meeting with a positive ID is named by its ID, a personal room by its code.
    static QUrl signalUrl(const ServerAddress &sfu, const QString &token, const Json &meeting,
                          const QString &selfMemberId);

    // Opens the socket; throws AppError when it fails or takes longer than
    // connectLimit. Starts the keep-alive.
    QCoro::Task<> open(QUrl url);
    // From now on (and at once for the frames held so far) received frames
    // are emitted as textReceived / binaryReceived.
    void attachReader();

    // Writes one envelope {"Kind", "Payload": payload as JSON text} and returns
    // at once. Throws AppError when the channel is not open.
    void sendSignal(const QString &kind, const Json &payload);
    // An envelope with Kind only.
    void sendKind(const QString &kind);
    // The reading side of a received envelope: "Payload" as the text it
    // carries, or that text parsed as JSON. Throw AppError when it is not a
    // text (or not JSON).
    static QString payloadText(const Json &message);
    static Json payloadObject(const Json &message);

    // Closes the socket (no code, no reason) and waits until it is closed.
    QCoro::Task<> close();

    bool exists() const { return m_socket != nullptr; }
    // The peer's close reason; absent when it gave none.
    std::optional<QString> closeReason() const;
    // The reason as the room reports it: the close reason, or "closed".
    QString reasonText() const;

Q_SIGNALS:
    void textReceived(const QString &text);
    void binaryReceived(const QByteArray &bytes);
    // The socket reported an error (first failure only).
    void failed(const QString &errorText);
    // The stream ended (first failure only).
    void ended();
    // Internal: the opening handshake succeeded or failed.
    void openSettled();

private:
    // What the socket reported, in arrival order; held until the reader is attached.
    struct Event
    {
        enum Kind
        {
            Text,
            Binary,
            Error,
            End
        } kind;
        QString text;
        QByteArray bytes;
    };

    void settleOpen(const QString &error);
    void deliver(Event event);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void sendPing();
    void writeEnvelope(const Json &envelope);

    QWebSocket *m_socket = nullptr;
    const Limits m_limits;
    QTimer m_pingTimer;
    bool m_pongPending = false; // nothing has come from the peer since the last ping
    bool m_peerDead = false;
    bool m_closing = false;                // close() was called here
    bool m_closeFrameReceived = false;     // the peer started the closing handshake
    std::optional<QString> m_pendingError; // a socket error waiting for its decision
    bool m_readerAttached = false;
    bool m_finished = false; // the first error or end was reported
    bool m_opened = false;
    bool m_openSettled = false;
    std::optional<QString> m_openError;
    QList<Event> m_heldEvents;
};

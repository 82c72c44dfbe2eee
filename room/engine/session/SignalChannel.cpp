#include "room/engine/session/SignalChannel.h"

#include "app/base/AppError.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QWebSocket>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// How long a close may take before the socket is dropped outright.
constexpr std::chrono::seconds closeLimit{5};

std::optional<SignalChannel::Limits> limitsForTesting;

QString queryComponent(const QString &value)
{
    // Everything but the unreserved characters, so that "+", "&" and "=" in a
    // token survive every server's query parser.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

SignalChannel::Limits SignalChannel::limits()
{
    return limitsForTesting.value_or(Limits{connectLimit, pingInterval});
}

void SignalChannel::setLimitsForTesting(Limits limits)
{
    limitsForTesting = limits;
}

void SignalChannel::resetLimitsForTesting()
{
    limitsForTesting.reset();
}

SignalChannel::SignalChannel(QObject *parent) : QObject(parent), m_limits(limits())
{
    m_pingTimer.setInterval(m_limits.ping);
    connect(&m_pingTimer, &QTimer::timeout, this, &SignalChannel::sendPing);
}

SignalChannel::~SignalChannel()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QUrl SignalChannel::signalUrl(const ServerAddress &sfu, const QString &token, const Json &meeting,
                              const QString &selfMemberId)
{
    const qint64 meetingId = jsonInt(meeting, "ID");
    const QString meetingIdText = meetingId > 0 ? QString::number(meetingId) : QString();
    const QString personalCode = meetingId > 0 ? QString() : jsonString(meeting, "Code");
    QUrl url;
    url.setScheme(u"wss"_s);
    url.setHost(sfu.host);
    url.setPort(sfu.port);
    url.setPath(u"/parlavo/ws/sfu"_s);
    url.setQuery(u"Token="_s + queryComponent(token) + u"&MeetingID="_s +
                     queryComponent(meetingIdText) + u"&UserMeetingCode="_s +
                     queryComponent(personalCode) + u"&UUID="_s + queryComponent(selfMemberId),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<> SignalChannel::open(QUrl url)
{
    Q_ASSERT(!m_socket);
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QPointer<QWebSocket> socket = m_socket;

    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        deliver({Event::Text, text, {}});
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        deliver({Event::Binary, {}, bytes});
    });
    // Any frame from the peer shows it is alive, not only the pong: on a
    // link saturated by media the pong queues behind everything else, while
    // signals still come through.
    connect(m_socket, &QWebSocket::pong, this, [this] { m_pongPending = false; });
    connect(m_socket, &QWebSocket::textFrameReceived, this, [this] { m_pongPending = false; });
    connect(m_socket, &QWebSocket::binaryFrameReceived, this, [this] { m_pongPending = false; });

    // Opening: the first of connected, error, disconnected or the time limit decides.
    QObject openContext;
    connect(m_socket, &QWebSocket::connected, &openContext, [this] { settleOpen({}); });
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &openContext,
            [this](QAbstractSocket::SocketError) { settleOpen(m_socket->errorString()); });
    connect(m_socket, &QWebSocket::disconnected, &openContext, [this] {
        settleOpen(m_socket->errorString().isEmpty() ? u"connection closed"_s
                                                     : m_socket->errorString());
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &openContext,
            [this] { settleOpen(u"connecting to the signalling server timed out"_s); });
    limit.start(m_limits.connect);

    m_socket->open(url);
    if (!m_openSettled)
        co_await qCoro(this, &SignalChannel::openSettled);
    limit.stop();
    if (!socket)
        throw AppError(u"signalling channel closed"_s);
    if (m_openError) {
        m_finished = true;
        m_socket->disconnect(this);
        m_socket->abort();
        throw AppError(*m_openError);
    }

    m_opened = true;
    // QWebSocket announces the closing handshake, ours or the peer's, with
    // aboutToClose; when this side did not start it, a close frame arrived.
    // (A protocol error that Qt answers by closing counts too: the channel
    // then ends with Qt's close reason.)
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] {
        if (!m_closing)
            m_closeFrameReceived = true;
    });
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &SignalChannel::onSocketError);
    connect(m_socket, &QWebSocket::disconnected, this, &SignalChannel::onDisconnected);
    m_pingTimer.start();
}

void SignalChannel::settleOpen(const QString &error)
{
    if (m_openSettled)
        return;
    m_openSettled = true;
    if (!error.isEmpty())
        m_openError = error;
    Q_EMIT openSettled();
}

void SignalChannel::attachReader()
{
    if (m_readerAttached)
        return;
    m_readerAttached = true;
    // A handler may close the room (and this channel) while the held events
    // are handed over: stop then.
    QPointer<SignalChannel> self = this;
    while (self && !m_heldEvents.isEmpty())
        deliver(m_heldEvents.takeFirst());
}

void SignalChannel::deliver(Event event)
{
    if (!m_readerAttached) {
        m_heldEvents.append(std::move(event));
        return;
    }
    // The subscription stops at the first error or end.
    if (m_finished && (event.kind == Event::Error || event.kind == Event::End))
        return;
    switch (event.kind) {
    case Event::Text:
        Q_EMIT textReceived(event.text);
        break;
    case Event::Binary:
        Q_EMIT binaryReceived(event.bytes);
        break;
    case Event::Error:
        m_finished = true;
        Q_EMIT failed(event.text);
        break;
    case Event::End:
        m_finished = true;
        Q_EMIT ended();
        break;
    }
}

void SignalChannel::onSocketError(QAbstractSocket::SocketError)
{
    // Dropping a dead peer is an end of the stream, not a socket error.
    if (m_peerDead)
        return;
    m_pingTimer.stop();
    if (m_pendingError)
        return;
    // A server may close TCP right after its close frame. The reset can then
    // be reported while the frame is still being handled (even from inside
    // the socket's reply to it), before aboutToClose. Decide once the
    // socket's signals of this turn are through: a close frame makes it a
    // normal end.
    m_pendingError = m_socket->errorString();
    QTimer::singleShot(0, this, [this] {
        const QString text = *std::exchange(m_pendingError, std::nullopt);
        if (m_closeFrameReceived)
            deliver({Event::End, {}, {}});
        else
            deliver({Event::Error, text, {}});
    });
}

void SignalChannel::onDisconnected()
{
    m_pingTimer.stop();
    // After a socket error the error's decision comes first.
    if (m_pendingError)
        return;
    deliver({Event::End, {}, {}});
}

void SignalChannel::sendPing()
{
    if (!m_socket)
        return;
    if (m_pongPending) {
        // Neither the pong nor any other frame within a whole interval: the
        // peer is gone. Dropping the socket ends the channel like any other
        // close.
        m_pingTimer.stop();
        m_peerDead = true;
        m_socket->abort();
        onDisconnected(); // in case abort() did not report it; only the first end counts
        return;
    }
    m_pongPending = true;
    m_socket->ping();
}

void SignalChannel::sendSignal(const QString &kind, const Json &payload)
{
    Json envelope = Json::object();
    envelope["Kind"] = toStd(kind);
    envelope["Payload"] = payload.dump();
    writeEnvelope(envelope);
}

void SignalChannel::sendKind(const QString &kind)
{
    Json envelope = Json::object();
    envelope["Kind"] = toStd(kind);
    writeEnvelope(envelope);
}

void SignalChannel::writeEnvelope(const Json &envelope)
{
    if (!m_socket || !m_opened || m_socket->state() != QAbstractSocket::ConnectedState)
        throw AppError(u"signalling channel is closed"_s);
    m_socket->sendTextMessage(QString::fromStdString(envelope.dump()));
}

QCoro::Task<> SignalChannel::close()
{
    m_pingTimer.stop();
    if (!m_socket)
        co_return;
    QPointer<QWebSocket> socket = m_socket;
    m_closing = true;
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->close();
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(socket.data(), &QWebSocket::disconnected, closeLimit);
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    }
}

std::optional<QString> SignalChannel::closeReason() const
{
    if (!m_socket || m_socket->closeReason().isEmpty())
        return std::nullopt;
    return m_socket->closeReason();
}

QString SignalChannel::reasonText() const
{
    return closeReason().value_or(u"closed"_s);
}

Json SignalChannel::payloadObject(const Json &message)
{
    return parseServerJson(payloadText(message));
}

QString SignalChannel::payloadText(const Json &message)
{
    auto payload = message.find("Payload");
    if (payload == message.end() || !payload->is_string())
        throw AppError(u"Payload is not a string"_s);
    return QString::fromStdString(payload->get<std::string>());
}

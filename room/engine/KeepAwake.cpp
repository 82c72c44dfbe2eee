/*
 * Asks the desktop over D-Bus not to start its screen saver, and withdraws that request later. The
 * cookie from the service's reply links the two calls: turnOn() stores it, turnOff() hands it
 * back, and its presence alone marks the state as on.
 */
#include "room/engine/KeepAwake.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.ScreenSaver"_s;
const QString path = u"/org/freedesktop/ScreenSaver"_s;
const QString interface = u"org.freedesktop.ScreenSaver"_s;
// A service that accepts the call but never answers must not hold up the room.
constexpr int callTimeoutMs = 3000;
} // namespace

KeepAwake::KeepAwake(QObject *parent) : QObject(parent) {}

QCoro::Task<bool> KeepAwake::turnOn()
{
    // Already held: a second request would replace the cookie needed to release the first.
    if (m_cookie)
        co_return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Inhibit"_s);
    call << u"Parlavo"_s << u"In a meeting"_s;
    const QDBusMessage reply = co_await bus.asyncCall(call, callTimeoutMs);
    // Errors, including a timeout, arrive as a message of another type.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    bool numeric = false;
    const uint cookie = reply.arguments().constFirst().toUInt(&numeric);
    if (!numeric)
        co_return false;
    m_cookie = cookie;
    co_return true;
}

QCoro::Task<> KeepAwake::turnOff()
{
    if (!m_cookie)
        co_return;
    const uint cookie = *m_cookie;
    // Cleared before the wait, so a second turnOff() meanwhile finds nothing to release.
    m_cookie.reset();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"UnInhibit"_s);
    call << cookie;
    co_await bus.asyncCall(call, callTimeoutMs);
}

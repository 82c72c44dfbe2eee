/*
 * Takes and releases a screen saver inhibition over the session bus, in coroutines that wait for
 * the D-Bus answer. The cookie from the Inhibit reply is the only state: turnOn() stores it,
 * isOn() tests for it, and turnOff() hands it back with UnInhibit. A missing bus or an unowned
 * service name gives false, while other error replies become an AppError.
 */
#include "room/engine/session/KeepAwake.h"

#include "app/base/AppError.h"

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
    // A cookie already held is kept, so turning on again sends no second Inhibit.
    if (m_cookie)
        co_return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Inhibit"_s);
    call << u"Parlavo"_s << u"In a meeting"_s;
    const QDBusMessage reply = co_await bus.asyncCall(call, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Nobody provides the service on this desktop: there is nothing to
        // turn on. Anything else is the facility failing.
        const QString name = reply.errorName();
        if (name == u"org.freedesktop.DBus.Error.ServiceUnknown"_s ||
            name == u"org.freedesktop.DBus.Error.NameHasNoOwner"_s)
            co_return false;
        throw AppError(u"cannot keep the display awake: "_s + name + u' ' + reply.errorMessage());
    }
    // The flag, not the value, tells whether a cookie came: a numeric 0 is accepted, while an
    // empty reply leaves the flag false and throws below.
    bool numeric = false;
    const uint cookie =
        reply.arguments().isEmpty() ? 0 : reply.arguments().constFirst().toUInt(&numeric);
    if (reply.type() != QDBusMessage::ReplyMessage || !numeric)
        throw AppError(u"cannot keep the display awake: the screen saver gave no cookie"_s);
    m_cookie = cookie;
    co_return true;
}

QCoro::Task<> KeepAwake::turnOff()
{
    if (!m_cookie)
        co_return;
    // Copied and cleared before the wait, so isOn() is false at once and a second turnOff() in the
    // meantime returns early.
    const uint cookie = *m_cookie;
    m_cookie.reset();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"UnInhibit"_s);
    call << cookie;
    co_await bus.asyncCall(call, callTimeoutMs);
}

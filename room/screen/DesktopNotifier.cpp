#include "room/screen/DesktopNotifier.h"

#include "app/base/DisplayName.h"
#include "app/base/Locale.h"
#include "app/base/TextExcerpt.h"
#include "room/engine/session/RoomSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
// The desktop's default time before a notification goes.
constexpr int serverDefaultTimeout = -1;
// The installed desktop entry (app.parlavo.Parlavo.desktop) and the icon of
// the same name in the hicolor theme: the desktop shows that icon and groups
// the notifications under the app by the entry.
const QString appId = QStringLiteral("app.parlavo.Parlavo");

// A notification shows a few lines of a chat message.
constexpr qsizetype bodyLimit = 300;
} // namespace

DesktopNotifier::DesktopNotifier(RoomSession &session, QWidget *room)
    : QObject(room), m_room(room), m_chinese(session.isChinese())
{
    connect(&session, &RoomSession::chatMessageReceived, this, [this](const Json &message) {
        notify(DisplayName::display(jsonString(message, "Name"),
                                    pickText(m_chinese, u"Guest"_s, u"访客"_s)),
               textExcerpt(jsonString(message, "Text"), bodyLimit));
    });
    connect(&session, &RoomSession::memberJoined, this,
            [this](const QString &, const QString &name) {
                notify(name, pickText(m_chinese, u"joined the meeting"_s, u"加入了会议"_s));
            });
    askCapabilities();
}

void DesktopNotifier::askCapabilities()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"GetCapabilities"_s);
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<QStringList> reply = *finished;
                // Without an answer the bodies stay escaped: shown with a
                // stray entity at worst, never read as markup.
                if (reply.isValid())
                    m_bodyMarkup = reply.value().contains(u"body-markup"_s);
                finished->deleteLater();
            });
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    if (!m_room || m_room->window()->isActiveWindow())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    const QVariantMap hints{{u"desktop-entry"_s, appId}};
    call << u"Parlavo"_s << uint(0) << appId << summary
         << (m_bodyMarkup ? body.toHtmlEscaped() : body) << QStringList() << hints
         << serverDefaultTimeout;
    // Nobody waits for the id it returns; a missing service is no failure.
    QDBusConnection::sessionBus().asyncCall(call);
}

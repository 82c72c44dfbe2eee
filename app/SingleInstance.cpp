#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(lcInstance, "parlavo.instance", QtWarningMsg)

const QString appId = u"app.parlavo.Parlavo"_s;
const QString applicationInterface = u"org.freedesktop.Application"_s;
// A running start that does not answer in this time is taken as hung: this
// start then runs on its own rather than leave the user with nothing.
constexpr int handOverTimeoutMs = 5000;

// The folder QStandardPaths gives the app with no XDG_CONFIG_HOME set.
QString usualSettingsDirectory()
{
    return QDir::homePath() + u"/.config/"_s + QCoreApplication::organizationName() + u'/' +
           QCoreApplication::applicationName();
}
} // namespace

SingleInstance::SingleInstance(const QString &settingsDirectory, QVariantMap platformData,
                               QObject *parent)
    : QObject(parent), m_busName(busNameFor(settingsDirectory)),
      m_objectPath(u'/' + QString(m_busName).replace(u'.', u'/')),
      m_platformData(std::move(platformData))
{
}

QVariantMap SingleInstance::startupPlatformData()
{
    QVariantMap data;
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!activationToken.isEmpty())
        data.insert(u"activation-token"_s, activationToken);
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(u"desktop-startup-id"_s, startupId);
    return data;
}

QString SingleInstance::busNameFor(const QString &settingsDirectory)
{
    const QString directory = QDir::cleanPath(QDir(settingsDirectory).absolutePath());
    if (directory == QDir::cleanPath(usualSettingsDirectory()))
        return appId;
    // A name element may not start with a digit.
    const QByteArray hash =
        QCryptographicHash::hash(directory.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return appId + u".Settings_"_s + QString::fromLatin1(hash);
}

SingleInstance::Start SingleInstance::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcInstance) << "no session bus: running on its own";
        return Start::Alone;
    }
    // The object first, so that a start that sees the name can call it at once.
    if (!bus.registerObject(m_objectPath, this, QDBusConnection::ExportAllSlots)) {
        qCWarning(lcInstance) << "cannot serve" << m_objectPath << "on the session bus";
        return Start::Alone;
    }
    if (bus.registerService(m_busName)) {
        qCInfo(lcInstance).noquote() << "holding" << m_busName;
        return Start::First;
    }
    bus.unregisterObject(m_objectPath);
    if (handOver())
        return Start::HandedOver;
    return Start::Alone;
}

bool SingleInstance::handOver()
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_busName, m_objectPath,
                                                       applicationInterface, u"Activate"_s);
    call << m_platformData;
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, handOverTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcInstance).noquote() << "the running Parlavo did not answer ("
                                        << reply.errorMessage() << "): running on its own";
        return false;
    }
    qCInfo(lcInstance).noquote() << "handed over to" << m_busName;
    return true;
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    raiseWindow(platformData);
}

void SingleInstance::Open(const QStringList &, const QVariantMap &platformData)
{
    raiseWindow(platformData);
}

void SingleInstance::raiseWindow(const QVariantMap &platformData)
{
    const QString token = platformData.value(u"activation-token"_s).toString();
    // Qt's Wayland plugin hands this token to the compositor with the next
    // activation request, which lets the window take the focus. Only there:
    // the environment is not changed under the other platforms' threads.
    if (!token.isEmpty() && QGuiApplication::platformName() == u"wayland"_s)
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    qCInfo(lcInstance).noquote() << "activated by another start"
                                 << (token.isEmpty() ? u"without"_s : u"with"_s)
                                 << "an activation token";
    if (m_window) {
        m_window->show();
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) |
                                 Qt::WindowActive);
        m_window->raise();
        m_window->activateWindow();
    }
    Q_EMIT activated();
}

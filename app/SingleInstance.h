#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QWidget;

// One window per settings location. The first start holds a well-known name
// on the session bus ("app.parlavo.Parlavo" for the user's own settings
// folder, the same with a hash of the folder for any other, so that starts
// on different settings never meet) and serves org.freedesktop.Application
// at the name's object path. A later start on the same settings calls
// Activate there, with its startup-notification or XDG activation token,
// and ends; the first raises its window. Without a session bus, or when the
// name can be neither had nor asked, every start runs on its own as before.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Start
    {
        First,      // this start holds the name: it shows the window
        HandedOver, // the running start was asked to raise its window: end now
        Alone       // no bus or no name: show the window as if no other ran
    };

    // platformData: what Activate passes on (see startupPlatformData).
    SingleInstance(const QString &settingsDirectory, QVariantMap platformData,
                   QObject *parent = nullptr);

    // The tokens the desktop gave this start, as org.freedesktop.Application's
    // platform data. Read before QApplication exists: the X11 platform takes
    // DESKTOP_STARTUP_ID out of the environment as it starts.
    static QVariantMap startupPlatformData();
    static QString busNameFor(const QString &settingsDirectory);

    // Claims the name, or hands this start to the one holding it.
    Start start();
    // The window Activate raises.
    void setWindow(QWidget *window) { m_window = window; }
    QString busName() const { return m_busName; }

public Q_SLOTS:
    // org.freedesktop.Application: both raise the window (the app opens no
    // files or links it is given).
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);

Q_SIGNALS:
    void activated();

private:
    bool handOver();
    void raiseWindow(const QVariantMap &platformData);

    QString m_busName;
    QString m_objectPath;
    QVariantMap m_platformData;
    QPointer<QWidget> m_window;
};

// A second start of the built app raises the first instead of running on
// the same settings; starts on other settings, or without a session bus,
// run on their own.

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Generous: an instrumented build starts the app several times slower.
constexpr int startLimitMs = 30000;

// One start of the app: its own settings folder, its log of the instance
// category read as it comes.
class AppStart
{
public:
    AppStart(const QString &configHome, const QString &busAddress,
             const QString &activationToken = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, configHome);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        env.insert(u"QT_LOGGING_RULES"_s, u"parlavo.instance.info=true"_s);
        env.remove(u"DESKTOP_STARTUP_ID"_s);
        if (activationToken.isEmpty())
            env.remove(u"XDG_ACTIVATION_TOKEN"_s);
        else
            env.insert(u"XDG_ACTIVATION_TOKEN"_s, activationToken);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(PARLAVO_APP_EXECUTABLE), {});
    }
    ~AppStart()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Waits for a line of the log that contains text.
    bool waitForLog(const QString &text)
    {
        return QTest::qWaitFor([&] { return log().contains(text); }, startLimitMs);
    }
    // The name the start says it holds ("" until it says so).
    QString heldName()
    {
        const auto match = QRegularExpression(u"holding (\\S+)"_s).match(log());
        return match.hasMatch() ? match.captured(1) : QString();
    }

private:
    QProcess m_process;
    QString m_log;
};
} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(u"Parlavo"_s);
        QCoreApplication::setOrganizationName(u"Parlavo"_s);
        // A bus of this test's own: no other process holds the names here.
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return m_bus.canReadLine(); }, 5000));
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(u"probe"_s);
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    // The user's own settings folder has the app's id as its name; any other
    // folder a name of its own, the same however the path is written.
    void namesFollowTheSettingsFolder()
    {
        const QString usual = QDir::homePath() + u"/.config/Parlavo/Parlavo"_s;
        QCOMPARE(SingleInstance::busNameFor(usual), u"app.parlavo.Parlavo"_s);
        QCOMPARE(SingleInstance::busNameFor(usual + u"/"_s), u"app.parlavo.Parlavo"_s);
        const QString other = SingleInstance::busNameFor(u"/tmp/a/Parlavo/Parlavo"_s);
        QVERIFY(other.startsWith(u"app.parlavo.Parlavo.Settings_"_s));
        QCOMPARE(SingleInstance::busNameFor(u"/tmp/a/x/../Parlavo/Parlavo"_s), other);
        QVERIFY(SingleInstance::busNameFor(u"/tmp/b/Parlavo/Parlavo"_s) != other);
    }

    void secondStartRaisesTheFirst()
    {
        QTemporaryDir config;
        QTemporaryDir otherConfig;
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, u"probe"_s);
        QVERIFY(probe.isConnected());

        AppStart first(config.path(), m_address);
        QVERIFY2(first.waitForLog(u"holding "_s), qPrintable(first.log()));
        const QString name = first.heldName();
        QCOMPARE(name, SingleInstance::busNameFor(config.path() + u"/Parlavo/Parlavo"_s));
        QVERIFY(probe.interface()->isServiceRegistered(name));

        // The second start hands over and ends at once, successfully; the
        // first is asked to raise its window, with the desktop's token.
        AppStart second(config.path(), m_address, u"token-from-the-launcher"_s);
        QVERIFY2(second.process().waitForFinished(startLimitMs), qPrintable(second.log()));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(first.waitForLog(u"activated by another start with an activation token"_s),
                 qPrintable(first.log()));
        QCOMPARE(first.process().state(), QProcess::Running);

        // A start on other settings is no second start: it runs beside.
        AppStart beside(otherConfig.path(), m_address);
        QVERIFY2(beside.waitForLog(u"holding "_s), qPrintable(beside.log()));
        QVERIFY(beside.heldName() != name);
        QCOMPARE(first.log().count(u"activated by another start"_s), 1);

        // Once the first is gone, the next start holds the name itself.
        first.process().terminate();
        QVERIFY(first.process().waitForFinished(startLimitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!probe.interface()->isServiceRegistered(name), 5000);
        AppStart next(config.path(), m_address);
        QVERIFY2(next.waitForLog(u"holding "_s + name), qPrintable(next.log()));
    }

    void withoutASessionBusEveryStartRuns()
    {
        QTemporaryDir config;
        const QString noBus = u"unix:path="_s + config.path() + u"/no-bus"_s;
        AppStart first(config.path(), noBus);
        AppStart second(config.path(), noBus);
        QVERIFY2(first.waitForLog(u"no session bus"_s), qPrintable(first.log()));
        QVERIFY2(second.waitForLog(u"no session bus"_s), qPrintable(second.log()));
        QTest::qWait(300);
        QCOMPARE(first.process().state(), QProcess::Running);
        QCOMPARE(second.process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

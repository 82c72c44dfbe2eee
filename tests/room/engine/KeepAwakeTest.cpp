// Keep-awake against a private session bus: no screen saver on it, one that
// inhibits, and one that refuses. Each case runs in its own process (CTest
// lists GoogleTest cases one by one), so the process's session bus is the
// private one of that case.
#include "room/engine/session/KeepAwake.h"

#include "app/base/AppError.h"
#include "testkit/PendingCall.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The screen saver's two methods as the desktop offers them.
class FakeScreenSaver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    bool refuse = false;
    QStringList calls;

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls << u"Inhibit "_s + application + u" / "_s + reason;
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, u"inhibiting is not allowed here"_s);
        return 42;
    }
    void UnInhibit(uint cookie) { calls << u"UnInhibit "_s + QString::number(cookie); }
};

class KeepAwakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        ASSERT_TRUE(m_daemon.waitForStarted(5000)) << "dbus-daemon is needed";
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        const QByteArray address = m_daemon.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Before the process's first use of the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromLatin1(address), u"screen-saver"_s));
        ASSERT_TRUE(m_serviceBus->isConnected());
    }

    void TearDown() override
    {
        m_serviceBus.reset();
        QDBusConnection::disconnectFromBus(u"screen-saver"_s);
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    void offerScreenSaver(bool refuse)
    {
        m_saver.refuse = refuse;
        ASSERT_TRUE(m_serviceBus->registerObject(u"/org/freedesktop/ScreenSaver"_s, &m_saver,
                                                 QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_serviceBus->registerService(u"org.freedesktop.ScreenSaver"_s));
    }

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    FakeScreenSaver m_saver;
};

TEST_F(KeepAwakeTest, WithoutAScreenSaverThereIsNothingToTurnOn)
{
    KeepAwake keepAwake;
    EXPECT_FALSE(waitForTask(keepAwake.turnOn()));
    EXPECT_FALSE(keepAwake.isOn());
}

TEST_F(KeepAwakeTest, InhibitsUntilTurnedOff)
{
    offerScreenSaver(false);
    KeepAwake keepAwake;
    EXPECT_TRUE(waitForTask(keepAwake.turnOn()));
    EXPECT_TRUE(keepAwake.isOn());
    waitForTask(keepAwake.turnOff());
    EXPECT_FALSE(keepAwake.isOn());
    EXPECT_EQ(m_saver.calls, (QStringList{u"Inhibit Parlavo / In a meeting"_s, u"UnInhibit 42"_s}));
}

// A screen saver that is there but refuses is a failure the room reports
// ("ri:"), not a desktop without the facility.
TEST_F(KeepAwakeTest, ARefusingScreenSaverIsAFailure)
{
    offerScreenSaver(true);
    KeepAwake keepAwake;
    PendingCall<bool> call(keepAwake.turnOn());
    ASSERT_TRUE(waitUntil([&] { return call.finished(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(call.failedWith<AppError>());
    EXPECT_TRUE(call.errorText().contains(u"inhibiting is not allowed here"_s))
        << call.errorText().toStdString();
    EXPECT_FALSE(keepAwake.isOn());
}

} // namespace

#include "KeepAwakeTest.moc"

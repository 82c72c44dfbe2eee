// The demo participant as a process of its own against the development
// server: it signs in through the server's outbox, starts a meeting when its
// account has none running, sends a live picture, sees who joins, and leaves
// cleanly on SIGTERM. The other side is a real RoomSession in this process.
#include "api/ApiOperations.h"
#include "app/base/NoticeSink.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "testkit/DemoParticipantProcess.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Keeps the errors a session reports, so the test can assert that there were none. Nothing is
// shown, and showError() ends at once, so the session never waits for a dialog to close.
class RecordingNotices : public NoticeSink
{
public:
    QStringList errors;
    QCoro::Task<> showError(const QString &message) override
    {
        errors.append(message);
        co_return;
    }
    void showNotice(const QString &) override {}
};

// Signs a person in and enters the meeting. The sign-in code is read back from the server with
// lastCodeFor(), so that has to come after signinSendCode(). The strings are taken by value
// because a coroutine's reference parameters could dangle once it suspends.
QCoro::Task<Json> signInAndJoin(DevServer *server, QString email, QString name, QString code)
{
    const ServerAddress api = ServerAddress::parse(server->address());
    const QString codeToken = co_await Api::signinSendCode(api, email);
    const QString token = co_await Api::signin(api, email, server->lastCodeFor(email), codeToken);
    // The calls below take neither address nor token, so they rely on the stored settings: until
    // this write they would act for whoever signed in before.
    co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, token);
    co_await Api::updateUser(name);
    co_return co_await Api::joinMeetingByCode(code);
}

// Signs in and returns the token, so that a test can later become this person again by storing it.
// The stored token belongs to whoever signed in last.
QCoro::Task<QString> signInAs(DevServer *server, QString email, QString name)
{
    const ServerAddress api = ServerAddress::parse(server->address());
    const QString codeToken = co_await Api::signinSendCode(api, email);
    const QString token = co_await Api::signin(api, email, server->lastCodeFor(email), codeToken);
    co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, token);
    co_await Api::updateUser(name);
    co_return token;
}

// Creates, for the account signed in, a meeting that began two hours ago and ran for one, so it
// ended an hour ago. The result has the form of a full meeting code: ID 12 with Code 345678 gives
// 12-345678.
QCoro::Task<QString> createEndedMeeting()
{
    Api::NewMeeting meeting;
    meeting.beginAt = QDateTime::currentSecsSinceEpoch() - 7200;
    meeting.endAt = meeting.beginAt + 3600;
    meeting.topic = u"Yesterday's review"_s;
    const Json created = co_await Api::createMeeting(QString(), meeting);
    co_return QString::number(jsonInt(created, "ID")) + u'-' + jsonString(created, "Code");
}

// Every other member's MemberID -> Name in the session's roster.
QHash<QString, QString> othersIn(const RoomSession &session)
{
    QHash<QString, QString> members;
    // The viewer's own entry is left out here; a member met twice keeps one entry, as the ID is
    // the key.
    auto note = [&](const Json &member) {
        if (jsonString(member, "MemberID") != session.selfMemberId())
            members.insert(jsonString(member, "MemberID"), jsonString(member, "Name"));
    };
    if (session.hostMember())
        note(*session.hostMember());
    for (const QList<Json> *group : {&session.coHosts(), &session.speakers(), &session.audience()})
        for (const Json &member : *group)
            note(member);
    return members;
}

// A member's picture is either on the big screen or in a small window, so callers ask again each
// time instead of keeping the pointer. The result is null when the member is not on the big screen
// and has no small window.
VideoRenderer *windowOf(const RoomSession &session, const QString &memberId)
{
    return session.bigScreenKey() == memberId ? session.bigScreenRenderer()
                                              : session.smallRenderers().value(memberId);
}

} // namespace

class DemoParticipantTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;

    QStringList toolArguments(const QString &email) const
    {
        return {u"--server"_s, m_server->address(),
                u"--data"_s,   m_server->dataDirectory(),
                u"--email"_s,  email};
    }

private Q_SLOTS:
    // One server serves all tests here, and accounts and meetings stay on it between them, so each
    // test function signs in with addresses of its own. Storing the address sends the Api calls
    // that take none to this server.
    void initTestCase()
    {
        TestEnvironment::useFreshSettings();
        DevServer::Options options;
        options.turn = true; // meetings name it
        m_server = std::make_unique<DevServer>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        TestKit::writeSetting(SettingsStore::apiServerKey, m_server->address());
    }

    void cleanupTestCase() { m_server.reset(); }

    void hostsAMeetingWithALivePictureAndLeavesWhenStopped_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    }

    void hostsAMeetingWithALivePictureAndLeavesWhenStopped()
    {
        QFETCH(int, signalNumber);
        DemoParticipantProcess host(toolArguments(u"hanna@example.com"_s)
                                    << u"--name"_s << u"Hanna"_s);
        QVERIFY(host.start());
        QVERIFY2(!host.waitForLine(u"ready"_s).isEmpty(), qPrintable(host.lines().join(u'\n')));
        const QString code = host.meetingCode();
        QVERIFY(!code.isEmpty());

        // A viewer joins by the printed code: the meeting runs now and Hanna hosts it.
        RecordingNotices notices;
        const Json meeting =
            waitForTask(signInAndJoin(m_server.get(), u"vera@example.com"_s, u"Vera"_s, code));
        QCOMPARE(jsonString(meeting, "Topic"), u"Demo meeting (running now)"_s);
        // The stored token is now Vera's, so this returns her account, and the session runs as
        // her.
        const Json viewer = waitForTask(Api::getUser());
        RoomSession session(meeting, viewer, &notices, std::make_shared<PatternCaptureSources>());
        session.startRoom();
        QTRY_VERIFY_WITH_TIMEOUT(session.hostMember().has_value() && !session.connecting(), 20000);
        const QString hostId = jsonString(*session.hostMember(), "MemberID");
        QCOMPARE(jsonString(*session.hostMember(), "Name"), u"Hanna"_s);
        QVERIFY(!session.memberVideoDisabled(hostId)); // it said so to the server

        // Its picture is live: frames arrive and what they show changes.
        QTRY_VERIFY2_WITH_TIMEOUT(
            windowOf(session, hostId) && windowOf(session, hostId)->frameCount() > 5,
            qPrintable(u"large view %1, windows %2 (%3), host %4"_s.arg(session.bigScreenKey())
                           .arg(session.smallRenderers().size())
                           .arg(session.smallRenderers().keys().join(u' '), hostId)),
            20000);
        // copy() gives the first frame pixels of its own; otherwise later frames drawn into a
        // shared buffer could change it and the comparison would prove nothing.
        const QImage first = windowOf(session, hostId)->frame().copy();
        QTest::qWait(1500);
        const QImage later = windowOf(session, hostId)->frame();
        QCOMPARE(later.size(), QSize(640, 360));
        QVERIFY(first != later);
        QVERIFY(later.save(QDir(TestEnvironment::screenshotDirectory())
                               .filePath(u"demo-participant-video.png"_s)));

        QCOMPARE(host.waitForLine(u"joined "_s), u"joined Vera"_s);

        // Stopped: it leaves the room (the viewer sees it go) and exits with 0.
        QVERIFY(host.stop(std::chrono::seconds(20), signalNumber));
        QCOMPARE(host.exitCode(), 0);
        // An exit code of 0 is not enough: the roster the viewer sees has to lose the host as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(!othersIn(session).contains(hostId), 10000);
        QVERIFY2(notices.errors.isEmpty(), qPrintable(notices.errors.join(u'\n')));
        session.leave();
        // Waited for, so that the session isn't destroyed while its teardown still runs.
        waitForTask(session.teardownRoom(), 20s);
    }

    void startsAMeetingForTheAttendeesOfAnEndedOne()
    {
        // Ines's only meeting is over; Jon attended it.
        waitForTask(signInAs(m_server.get(), u"ines@example.com"_s, u"Ines"_s));
        // Created while Ines's token is stored, so the meeting is hers; Jon signs in afterwards,
        // which makes the attendance below his.
        const QString ended = waitForTask(createEndedMeeting());
        const QString jonToken =
            waitForTask(signInAs(m_server.get(), u"jon@example.com"_s, u"Jon"_s));
        waitForTask(Api::registerAttendance(ended));

        DemoParticipantProcess ines(toolArguments(u"ines@example.com"_s));
        QVERIFY(ines.start());
        QVERIFY(!ines.waitForLine(u"ready"_s).isEmpty());
        const QString code = ines.meetingCode();
        QVERIFY(!code.isEmpty() && code != ended);

        // The new meeting runs now and is in Jon's list.
        TestKit::writeSetting(SettingsStore::tokenKey, jonToken);
        const Json list = waitForTask(Api::getFirstMeetingPage());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        bool listed = false;
        for (const Json &meeting : list) {
            // The part before the dash is the ID: 12-345678 gives 12. A meeting counts as running
            // from its begin second up to, but not including, its end second.
            if (QString::number(jsonInt(meeting, "ID")) == code.section(u'-', 0, 0))
                listed = jsonInt(meeting, "BeginAt") <= now && now < jsonInt(meeting, "EndAt");
        }
        QVERIFY(listed);
        QVERIFY(ines.stop());
        QCOMPARE(ines.exitCode(), 0);
    }

    void failuresEndTheRunWithExitCodeOne_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("otherOutbox");
        QTest::newRow("unknown meeting code")
            << QStringList{u"--meeting"_s, u"999-000000"_s} << false;
        QTest::newRow("an outbox without its code") << QStringList{} << true;
    }

    void failuresEndTheRunWithExitCodeOne()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, otherOutbox);
        QStringList arguments = toolArguments(u"olga@example.com"_s) + extra;
        // A folder with the server's CA but none of its codes.
        QTemporaryDir elsewhere;
        if (otherOutbox) {
            // With the certificate in place the connection can still be made, so the run fails for
            // want of the code and not earlier.
            QVERIFY(QFile::copy(m_server->dataDirectory() + u"/ca.crt"_s,
                                elsewhere.filePath(u"ca.crt"_s)));
            // The arguments already hold a --data, so this row counts on the later one being used.
            arguments << u"--data"_s << elsewhere.path();
        }
        DemoParticipantProcess participant(arguments);
        QVERIFY(participant.start());
        QTRY_VERIFY_WITH_TIMEOUT(!participant.running(), 20000);
        QCOMPARE(participant.exitCode(), 1);
        // The process has ended, so there is nothing to wait for: the lines it has printed must
        // not include ready.
        QVERIFY(participant.waitForLine(u"ready"_s, 0ms).isEmpty());
    }
};

QTEST_MAIN(DemoParticipantTest)
#include "DemoParticipantTest.moc"

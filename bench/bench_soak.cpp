// Soak of a busy room: the development server, this process's room engine as
// one long-lived participant, and up to N demo participants (processes of
// their own) that join, leave, are killed (SIGKILL), share and stop sharing
// a test-pattern screen, while the host's account changes their roles and
// the host's own client leaves and joins again now and then. Runs a number
// of events (or seconds) in each SFU mode and prints:
//   mode M: events E (kind n, ...)
//   mode M: rooms ended: PARTICIPANT PREFIX n "first reason" ...
//   mode M: long-lived rss MB by events (100: X, 200: Y, ...)
//   mode M: long-lived rss MB after room visit (1: X, 100: Y, ..., last)
//   mode M: after visit V: rss R MB = anon A + files F; heap H MB, in use U, N arenas, T threads
//   mode M: room visits V, rooms ended E, crashes C, longest UI-thread block B ms
// and ends with exit code 1 when any room ended by a fault (or a demo
// participant crashed). Every choice is drawn from --seed; what a choice
// meets (who is present, ready or sharing) depends on the machine's timing,
// so two runs with one seed differ in their details. The "after visit"
// lines split RSS into anonymous memory and mapped files (libraries and
// plugins, shared with other processes) and give malloc's side: the heap it
// has taken, the part of it in use, its arenas, and the threads alive.
//
//   bench_soak [--events N | --seconds S] [--participants N] [--mode meeting|hosted|both]
//              [--seed N] [--interval MS]
#include "RunLimit.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/NoticeSink.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/gst/SliceAllocator.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "testkit/DemoParticipantProcess.h"
#include "testkit/DevServer.h"
#include "testkit/MallocArenas.h"
#include "testkit/PendingCall.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <sys/prctl.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Settings
{
    int events = 1000;
    int seconds = 0; // when set, the run ends after this time instead
    int participants = 8;
    int intervalMs = 400;
    quint32 seed = 1;
    QStringList modes{u"meeting"_s, u"hosted"_s};
};

// The number on a "Name:   N" line of /proc/self/status.
double statusValue(const QByteArray &name)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble();
    }
    return -1;
}

// A "Name:   N kB" line, in MB.
double statusMb(const QByteArray &name)
{
    return statusValue(name) / 1024.0;
}

double rssMb()
{
    return statusMb("VmRSS");
}

// What the process holds after a visit: its RSS split into anonymous
// memory and mapped files (libraries and plugins, shared with other
// processes), the heap malloc has handed out, its arenas and threads.
struct VisitFigures
{
    double rss = 0;
    double anon = 0;
    double file = 0;
    double inUse = 0;
    double heap = 0;
    int arenas = 0;
    int threads = 0;

    static VisitFigures now()
    {
        const struct mallinfo2 info = mallinfo2();
        constexpr double mb = 1024.0 * 1024.0;
        VisitFigures figures;
        figures.rss = rssMb();
        figures.anon = statusMb("RssAnon");
        figures.file = statusMb("RssFile") + statusMb("RssShmem");
        figures.inUse = double(info.uordblks + info.hblkhd) / mb;
        figures.heap = double(info.arena + info.hblkhd) / mb;
        figures.arenas = TestKit::mallocArenas();
        figures.threads = int(statusValue("Threads"));
        return figures;
    }
};

void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Condition> bool runUntil(Condition condition, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count())
            return false;
        runFor(20ms);
    }
    return true;
}

// "riwl:cannot set ..." -> "riwl:"; texts without a prefix stay whole.
QString prefixOf(const QString &reason)
{
    for (const QString &prefix : {u"riwl:"_s, u"riwe:"_s, u"riwd:"_s, u"ri:"_s}) {
        if (reason.startsWith(prefix))
            return prefix;
    }
    return reason.left(40);
}

class RecordingNotices : public NoticeSink
{
public:
    QString lastError; // the room's own error is shown last, before it closes
    QCoro::Task<> showError(const QString &message) override
    {
        lastError = message;
        co_return;
    }
    void showNotice(const QString &) override {}
};

struct Account
{
    QString email;
    QString token;
    QString tokenFile;
    Json user;
};

// Rooms ended, by participant and prefix, with the first full reason seen.
struct Endings
{
    struct Count
    {
        int count = 0;
        QString example;
    };
    std::map<QString, std::map<QString, Count>> byParticipant;
    int total = 0;

    void add(const QString &participant, const QString &reason)
    {
        Count &count = byParticipant[participant][prefixOf(reason)];
        if (count.count++ == 0)
            count.example = reason;
        ++total;
    }
};

// One demo participant process.
struct Demo
{
    std::unique_ptr<QProcess> process;
    QString label; // "host" or "pN"
    QString memberId;
    QByteArray partial;
    bool ready = false;
    bool sharing = false;
    bool stopping = false; // we sent SIGTERM or SIGKILL
    bool ended = false;    // it printed "ended"
};

class Soak : public QObject
{
public:
    Soak(const Settings &settings, QString mode) : m_settings(settings), m_mode(std::move(mode))
    {
        m_random.seed(settings.seed);
    }

    bool run();
    int roomsEnded() const { return m_endings.total; }

private:
    bool setUp();
    void tick();
    void finish();
    Account signIn(const QString &email);
    void useToken(const QString &token)
    {
        waitForTask(SettingsStore::instance().writeString(SettingsStore::tokenKey, token));
    }
    void startLongLived();
    void checkLongLived();
    // Ends the long-lived participant's visit and notes the RSS after it.
    void endVisit();
    Demo *startDemo(const Account &account, const QString &label);
    void readDemo(Demo *demo);
    void demoFinished(Demo *demo, int exitCode, QProcess::ExitStatus status);
    void stopDemo(Demo *demo, int signalNumber);
    QList<Demo *> presentDemos(bool readyOnly) const;
    Demo *hostDemo() const;
    QCoro::Task<> changeRole(QString memberId);
    void count(const QString &kind) { ++m_kinds[kind]; }
    int pick(int below) { return int(m_random() % quint32(below)); }

    Settings m_settings;
    QString m_mode;
    std::mt19937 m_random;
    std::unique_ptr<DevServer> m_server;
    QTemporaryDir m_tokens;
    Account m_host;
    Account m_self;
    std::vector<Account> m_pool;
    QList<int> m_freePool;
    Json m_meeting;
    QString m_code;

    RecordingNotices m_notices;
    std::unique_ptr<RoomSession> m_session;
    bool m_sessionStarting = false;
    bool m_leaving = false;   // our own leave(): its close request is no room end
    bool m_roomEnded = false; // the long-lived room asked to close by itself
    int m_visits = 0;

    std::vector<std::unique_ptr<Demo>> m_demos;
    std::map<QString, int> m_kinds;
    Endings m_endings;
    int m_crashes = 0;
    int m_eventsDone = 0;
    int m_refused = 0;
    int m_nextHostRejoin = 0;
    QList<QPair<int, double>> m_rss;
    QList<VisitFigures> m_visitRss;
    QElapsedTimer m_clock;
    qint64 m_lastBeat = 0;
    qint64 m_longestBlockMs = 0;
};

Account Soak::signIn(const QString &email)
{
    const ServerAddress api = ServerAddress::parse(m_server->address());
    Account account;
    account.email = email;
    const QString codeToken = waitForTask(Api::signinSendCode(api, email));
    account.token = waitForTask(Api::signin(api, email, m_server->lastCodeFor(email), codeToken));
    useToken(account.token);
    waitForTask(Api::updateUser(email.section(u'@', 0, 0)));
    account.user = waitForTask(Api::getUser());
    account.tokenFile = m_tokens.filePath(email);
    QFile file(account.tokenFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(account.token.toUtf8());
    }
    return account;
}

bool Soak::setUp()
{
    DevServer::Options options;
    options.turn = true;
    if (m_mode == u"hosted") {
        options.hostedMode = true;
        options.extraArguments = {u"--meeting-sfu="_s};
    }
    m_server = std::make_unique<DevServer>(options);
    if (!m_server->start()) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(m_server->errorText()));
        return false;
    }
    if (m_mode == u"hosted")
        RoomSession::setHostedServiceForTesting(ServerAddress::parse(m_server->hostedAddress()),
                                                u"stun:"_s + m_server->turnAddress());
    else
        RoomSession::setHostedServiceForTesting(std::nullopt);
    waitForTask(
        SettingsStore::instance().writeString(SettingsStore::apiServerKey, m_server->address()));
    m_host = signIn(u"host@example.com"_s);
    m_self = signIn(u"soak@example.com"_s);
    // Two accounts more than places: a killed participant's account is free at once.
    for (int i = 1; i <= m_settings.participants + 2; ++i) {
        m_pool.push_back(signIn(u"p%1@example.com"_s.arg(i)));
        m_freePool.append(i - 1);
    }
    useToken(m_host.token);
    Api::NewMeeting meeting;
    meeting.isAudienceDefault = 1;
    meeting.beginAt = QDateTime::currentSecsSinceEpoch() - 60;
    meeting.endAt = meeting.beginAt + 6 * 3600;
    meeting.topic = u"Soak"_s;
    m_meeting = waitForTask(Api::createMeeting(QString(), meeting));
    m_code = QString::number(jsonInt(m_meeting, "ID")) + u'-' + jsonString(m_meeting, "Code");
    useToken(m_self.token);
    m_meeting = waitForTask(Api::joinMeetingByCode(m_code));
    for (const Account &account : m_pool) {
        useToken(account.token);
        waitForTask(Api::registerAttendance(m_code));
    }
    useToken(m_host.token);
    startDemo(m_host, u"host"_s);
    startLongLived();
    return runUntil([&] { return m_session && !m_session->connecting(); }, 30s);
}

void Soak::startLongLived()
{
    // The session reads the token while it starts (TURN credential,
    // signalling); the host's token is back once its channel exists.
    useToken(m_self.token);
    m_notices.lastError.clear();
    m_session = std::make_unique<RoomSession>(m_meeting, m_self.user, &m_notices,
                                              std::make_shared<PatternCaptureSources>());
    m_sessionStarting = true;
    ++m_visits;
    // Asked to close by itself (not by our leave): the room ended, its error
    // shown just before.
    connect(m_session.get(), &RoomSession::closeRequested, this, [this] {
        if (!m_leaving)
            m_roomEnded = true;
    });
    m_roomEnded = false;
    m_session->startRoom();
}

void Soak::checkLongLived()
{
    if (!m_session)
        return;
    if (m_sessionStarting && (m_session->signal() || m_session->closing())) {
        m_sessionStarting = false;
        useToken(m_host.token);
    }
    if (m_roomEnded) {
        m_endings.add(u"long-lived"_s,
                      m_notices.lastError.isEmpty() ? u"(closed)"_s : m_notices.lastError);
        std::fprintf(stderr, "bench_soak: %s: the long-lived room ended: %s\n", qPrintable(m_mode),
                     qPrintable(m_notices.lastError));
        endVisit();
        startLongLived();
    }
}

void Soak::endVisit()
{
    if (!m_session->closing()) {
        m_leaving = true;
        m_session->leave();
        m_leaving = false;
    }
    waitForTask(m_session->teardownRoom(), 20s);
    m_session.reset();
    m_visitRss.append(VisitFigures::now());
}

Demo *Soak::startDemo(const Account &account, const QString &label)
{
    auto demo = std::make_unique<Demo>();
    demo->label = label;
    demo->process = std::make_unique<QProcess>();
    QStringList arguments{
        u"--server"_s,     m_server->address(), u"--data"_s,      m_server->dataDirectory(),
        u"--email"_s,      account.email,       u"--meeting"_s,   m_code,
        u"--token-file"_s, account.tokenFile,   u"--send-only"_s, u"--commands"_s};
    if (m_mode == u"hosted")
        arguments << u"--hosted-sfu"_s << m_server->hostedAddress() << u"--stun"_s
                  << u"stun:"_s + m_server->turnAddress();
    demo->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo->process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    Demo *raw = demo.get();
    connect(raw->process.get(), &QProcess::readyReadStandardOutput, this,
            [this, raw] { readDemo(raw); });
    connect(
        raw->process.get(), &QProcess::finished, this,
        [this, raw](int code, QProcess::ExitStatus status) { demoFinished(raw, code, status); });
    demo->process->start(DemoParticipantProcess::executable(), arguments);
    m_demos.push_back(std::move(demo));
    return raw;
}

void Soak::readDemo(Demo *demo)
{
    demo->partial += demo->process->readAllStandardOutput();
    qsizetype end;
    while ((end = demo->partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(demo->partial.left(end));
        demo->partial.remove(0, end + 1);
        if (line.startsWith(u"member "))
            demo->memberId = line.mid(7);
        else if (line == u"ready")
            demo->ready = true;
        else if (line == u"shared")
            demo->sharing = true;
        else if (line == u"unshared")
            demo->sharing = false;
        else if (line.startsWith(u"ended ")) {
            demo->ended = true;
            m_endings.add(demo->label, line.mid(6));
            std::fprintf(stderr, "bench_soak: %s: %s's room ended: %s\n", qPrintable(m_mode),
                         qPrintable(demo->label), qPrintable(line.mid(6)));
        }
    }
}

void Soak::demoFinished(Demo *demo, int exitCode, QProcess::ExitStatus status)
{
    readDemo(demo);
    if (!demo->stopping && !demo->ended) {
        // Neither asked to go nor ended by its room: it crashed.
        ++m_crashes;
        m_endings.add(demo->label, status == QProcess::CrashExit
                                       ? u"crashed"_s
                                       : u"exited with %1"_s.arg(exitCode));
    }
    if (demo->label != u"host") {
        const int index = demo->label.mid(1).toInt() - 1;
        if (!m_freePool.contains(index))
            m_freePool.append(index);
    }
    // Removed later, outside the process's own signal.
    QTimer::singleShot(0, this, [this, demo] {
        for (auto it = m_demos.begin(); it != m_demos.end(); ++it) {
            if (it->get() == demo) {
                m_demos.erase(it);
                break;
            }
        }
    });
}

void Soak::stopDemo(Demo *demo, int signalNumber)
{
    if (demo->stopping || demo->process->state() == QProcess::NotRunning)
        return;
    demo->stopping = true;
    ::kill(pid_t(demo->process->processId()), signalNumber);
}

QList<Demo *> Soak::presentDemos(bool readyOnly) const
{
    QList<Demo *> present;
    for (const auto &demo : m_demos) {
        if (demo->label != u"host" && !demo->stopping && !demo->ended &&
            demo->process->state() == QProcess::Running && (!readyOnly || demo->ready))
            present.append(demo.get());
    }
    return present;
}

Demo *Soak::hostDemo() const
{
    for (const auto &demo : m_demos) {
        if (demo->label == u"host" && !demo->stopping)
            return demo.get();
    }
    return nullptr;
}

// One step of the role cycle (speaker -> co-host -> speaker -> audience ->
// speaker), from the member's role in the long-lived participant's roster.
QCoro::Task<> Soak::changeRole(QString memberId)
{
    QString kind;
    bool found = false;
    for (const Json &member : m_session->coHosts())
        found = found || jsonString(member, "MemberID") == memberId;
    if (found) {
        kind = pick(2) ? u"RevokeCoHost"_s : u"DisallowMember"_s;
    } else {
        for (const Json &member : m_session->audience())
            found = found || jsonString(member, "MemberID") == memberId;
        if (found)
            kind = pick(2) ? u"AllowMember"_s : u"AssignCoHost"_s;
        else
            kind = pick(2) ? u"AssignCoHost"_s : u"DisallowMember"_s;
    }
    count(kind);
    const ServerAddress sfu = m_session->sfuAddress();
    const qint64 meetingId = jsonInt(m_meeting, "ID");
    try {
        if (kind == u"AllowMember")
            co_await Api::allowMember(sfu, meetingId, memberId);
        else if (kind == u"DisallowMember")
            co_await Api::disallowMember(sfu, meetingId, memberId);
        else if (kind == u"AssignCoHost")
            co_await Api::assignCoHost(sfu, meetingId, memberId);
        else
            co_await Api::revokeCoHost(sfu, meetingId, memberId);
    } catch (const std::exception &) {
        ++m_refused; // the host is away, or the member has just left
    }
}

void Soak::tick()
{
    checkLongLived();
    ++m_eventsDone;
    const int roll = pick(100);
    const QList<Demo *> present = presentDemos(false);
    const QList<Demo *> ready = presentDemos(true);
    if (m_eventsDone >= m_nextHostRejoin) {
        // Every 25-35 events the host's client leaves and joins again.
        m_nextHostRejoin = m_eventsDone + 25 + pick(11);
        if (Demo *host = hostDemo())
            stopDemo(host, SIGTERM);
        startDemo(m_host, u"host"_s);
        count(u"host-rejoin"_s);
    } else if ((present.size() < 2 || roll < 15) && present.size() < m_settings.participants &&
               !m_freePool.isEmpty()) {
        const int index = m_freePool.takeAt(pick(int(m_freePool.size())));
        startDemo(m_pool[size_t(index)], u"p%1"_s.arg(index + 1));
        count(u"join"_s);
    } else if (roll < 55 && !m_sessionStarting && m_session && !m_session->closing()) {
        // Mostly the demo participants, now and then the long-lived one.
        QString target;
        if (!ready.isEmpty() && pick(5) != 0)
            target = ready[pick(int(ready.size()))]->memberId;
        else
            target = m_session->selfMemberId();
        if (!target.isEmpty())
            launch(changeRole(target), this, "a role change");
    } else if (roll < 65 && !present.isEmpty()) {
        stopDemo(present[pick(int(present.size()))], SIGTERM);
        count(u"leave"_s);
    } else if (roll < 72 && !present.isEmpty()) {
        stopDemo(present[pick(int(present.size()))], SIGKILL);
        count(u"kill"_s);
    } else if (roll < 92 && !ready.isEmpty()) {
        Demo *demo = ready[pick(int(ready.size()))];
        demo->process->write(demo->sharing ? "unshare\n" : "share\n");
        count(demo->sharing ? u"unshare"_s : u"share"_s);
    } else if (!m_sessionStarting && m_session && !m_session->closing()) {
        // The long-lived participant's own visit ends and a new one starts.
        endVisit();
        startLongLived();
        count(u"self-rejoin"_s);
    } else {
        count(u"idle"_s);
    }
    if (m_eventsDone % 100 == 0) {
        m_rss.append({m_eventsDone, rssMb()});
        std::printf("mode %s: event %d, rss %.1f MB, rooms ended %d\n", qPrintable(m_mode),
                    m_eventsDone, m_rss.last().second, m_endings.total);
        std::fflush(stdout);
    }
}

void Soak::finish()
{
    for (const auto &demo : m_demos)
        stopDemo(demo.get(), SIGTERM);
    runUntil([&] { return m_demos.empty(); }, 20s);
    if (m_session) {
        checkLongLived();
        if (m_session)
            endVisit();
    }
    m_demos.clear();
    QStringList kinds;
    for (const auto &[kind, n] : m_kinds)
        kinds << u"%1 %2"_s.arg(kind).arg(n);
    std::printf("mode %s: events %d (%s), role changes refused %d\n", qPrintable(m_mode),
                m_eventsDone, qPrintable(kinds.join(u", "_s)), m_refused);
    if (m_endings.byParticipant.empty())
        std::printf("mode %s: rooms ended: none\n", qPrintable(m_mode));
    for (const auto &[participant, prefixes] : m_endings.byParticipant) {
        for (const auto &[prefix, ended] : prefixes)
            std::printf("mode %s: rooms ended: %s %s %d \"%s\"\n", qPrintable(m_mode),
                        qPrintable(participant), qPrintable(prefix), ended.count,
                        qPrintable(ended.example.left(160)));
    }
    QStringList rss;
    for (const auto &[events, mb] : m_rss)
        rss << u"%1: %2"_s.arg(events).arg(mb, 0, 'f', 1);
    std::printf("mode %s: long-lived rss MB by events (%s)\n", qPrintable(m_mode),
                qPrintable(rss.join(u", "_s)));
    // After the first visit's teardown, then after every hundredth and the last.
    QStringList visits;
    for (qsizetype i = 0; i < m_visitRss.size(); ++i) {
        if (i == 0 || (i + 1) % 100 == 0 || i + 1 == m_visitRss.size())
            visits << u"%1: %2"_s.arg(i + 1).arg(m_visitRss[i].rss, 0, 'f', 1);
    }
    std::printf("mode %s: long-lived rss MB after room visit (%s)\n", qPrintable(m_mode),
                qPrintable(visits.join(u", "_s)));
    // The same visits (and the tenth) in parts.
    for (qsizetype i = 0; i < m_visitRss.size(); ++i) {
        if (i != 0 && i != 9 && (i + 1) % 100 != 0 && i + 1 != m_visitRss.size())
            continue;
        const VisitFigures &f = m_visitRss[i];
        std::printf("mode %s: after visit %lld: rss %.1f MB = anon %.1f + files %.1f; heap %.1f "
                    "MB, in use %.1f, %d arenas, %d threads\n",
                    qPrintable(m_mode), qlonglong(i + 1), f.rss, f.anon, f.file, f.heap, f.inUse,
                    f.arenas, f.threads);
    }
    std::printf("mode %s: room visits %d, rooms ended %d, crashes %d, longest UI-thread block "
                "%lld ms\n",
                qPrintable(m_mode), m_visits, m_endings.total, m_crashes,
                qlonglong(m_longestBlockMs));
    std::fflush(stdout);
}

bool Soak::run()
{
    try {
        if (!setUp()) {
            std::fprintf(stderr, "bench_soak: %s: the room did not come up (%s)\n",
                         qPrintable(m_mode), qPrintable(m_notices.lastError));
            return false;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_soak: %s: setting up: %s\n", qPrintable(m_mode),
                     qPrintable(errorText(error)));
        return false;
    }
    // A 10 ms heartbeat: how late it fires is how long the UI thread was busy.
    m_clock.start();
    m_lastBeat = m_clock.elapsed();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    connect(&heartbeat, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        m_longestBlockMs = std::max(m_longestBlockMs, now - m_lastBeat - 10);
        m_lastBeat = now;
    });
    heartbeat.start(10);
    m_nextHostRejoin = 25 + pick(11);
    QElapsedTimer wall;
    wall.start();
    auto done = [&] {
        return m_settings.seconds > 0 ? wall.elapsed() >= m_settings.seconds * 1000LL
                                      : m_eventsDone >= m_settings.events;
    };
    while (!done()) {
        runFor(std::chrono::milliseconds(m_settings.intervalMs));
        tick();
    }
    runFor(3s); // the last renegotiations settle
    checkLongLived();
    heartbeat.stop();
    finish();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SliceAllocator::useMalloc(argv); // as the app runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption events(u"events"_s, u"Events per mode."_s, u"n"_s, u"1000"_s);
    const QCommandLineOption seconds(u"seconds"_s, u"Seconds per mode (instead of --events)."_s,
                                     u"s"_s);
    const QCommandLineOption participants(
        u"participants"_s, u"Demo participants at most (up to 12)."_s, u"n"_s, u"8"_s);
    const QCommandLineOption mode(u"mode"_s, u"meeting, hosted or both."_s, u"mode"_s, u"both"_s);
    const QCommandLineOption seed(u"seed"_s, u"Seed of the event order."_s, u"n"_s, u"1"_s);
    const QCommandLineOption interval(u"interval"_s, u"Milliseconds between events."_s, u"ms"_s,
                                      u"400"_s);
    parser.addOptions({events, seconds, participants, mode, seed, interval});
    parser.process(application);

    Settings settings;
    settings.events = parser.value(events).toInt();
    settings.seconds = parser.value(seconds).toInt();
    settings.participants = std::clamp(parser.value(participants).toInt(), 1, 12);
    settings.seed = parser.value(seed).toUInt();
    settings.intervalMs = std::max(50, parser.value(interval).toInt());
    if (parser.value(mode) != u"both")
        settings.modes = {parser.value(mode)};

    // Whatever hangs (a GStreamer call that never returns), the run ends.
    const int limitSeconds =
        120 + 2 * (settings.seconds > 0 ? settings.seconds
                                        : settings.events * settings.intervalMs / 1000 * 2);
    RunLimit::giveUpAfter("bench_soak", std::chrono::seconds(limitSeconds * 2));

    DtlsCertificate::prepareInBackground();
    QTemporaryDir settingsDirectory;
    SettingsStore::setStorageForTesting(settingsDirectory.path(), QString());
    int faults = 0;
    for (const QString &each : settings.modes) {
        Soak soak(settings, each);
        if (!soak.run())
            return 1;
        faults += soak.roomsEnded();
    }
    return faults == 0 ? 0 : 1;
}

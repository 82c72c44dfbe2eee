// Room benchmark: starts the development server, fills rooms of 2 and 4
// participants (test-pattern camera and microphone, each a user of its own)
// and lets one more join and leave again and again. It prints for every join
// the phases of the joiner (milliseconds since its startRoom) and its call
// set-up time, the time from its signalling channel being open to its first
// remote frame shown:
//   join N.I: turn .. capture .. signalling .. offer .. answer .. connected .. first frame .. ms;
//   set-up S ms
// and then for each room:
//   room N: set-up median M ms, slowest W ms (W/M R), first remote frame X ms, cpu Y s/s, peak rss
//   Z MB
// X is the median of the time from startRoom to the first decoded remote
// frame; Y is CPU seconds per wall second of this process over a steady
// 10 s; Z is the process's peak resident set.
//
// The joiner runs in this process; the others run as demo participants
// (processes of their own, decoding nothing), as they would on machines of
// their own: in one process every participant shares one UI thread, and the
// joiner's events wait behind the others' answers to the renegotiations its
// own arrival causes. With --one-process all participants run here (Y and
// Z then cover the whole room).
#include "RunLimit.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/NoticeSink.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/JoinPhases.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "testkit/DemoParticipantProcess.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Joins measured per room: the room of 2 shows how steady a join is.
int joinSamples(int participants)
{
    return participants == 2 ? 10 : 3;
}
// Every wait below is bounded; this bounds what is not (a GStreamer call
// that never returns), so a run that goes wrong still ends.
constexpr auto runLimit = std::chrono::minutes(4);

// The last lines of the development server's log, for a failure report.
void printServerLog(const DevServer &server)
{
    QFile log(server.dataDirectory() + u"/console.log"_s);
    if (!log.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = log.readAll().split('\n');
    std::fprintf(stderr, "bench_room: the server's log ends:\n");
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
        std::fprintf(stderr, "  %s\n", lines[i].constData());
    std::fflush(stderr);
}

// Runs a real event loop until the condition holds or the time is up, as
// the app's own loop would: QTest::qWait sleeps 10 ms between rounds, which
// would add up to 10 ms to every hop between GStreamer's threads and this
// one, and the join makes several.
template <typename Condition> bool runUntil(Condition condition, std::chrono::milliseconds limit)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(limit);
    loop.exec();
    return condition();
}

void runFor(std::chrono::milliseconds time)
{
    runUntil([] { return false; }, time);
}

class QuietNotices : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &message) override
    {
        std::fprintf(stderr, "room error: %s\n", qPrintable(message));
        co_return;
    }
    void showNotice(const QString &) override {}
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Account
{
    QString token;
    Json user;
};

QCoro::Task<Account> signIn(const DevServer *server, QString email)
{
    const ServerAddress api = ServerAddress::parse(server->address());
    const QString codeToken = co_await Api::signinSendCode(api, email);
    Account account;
    account.token = co_await Api::signin(api, email, server->lastCodeFor(email), codeToken);
    co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, account.token);
    co_await Api::updateUser(email.section(u'@', 0, 0));
    account.user = co_await Api::getUser();
    co_return account;
}

QCoro::Task<Json> createMeeting()
{
    Api::NewMeeting meeting;
    meeting.isAudienceDefault = 1;
    meeting.beginAt = QDateTime::currentSecsSinceEpoch() - 60;
    meeting.endAt = meeting.beginAt + 3600;
    meeting.topic = u"Benchmark"_s;
    co_return co_await Api::createMeeting(QString(), meeting);
}

void useToken(const QString &token)
{
    waitForTask(SettingsStore::instance().writeString(SettingsStore::tokenKey, token));
}

// The host's meeting, confirmed by every other account.
Json meetingFor(const std::vector<Account> &accounts)
{
    useToken(accounts.front().token);
    const Json meeting = waitForTask(createMeeting());
    const QString code =
        QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code");
    for (size_t i = 1; i < accounts.size(); ++i) {
        useToken(accounts[i].token);
        waitForTask(Api::registerAttendance(code));
    }
    return meeting;
}

bool hasRemoteFrame(const RoomSession &session)
{
    for (const RendererRow::Entry &entry : session.smallRenderers().entries()) {
        if (!entry.key.isEmpty() && entry.renderer && entry.renderer->frameCount() > 0)
            return true;
    }
    return false;
}

struct Room
{
    QuietNotices notices;
    std::vector<std::unique_ptr<DemoParticipantProcess>> others; // before the sessions: gone last
    std::vector<std::unique_ptr<RoomSession>> sessions;

    // A demo participant joins by the meeting's code in a process of its
    // own; true once it sends.
    bool startOther(const DevServer &server, const QString &code, int number)
    {
        auto other = std::make_unique<DemoParticipantProcess>(QStringList{
            u"--server"_s, server.address(), u"--data"_s, server.dataDirectory(), u"--email"_s,
            u"other%1@example.com"_s.arg(number), u"--meeting"_s, code, u"--send-only"_s});
        if (!other->start())
            return false;
        others.push_back(std::move(other));
        return !others.back()->waitForLine(u"ready"_s, 30s).isEmpty();
    }

    // Starts a session for the account; each session reads the stored token
    // when it starts, so the token stays until its channel exists.
    RoomSession *join(const Json &meeting, const Account &account)
    {
        useToken(account.token);
        sessions.push_back(std::make_unique<RoomSession>(
            meeting, account.user, &notices, std::make_shared<PatternCaptureSources>()));
        RoomSession *session = sessions.back().get();
        session->startRoom();
        if (!runUntil([&] { return session->signal() || session->closing(); }, 20s) ||
            session->closing())
            return nullptr;
        return session;
    }

    void leaveLast()
    {
        std::unique_ptr<RoomSession> session = std::move(sessions.back());
        sessions.pop_back();
        session->leave();
        waitForTask(session->teardownRoom(), 20s);
    }

    ~Room()
    {
        while (!sessions.empty())
            leaveLast();
    }
};

struct JoinTime
{
    double firstFrameMs = -1; // from startRoom
    double setUpMs = -1;      // from the signalling channel being open
};

// Prints the joiner's phases; firstFrameMs < 0 when no frame came.
JoinTime timedJoin(Room &room, const Json &meeting, const Account &account, const QString &label)
{
    QElapsedTimer clock;
    clock.start();
    RoomSession *session = room.join(meeting, account);
    // The phase marks are exact; polling only decides when to stop waiting.
    auto firstFrame = [&] { return session->joinPhases().at(JoinPhases::FirstFrame) >= 0; };
    if (!session ||
        !runUntil([&] { return (firstFrame() && hasRemoteFrame(*session)) || session->closing(); },
                  20s) ||
        session->closing()) {
        for (const auto &s : room.sessions)
            std::fprintf(stderr, "bench_room: a session: connecting %d, windows %d, closing %d\n",
                         int(s->connecting()), int(s->smallRenderers().size()), int(s->closing()));
        std::fflush(stderr);
        return {};
    }
    const JoinPhases &phases = session->joinPhases();
    std::printf("join %s:", qPrintable(label));
    for (int phase = 0; phase < JoinPhases::PhaseCount; ++phase) {
        const double at = phases.at(JoinPhases::Phase(phase));
        if (at >= 0)
            std::printf(" %s %.0f", JoinPhases::name(JoinPhases::Phase(phase)), at);
    }
    JoinTime time;
    time.firstFrameMs = phases.at(JoinPhases::FirstFrame);
    time.setUpMs = time.firstFrameMs - phases.at(JoinPhases::Signalling);
    std::printf(" ms; set-up %.0f ms\n", time.setUpMs);
    std::fflush(stdout);
    return time;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fills the room, then lets the last participant leave and join again until
// there are enough samples, then measures the whole room for 10 s.
bool measureRoom(int participants, const std::vector<Account> &accounts, const DevServer *server)
{
    const Json meeting = meetingFor({accounts.begin(), accounts.begin() + participants});
    Room room;
    std::vector<double> firstFrameMs;
    std::vector<double> setUpMs;
    auto label = [&] { return u"%1.%2"_s.arg(participants).arg(firstFrameMs.size() + 1); };
    auto record = [&](const JoinTime &time) {
        if (time.firstFrameMs < 0)
            return false;
        firstFrameMs.push_back(time.firstFrameMs);
        setUpMs.push_back(time.setUpMs);
        return true;
    };
    if (server) {
        const QString code =
            QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code");
        for (int i = 1; i < participants; ++i) {
            if (!room.startOther(*server, code, i)) {
                std::fprintf(stderr, "bench_room: demo participant %d did not get ready\n", i);
                return false;
            }
        }
        if (!record(timedJoin(room, meeting, accounts[participants - 1], label())))
            return false;
    } else {
        RoomSession *first = room.join(meeting, accounts.front());
        // The first participant has nobody to see yet.
        if (!first || !runUntil([&] { return !first->connecting() || first->closing(); }, 20s) ||
            first->closing()) {
            std::fprintf(stderr, "bench_room: the first participant did not connect%s\n",
                         first && first->closing() ? " (its room ended)" : "");
            return false;
        }
        for (int i = 1; i < participants; ++i) {
            if (!record(timedJoin(room, meeting, accounts[i], label())))
                return false;
        }
    }
    while (int(firstFrameMs.size()) < joinSamples(participants)) {
        room.leaveLast();
        runFor(500ms); // the server notices the departure
        if (!record(timedJoin(room, meeting, accounts[participants - 1], label())))
            return false;
    }

    runFor(2000ms); // let every window fill
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(10000ms);
    const double cpuPerSecond = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);

    const double setUpMedian = median(setUpMs);
    const double slowest = *std::max_element(setUpMs.begin(), setUpMs.end());
    std::printf("room %d: set-up median %.0f ms, slowest %.0f ms (%.2fx median) of %d joins, "
                "first remote frame %.0f ms, cpu %.2f s/s, peak rss %.0f MB\n",
                participants, setUpMedian, slowest, slowest / setUpMedian, int(setUpMs.size()),
                median(firstFrameMs), cpuPerSecond, peakRssMb());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    RunLimit::giveUpAfter("bench_room", runLimit);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // As the app does at its start: GStreamer and the DTLS certificates are
    // ready long before the first join.
    DtlsCertificate::prepareInBackground();
    const bool oneProcess = QGuiApplication::arguments().contains(u"--one-process"_s);
    QTemporaryDir settings;
    SettingsStore::setStorageForTesting(settings.path(), QString());

    DevServer::Options options;
    options.turn = true; // the meetings name it; without it ICE would try a TURN port nobody serves
    DevServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "bench_room: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    std::vector<Account> accounts;
    try {
        waitForTask(
            SettingsStore::instance().writeString(SettingsStore::apiServerKey, server.address()));
        for (int i = 1; i <= 4; ++i)
            accounts.push_back(waitForTask(signIn(&server, u"bench%1@example.com"_s.arg(i))));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_room: signing in: %s\n", qPrintable(errorText(error)));
        return 1;
    }
    for (int participants : {2, 4}) {
        try {
            if (!measureRoom(participants, accounts, oneProcess ? nullptr : &server)) {
                std::fprintf(stderr, "bench_room: room %d did not come up\n", participants);
                printServerLog(server);
                return 1;
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_room: room %d: %s\n", participants,
                         qPrintable(errorText(error)));
            printServerLog(server);
            return 1;
        }
    }
    return 0;
}

// Room benchmark: starts the development server, joins rooms of 2 and 4
// participants in this process (test-pattern camera and microphone, each a
// user of its own), and prints for each:
//   room N: first remote frame X ms, cpu Y s/s, peak rss Z MB
// X is the median, over the joins, of the time from startRoom to the first
// decoded remote frame; Y is CPU seconds per wall second of this process over
// a steady 10 s; Z is the process's peak resident set.
#include "api/ApiOperations.h"
#include "app/AppError.h"
#include "app/NoticeSink.h"
#include "app/SettingsStore.h"
#include "room/engine/MediaStream.h"
#include "room/engine/PatternCaptureSources.h"
#include "room/engine/RoomSession.h"
#include "room/engine/VideoRenderer.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int joinSamples = 3;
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
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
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
    const QString code = QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code");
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
    std::vector<std::unique_ptr<RoomSession>> sessions;

    // Starts a session for the account; each session reads the stored token
    // when it starts, so the token stays until its channel exists.
    RoomSession *join(const Json &meeting, const Account &account)
    {
        useToken(account.token);
        sessions.push_back(std::make_unique<RoomSession>(meeting, account.user, &notices,
                                                         std::make_shared<PatternCaptureSources>()));
        RoomSession *session = sessions.back().get();
        session->startRoom();
        if (!waitUntil([&] { return session->signal() || session->closing(); }, 20s) || session->closing())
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

// Milliseconds from startRoom to the first decoded remote frame; < 0 when
// none came.
double timedJoin(Room &room, const Json &meeting, const Account &account)
{
    QElapsedTimer clock;
    clock.start();
    RoomSession *session = room.join(meeting, account);
    if (!session || !waitUntil([&] { return hasRemoteFrame(*session) || session->closing(); }, 20s)
        || session->closing()) {
        for (const auto &s : room.sessions)
            std::fprintf(stderr, "bench_room: a session: connecting %d, windows %d, closing %d\n",
                         int(s->connecting()), int(s->smallRenderers().size()), int(s->closing()));
        std::fflush(stderr);
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

// Fills the room, then lets the last participant leave and join again until
// there are enough samples, then measures the whole room for 10 s.
bool measureRoom(int participants, const std::vector<Account> &accounts)
{
    const Json meeting = meetingFor({accounts.begin(), accounts.begin() + participants});
    Room room;
    std::vector<double> firstFrameMs;
    RoomSession *first = room.join(meeting, accounts.front());
    // The first participant has nobody to see yet.
    if (!first || !waitUntil([&] { return !first->connecting() || first->closing(); }, 20s) || first->closing())
        return false;
    for (int i = 1; i < participants; ++i) {
        const double ms = timedJoin(room, meeting, accounts[i]);
        if (ms < 0)
            return false;
        firstFrameMs.push_back(ms);
    }
    while (int(firstFrameMs.size()) < joinSamples) {
        room.leaveLast();
        QTest::qWait(500); // the server notices the departure
        const double ms = timedJoin(room, meeting, accounts[participants - 1]);
        if (ms < 0)
            return false;
        firstFrameMs.push_back(ms);
    }

    QTest::qWait(2000); // let every window fill
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(10000);
    const double cpuPerSecond = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);

    std::sort(firstFrameMs.begin(), firstFrameMs.end());
    const double median = firstFrameMs[firstFrameMs.size() / 2];
    std::printf("room %d: first remote frame %.0f ms, cpu %.2f s/s, peak rss %.0f MB\n", participants,
                median, cpuPerSecond, peakRssMb());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::thread([] {
        std::this_thread::sleep_for(runLimit);
        std::fprintf(stderr, "bench_room: not finished after %d minutes, giving up\n",
                     int(std::chrono::duration_cast<std::chrono::minutes>(runLimit).count()));
        std::fflush(stderr);
        std::_Exit(2);
    }).detach();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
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
        waitForTask(SettingsStore::instance().writeString(SettingsStore::apiServerKey, server.address()));
        for (int i = 1; i <= 4; ++i)
            accounts.push_back(waitForTask(signIn(&server, u"bench%1@example.com"_s.arg(i))));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_room: signing in: %s\n", qPrintable(errorText(error)));
        return 1;
    }
    for (int participants : {2, 4}) {
        try {
            if (!measureRoom(participants, accounts)) {
                std::fprintf(stderr, "bench_room: room %d did not come up\n", participants);
                printServerLog(server);
                return 1;
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_room: room %d: %s\n", participants, qPrintable(errorText(error)));
            printServerLog(server);
            return 1;
        }
    }
    return 0;
}

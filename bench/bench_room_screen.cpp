// Room-screen benchmark: the real RoomPage on the offscreen platform, as the
// host of a development-server meeting with 1, 4, 9 and 15 remote
// participants. Each remote is a demo participant process (a 640x360 test
// pattern at 30 fps and a tone; it decodes nothing itself), made a co-host
// so that its video is shown. For each N it prints, over a steady 10 s:
//   N remote: ui busy B, tile p95 P ms (F fps painted, A arrived; E fps per remote),
//             cpu C cores, rss R MB | remotes D cores, machine idle I%
// B is the UI thread's CPU seconds per wall second (its busy fraction); P
// the 95th percentile of the interval between painted frames of the first
// remote small window, F its painted and A its decoded frames per second,
// E the decoded frames per second of all remotes divided by N;
// C the CPU seconds per wall second of this process (the client only: the
// participants and the server are other processes); R its resident set at
// the end; D the CPU of all participant processes together and I the share
// of the whole machine's CPU left idle (the machine may be shared).
#include "BenchMeetings.h"
#include "PrintedNotices.h"
#include "RunLimit.h"
#include "api/ApiOperations.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/RoomPage.h"
#include "room/screen/SmallWindowRow.h"
#include "room/screen/VideoTile.h"
#include "testkit/DemoParticipantProcess.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/Wait.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int roomSizes[] = {1, 4, 9, 15};
constexpr auto measureTime = 10s;
// Every wait below is bounded; this bounds the rest, so that a run that
// goes wrong still ends.
constexpr auto runLimit = std::chrono::minutes(10);

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double rssMb()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
               ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
               : 0;
}

// CPU time of the calling thread (the UI thread when called from main's
// loop), in seconds: what it spends working rather than waiting.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Member ids of everybody but the local participant, with their roles.
QHash<QString, QString> remoteRoles(const RoomSession &session)
{
    QHash<QString, QString> roles = session.memberRoles();
    roles.remove(session.selfMemberId());
    return roles;
}

// CPU seconds used so far by another process of ours (0 once it is gone).
double processCpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The machine's idle and total CPU time so far (jiffies, all cores).
std::pair<double, double> machineIdleAndTotal()
{
    QFile stat(u"/proc/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return {0, 0};
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    double total = 0;
    for (qsizetype i = 1; i < fields.size(); ++i)
        total += fields[i].toDouble();
    const double idle = fields.size() > 5 ? fields[4].toDouble() + fields[5].toDouble() : 0;
    return {idle, total};
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

class Bench
{
public:
    explicit Bench(DevServer &server) : m_server(server) {}

    bool openRoom()
    {
        const Json host =
            waitForTask(BenchMeetings::signInHost(&m_server, u"host@example.com"_s), 20s);
        m_meeting = waitForTask(BenchMeetings::createMeeting(u"Room screen benchmark"_s), 20s);
        m_code = QString::number(jsonInt(m_meeting, "ID")) + u'-' + jsonString(m_meeting, "Code");

        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *stack = new PageStack(m_window.get());
        layout->addWidget(stack);
        stack->setRoot(new Page(stack));
        m_window->resize(1280, 720);
        m_window->show();
        auto sources = std::make_shared<PatternCaptureSources>();
        m_page = new RoomPage(m_meeting, host, sources);
        m_result.emplace(stack->push(m_page));
        return waitUntil(
            [&] { return !session().connecting() && session().selfRole().has_value(); }, 20s);
    }

    // Adds participants until there are n, makes them co-hosts and waits
    // until a small window of each paints frames.
    bool fillTo(int n)
    {
        while (int(m_participants.size()) < n) {
            auto participant = makeParticipant(int(m_participants.size()) + 1);
            if (!participant)
                return false;
            m_participants.push_back(std::move(participant));
        }
        // A participant whose room failed (to start, or later under load) is
        // started again, a few times at most.
        int restarts = 0;
        for (;;) {
            bool allReady = true;
            for (size_t i = 0; i < m_participants.size(); ++i) {
                if (m_participants[i]->running() &&
                    !m_participants[i]->waitForLine(u"ready"_s).isEmpty())
                    continue;
                if (m_participants[i]->running() || ++restarts > 3) {
                    std::fprintf(stderr, "bench_room_screen: participant %zu did not get ready\n",
                                 i + 1);
                    return false;
                }
                std::fprintf(stderr,
                             "bench_room_screen: participant %zu failed; starting it again\n",
                             i + 1);
                m_participants[i] = makeParticipant(int(i) + 1);
                if (!m_participants[i])
                    return false;
                allReady = false;
            }
            if (!allReady)
                continue;
            const bool inRoom = waitUntil(
                [&] {
                    for (const auto &participant : m_participants) {
                        if (!participant->running())
                            return true; // restart it first
                    }
                    return remoteRoles(session()).size() == n;
                },
                30s);
            if (inRoom && remoteRoles(session()).size() == n)
                break;
            bool anyGone = false;
            for (const auto &participant : m_participants)
                anyGone = anyGone || !participant->running();
            if (!anyGone) {
                std::fprintf(stderr, "bench_room_screen: %d of %d participants in the room\n",
                             int(remoteRoles(session()).size()), n);
                return false;
            }
        }
        const QHash<QString, QString> roles = remoteRoles(session());
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            if (it.value() == u"co-host"_s)
                continue;
            const Json reply = waitForTask(
                Api::assignCoHost(session().sfuAddress(), jsonInt(m_meeting, "ID"), it.key()), 20s);
            waitForTask(session().applyMemberList(reply), 20s);
        }
        return waitUntil(
            [&] {
                const QList<VideoTile *> tiles = m_page->smallWindows()->tiles();
                int painting = 0;
                for (VideoTile *tile : tiles) {
                    if (tile->renderer() &&
                        tile->renderer() != session().smallRenderers().value(QString()) &&
                        tile->paintedFrames() > 0)
                        ++painting;
                }
                return painting >= std::min(n, 4); // the ones scrolled out of sight do not paint
            },
            60s);
    }

    std::unique_ptr<DemoParticipantProcess> makeParticipant(int number) const
    {
        auto participant = std::make_unique<DemoParticipantProcess>(
            QStringList{u"--server"_s, m_server.address(), u"--data"_s, m_server.dataDirectory(),
                        u"--email"_s, u"remote%1@example.com"_s.arg(number), u"--name"_s,
                        u"Remote %1"_s.arg(number), u"--meeting"_s, m_code, u"--send-only"_s});
        return participant->start() ? std::move(participant) : nullptr;
    }

    void measure(int n)
    {
        VideoTile *watched = nullptr;
        for (VideoTile *tile : m_page->smallWindows()->tiles()) {
            if (tile->renderer() &&
                tile->renderer() != session().smallRenderers().value(QString())) {
                watched = tile;
                break;
            }
        }
        std::vector<double> intervals;
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        QMetaObject::Connection painted;
        if (watched) {
            painted = QObject::connect(watched, &VideoTile::framePainted, watched, [&] {
                const qint64 now = clock.nsecsElapsed();
                if (last >= 0)
                    intervals.push_back((now - last) / 1e6);
                last = now;
            });
        }
        QTest::qWait(2000); // settle
        intervals.clear();
        last = -1;
        const quint64 arrivedBefore =
            watched && watched->renderer() ? watched->renderer()->frameCount() : 0;
        const quint64 allBefore = remoteFrames();
        const double remotesBefore = remotesCpuSeconds();
        const auto [idleBefore, totalBefore] = machineIdleAndTotal();
        const double uiBefore = threadCpuSeconds();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(int(std::chrono::milliseconds(measureTime).count()));
        const double seconds = wall.nsecsElapsed() / 1e9;
        const double busy = (threadCpuSeconds() - uiBefore) / seconds;
        const double cores = (cpuSeconds() - cpuBefore) / seconds;
        QObject::disconnect(painted);
        const quint64 arrived =
            (watched && watched->renderer() ? watched->renderer()->frameCount() : 0) -
            arrivedBefore;
        const double allRate = (remoteFrames() - allBefore) / seconds / n;
        const double remotesCores = (remotesCpuSeconds() - remotesBefore) / seconds;
        const auto [idleAfter, totalAfter] = machineIdleAndTotal();
        const double idle =
            totalAfter > totalBefore ? (idleAfter - idleBefore) / (totalAfter - totalBefore) : 0;
        std::printf("%2d remote: ui busy %.2f, tile p95 %.1f ms (%.1f fps painted, %.1f arrived; "
                    "%.1f fps per remote), cpu %.2f cores, rss %.0f MB | remotes %.2f cores, "
                    "machine idle %.0f%%\n",
                    n, busy, percentile(intervals, 0.95), intervals.size() / seconds,
                    arrived / seconds, allRate, cores, rssMb(), remotesCores, idle * 100);
        std::fflush(stdout);
    }

    double remotesCpuSeconds() const
    {
        double seconds = 0;
        for (const auto &participant : m_participants)
            seconds += processCpuSeconds(participant->processId());
        return seconds;
    }

    // Frames decoded so far for every remote window, the large view included.
    quint64 remoteFrames() const
    {
        quint64 frames = 0;
        for (const RendererRow::Entry &entry : session().smallRenderers().entries()) {
            if (!entry.key.isEmpty() && entry.renderer)
                frames += entry.renderer->frameCount();
        }
        if (!session().bigScreenKey().isEmpty() && session().bigScreenRenderer())
            frames += session().bigScreenRenderer()->frameCount();
        return frames;
    }

    void close()
    {
        // Everybody at once, then wait for each to have left.
        for (auto &participant : m_participants)
            participant->requestStop();
        for (auto &participant : m_participants)
            participant->stop();
        m_participants.clear();
        if (m_page && !m_page->isFinished())
            m_page->leave();
        waitUntil([&] { return m_result && m_result->finished(); }, 10s);
        m_window.reset();
        QTest::qWait(500);
    }

private:
    RoomSession &session() const { return m_page->session(); }

    DevServer &m_server;
    Json m_meeting;
    QString m_code;
    std::unique_ptr<QWidget> m_window;
    QPointer<RoomPage> m_page;
    std::optional<PendingCall<QVariant>> m_result;
    std::vector<std::unique_ptr<DemoParticipantProcess>> m_participants;
};

} // namespace

int main(int argc, char **argv)
{
    RunLimit::giveUpAfter("bench_room_screen", runLimit);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Fonts::install();
    QTemporaryDir settings;
    SettingsStore::setStorageForTesting(settings.path(), QString());

    DevServer::Options options;
    options.turn = true; // the meetings name it
    DevServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "bench_room_screen: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    waitForTask(
        SettingsStore::instance().writeString(SettingsStore::apiServerKey, server.address()));
    Bench bench(server);
    int status = 0;
    try {
        if (!bench.openRoom()) {
            std::fprintf(stderr, "bench_room_screen: the room did not open\n");
            return 1;
        }
        for (int n : roomSizes) {
            if (!bench.fillTo(n)) {
                std::fprintf(stderr, "bench_room_screen: the room of %d did not fill\n", n);
                status = 1;
                break;
            }
            bench.measure(n);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_room_screen: %s\n", qPrintable(errorText(error)));
        status = 1;
    }
    bench.close();
    return status;
}

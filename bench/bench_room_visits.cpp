// Room-visit benchmark: one long-lived process enters and leaves the same
// development-server meeting again and again while K remote participants
// (demo participant processes: a 640x360 test pattern and a tone each) send
// video into it. After every visit, once the room has been torn down, it
// prints what the process still holds:
//   K=k visit v (n videos, cpu C cores): rss R MB, pss P MB, heap H MB
//     (in use U, free F, mmap M; A arenas), threads T, fds D, gst objects G
// R and P from /proc/self/status and smaps_rollup; H the memory malloc has
// taken from the system (mallinfo2 arena + hblkhd), U of it handed out, F
// kept free in its arenas, M the part mapped on its own (large blocks); A the
// number of malloc arenas; n the remote videos that arrived in the visit
// (a remote whose room ends is started again for the next; -1: the
// visitor's own room ended early); C the CPU seconds per wall second of this
// process while it stays in the room; G the GstObjects and GstMiniObjects
// alive when the leaks tracer runs (GST_TRACERS=leaks), "-" otherwise. With
// --types the types of those alive after the last visit follow, with their
// counts after the first. At the end of each K:
//   K=k: rss after visit 1 R1 MB, after visit V RV MB (+D MB, S MB per visit)
//
// The visitor is the meeting's host, in the real RoomPage (offscreen), so the
// remote videos are shown as co-hosts and painted as they would be; with
// --engine-only it is a bare RoomSession. Options:
//   --visits V (20)   --remotes 1,8   --stay SECONDS (3, time in the room)
//   --engine-only     --types
//   --trim            (malloc_trim before measuring: what stays is in use or
//                      fragmented, not free space an arena keeps)
#include "BenchMeetings.h"
#include "PrintedNotices.h"
#include "RunLimit.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/NoticeSink.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/gst/SliceAllocator.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/RoomPage.h"
#include "testkit/DemoParticipantProcess.h"
#include "testkit/DevServer.h"
#include "testkit/MallocArenas.h"
#include "testkit/PendingCall.h"
#include "testkit/Wait.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gst/gst.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Options
{
    int visits = 20;
    QList<int> remotes{1, 8};
    int staySeconds = 3;
    bool engineOnly = false;
    bool types = false;
    bool trim = false;
};

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (argument == u"--visits"_s) {
            options.visits = std::max(1, value.toInt());
            ++i;
        } else if (argument == u"--remotes"_s) {
            options.remotes.clear();
            for (const QString &k : value.split(u','))
                options.remotes.push_back(std::max(1, k.toInt()));
            ++i;
        } else if (argument == u"--stay"_s) {
            options.staySeconds = std::max(0, value.toInt());
            ++i;
        } else if (argument == u"--engine-only"_s) {
            options.engineOnly = true;
        } else if (argument == u"--types"_s) {
            options.types = true;
        } else if (argument == u"--trim"_s) {
            options.trim = true;
        }
    }
    return options;
}

// A "Name:   N kB" line of a /proc file, in MB.
double procFieldMb(const QString &path, const QByteArray &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // /proc files report no size: read them whole.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1;
}

int procStatusInt(const QByteArray &name)
{
    return int(procFieldMb(u"/proc/self/status"_s, name) * 1024.0);
}

int openFiles()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

GstTracer *leaksTracer()
{
    GList *tracers = gst_tracing_get_active_tracers();
    GstTracer *found = nullptr;
    for (GList *item = tracers; item; item = item->next) {
        auto *tracer = GST_TRACER(item->data);
        if (!found && g_str_has_prefix(G_OBJECT_TYPE_NAME(tracer), "GstLeaksTracer"))
            found = GST_TRACER(gst_object_ref(tracer));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// Live GStreamer objects by type name; empty without the leaks tracer.
std::optional<QMap<QString, int>> liveGstObjects()
{
    GstTracer *tracer = leaksTracer();
    if (!tracer)
        return std::nullopt;
    GstStructure *info = nullptr;
    g_signal_emit_by_name(tracer, "get-live-objects", &info);
    gst_object_unref(tracer);
    QMap<QString, int> counts;
    if (!info)
        return counts;
    const GValue *list = gst_structure_get_value(info, "live-objects-list");
    for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
        const GstStructure *object = gst_value_get_structure(gst_value_list_get_value(list, i));
        const GValue *value = object ? gst_structure_get_value(object, "object") : nullptr;
        ++counts[QString::fromUtf8(value ? g_type_name(G_VALUE_TYPE(value)) : "?")];
    }
    gst_structure_free(info);
    return counts;
}

struct Figures
{
    double rssMb = 0;
    double pssMb = 0;
    double heapMb = 0;
    double inUseMb = 0;
    double freeMb = 0;
    double mmapMb = 0;
    int arenas = 0;
    int threads = 0;
    int fds = 0;
    std::optional<QMap<QString, int>> gstObjects;
};

Figures measureNow()
{
    const struct mallinfo2 heap = mallinfo2();
    constexpr double mb = 1024.0 * 1024.0;
    Figures figures;
    figures.rssMb = procFieldMb(u"/proc/self/status"_s, "VmRSS");
    figures.pssMb = procFieldMb(u"/proc/self/smaps_rollup"_s, "Pss");
    figures.heapMb = double(heap.arena + heap.hblkhd) / mb;
    figures.inUseMb = double(heap.uordblks + heap.hblkhd) / mb;
    figures.freeMb = double(heap.fordblks) / mb;
    figures.mmapMb = double(heap.hblkhd) / mb;
    figures.arenas = TestKit::mallocArenas();
    figures.threads = procStatusInt("Threads");
    figures.fds = openFiles();
    figures.gstObjects = liveGstObjects();
    return figures;
}

int total(const QMap<QString, int> &counts)
{
    int sum = 0;
    for (int count : counts)
        sum += count;
    return sum;
}

void print(const QString &label, const Figures &f)
{
    const QString objects =
        f.gstObjects ? QString::number(total(*f.gstObjects)) : QStringLiteral("-");
    std::printf("%s: rss %.1f MB, pss %.1f MB, heap %.1f MB (in use %.1f, free %.1f, mmap %.1f; "
                "%d arenas), threads %d, fds %d, gst objects %s\n",
                qPrintable(label), f.rssMb, f.pssMb, f.heapMb, f.inUseMb, f.freeMb, f.mmapMb,
                f.arenas, f.threads, f.fds, qPrintable(objects));
    std::fflush(stdout);
}

// Every type alive after the last visit, with its count after the first.
void printTypes(const QMap<QString, int> &first, const QMap<QString, int> &last)
{
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        std::printf("  %s: %d -> %d\n", qPrintable(it.key()), first.value(it.key()), it.value());
    std::fflush(stdout);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Remote renderers of the session that have decoded a frame.
int remotesWithFrames(const RoomSession &session)
{
    int count = 0;
    for (const RendererRow::Entry &entry : session.smallRenderers().entries()) {
        if (!entry.key.isEmpty() && entry.renderer && entry.renderer->frameCount() > 0)
            ++count;
    }
    if (!session.bigScreenKey().isEmpty() && session.bigScreenRenderer() &&
        session.bigScreenRenderer()->frameCount() > 0)
        ++count;
    return count;
}

class Visitor
{
public:
    Visitor(DevServer &server, const Options &options) : m_server(server), m_options(options) {}

    bool prepare(int remotes)
    {
        m_host = waitForTask(BenchMeetings::signInHost(&m_server, u"host@example.com"_s), 20s);
        m_meeting = waitForTask(BenchMeetings::createMeeting(u"Room visits benchmark"_s), 20s);
        m_participants.resize(size_t(remotes));
        m_remotes = remotes;
        return startRemotes();
    }

    // Starts the remotes that are not running (a participant's room can end
    // under load, or on a renegotiation it cannot apply) and waits until they
    // are in the room.
    bool startRemotes()
    {
        const QString code =
            QString::number(jsonInt(m_meeting, "ID")) + u'-' + jsonString(m_meeting, "Code");
        std::vector<DemoParticipantProcess *> started;
        for (size_t i = 0; i < m_participants.size(); ++i) {
            if (m_participants[i] && m_participants[i]->running())
                continue;
            m_participants[i] = std::make_unique<DemoParticipantProcess>(QStringList{
                u"--server"_s, m_server.address(), u"--data"_s, m_server.dataDirectory(),
                u"--email"_s, u"remote%1@example.com"_s.arg(i + 1), u"--name"_s,
                u"Remote %1"_s.arg(i + 1), u"--meeting"_s, code, u"--send-only"_s});
            if (!m_participants[i]->start())
                return false;
            started.push_back(m_participants[i].get());
        }
        for (DemoParticipantProcess *participant : started) {
            if (participant->waitForLine(u"ready"_s).isEmpty())
                return false;
        }
        return true;
    }

    // One visit: enter, wait for every remote video, stay, leave, and wait
    // until the session is gone. Returns the number of remote videos that
    // arrived, -1 when the room ended early, nothing when the benchmark
    // cannot go on.
    std::optional<int> visit()
    {
        if (!startRemotes()) {
            std::fprintf(stderr, "bench_room_visits: the remotes did not get ready\n");
            return std::nullopt;
        }
        m_stayCores = 0;
        QPointer<RoomSession> session = m_options.engineOnly ? enterEngine() : enterScreen();
        auto allArrived = [&] {
            return session->closing() ||
                   (!session->connecting() && remotesWithFrames(*session) >= m_remotes);
        };
        bool ok = session && waitUntil(allArrived, 40s) && !session->closing();
        if (ok && !m_options.engineOnly)
            showRemotes(*session);
        if (ok)
            stay();
        const int arrived = session ? remotesWithFrames(*session) : 0;
        ok = ok || (session && !session->closing() && arrived > 0);
        leave();
        if (!waitUntil([&] { return session.isNull(); }, 30s)) {
            std::fprintf(stderr, "bench_room_visits: the session was not released\n");
            return std::nullopt;
        }
        QTest::qWait(1000); // the server notices the departure; late hops drain
        return ok ? arrived : -1;
    }

    // CPU seconds per wall second of this process during the last stay.
    double stayCores() const { return m_stayCores; }

    void stopRemotes()
    {
        for (auto &participant : m_participants)
            participant->requestStop();
        for (auto &participant : m_participants)
            participant->stop();
        m_participants.clear();
    }

private:
    void stay()
    {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(m_options.staySeconds * 1000);
        m_stayCores = (cpuSeconds() - cpuBefore) / std::max(1e-3, wall.nsecsElapsed() / 1e9);
    }

    RoomSession *enterEngine()
    {
        m_session = std::make_unique<RoomSession>(m_meeting, m_host, &m_notices,
                                                  std::make_shared<PatternCaptureSources>());
        m_session->startRoom();
        return m_session.get();
    }

    RoomSession *enterScreen()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *stack = new PageStack(m_window.get());
        layout->addWidget(stack);
        stack->setRoot(new Page(stack));
        m_window->resize(1280, 720);
        m_window->show();
        m_page = new RoomPage(m_meeting, m_host, std::make_shared<PatternCaptureSources>());
        m_result.emplace(stack->push(m_page));
        return &m_page->session();
    }

    // Makes every remote a co-host, so that the screen shows its video.
    bool showRemotes(RoomSession &session)
    {
        QHash<QString, QString> roles = session.memberRoles();
        roles.remove(session.selfMemberId());
        for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
            if (it.value() == u"co-host"_s)
                continue;
            const Json reply = waitForTask(
                Api::assignCoHost(session.sfuAddress(), jsonInt(m_meeting, "ID"), it.key()), 20s);
            waitForTask(session.applyMemberList(reply), 20s);
        }
        return true;
    }

    void leave()
    {
        if (m_options.engineOnly) {
            if (m_session) {
                m_session->leave();
                waitForTask(m_session->teardownRoom(), 20s);
                m_session.reset();
            }
            return;
        }
        if (m_page && !m_page->isFinished())
            m_page->leave();
        waitUntil([&] { return m_result && m_result->finished(); }, 10s);
        m_result.reset();
        m_window.reset();
    }

    DevServer &m_server;
    const Options &m_options;
    PrintedNotices m_notices{u"bench_room_visits"_s};
    Json m_host;
    Json m_meeting;
    int m_remotes = 0;
    double m_stayCores = 0;
    std::vector<std::unique_ptr<DemoParticipantProcess>> m_participants;
    std::unique_ptr<RoomSession> m_session; // --engine-only
    std::unique_ptr<QWidget> m_window;
    QPointer<RoomPage> m_page;
    std::optional<PendingCall<QVariant>> m_result;
};

bool runVisits(DevServer &server, const Options &options, int remotes)
{
    Visitor visitor(server, options);
    if (!visitor.prepare(remotes)) {
        std::fprintf(stderr, "bench_room_visits: the %d remotes did not get ready\n", remotes);
        return false;
    }
    print(u"K=%1 before"_s.arg(remotes), measureNow());
    Figures first;
    Figures last;
    for (int v = 1; v <= options.visits; ++v) {
        const std::optional<int> videos = visitor.visit();
        if (!videos)
            return false;
        if (options.trim)
            malloc_trim(0);
        last = measureNow();
        if (v == 1)
            first = last;
        // Fewer videos than remotes: some remote's room ended during the
        // visit; -1: the visitor's own room ended early (it still counts, as
        // a visit of the app would).
        print(u"K=%1 visit %2 (%3 videos, cpu %4 cores)"_s.arg(remotes).arg(v).arg(*videos).arg(
                  visitor.stayCores(), 0, 'f', 2),
              last);
    }
    visitor.stopRemotes();
    const double growth = last.rssMb - first.rssMb;
    std::printf("K=%d: rss after visit 1 %.1f MB, after visit %d %.1f MB (%+.1f MB, %.2f MB per "
                "visit)\n",
                remotes, first.rssMb, options.visits, last.rssMb, growth,
                options.visits > 1 ? growth / (options.visits - 1) : 0.0);
    if (options.types && first.gstObjects && last.gstObjects)
        printTypes(*first.gstObjects, *last.gstObjects);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SliceAllocator::useMalloc(argv); // as the app runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const Options options = parseOptions(QApplication::arguments());
    // Every wait is bounded; this bounds the rest (a GStreamer call that never
    // returns), so a run that goes wrong still ends.
    const auto runLimit = std::chrono::minutes(5) + options.visits * 20s * options.remotes.size();
    RunLimit::giveUpAfter("bench_room_visits", runLimit);
    Fonts::install();
    DtlsCertificate::prepareInBackground();
    QTemporaryDir settings;
    SettingsStore::setStorageForTesting(settings.path(), QString());
    print(u"start"_s, measureNow());

    DevServer::Options serverOptions;
    serverOptions.turn = true; // the meetings name it
    DevServer server(serverOptions);
    if (!server.start()) {
        std::fprintf(stderr, "bench_room_visits: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    waitForTask(
        SettingsStore::instance().writeString(SettingsStore::apiServerKey, server.address()));
    try {
        for (int remotes : options.remotes) {
            if (!runVisits(server, options, remotes))
                return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_room_visits: %s\n", qPrintable(errorText(error)));
        return 1;
    }
    return 0;
}

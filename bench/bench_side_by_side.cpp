// Side by side with a browser: the real RoomPage (offscreen platform) as the
// host of a development-server meeting, and Debian's headless Chromium
// participants (bench/browser/room.html: own preview large and mirrored,
// every remote video in a tile) in the same rooms of 2, 4 and 8. Everybody
// sends a 640x360 30 fps camera (the app a test pattern, Chromium its fake
// camera); the Chromium guests are made co-hosts so that the app shows them.
// For each room size it prints:
//   room of N: app cpu A cores, pss P MB, threads T | chromium cpu C, pss Q MB
//              | app/chromium cpu X, pss Y
//   room of N: app pss anon A MB, file F MB; heap in use H MB
//   room of N: app threads: NAME COUNT, ...
//   room of N: join app med/max M/W ms (K), chromium med/max M/W ms (K)
//   room of N: app join phases (median ms): PHASE MS, ...
//   room of N: chromium join phases (median ms): PHASE MS, ...
// A and C are CPU seconds per wall second of the app's process and of one
// Chromium participant (its browser and all its child processes; the median
// over the participants), each the median of several windows; P and Q their
// proportional set sizes; T the app's threads. Join is "Enter Meeting" (a
// new RoomPage) to the first remote picture for the app, and the join
// message (camera, connection) to the first remote frame presented for a
// Chromium participant that leaves and joins again; both enter a room of N.
// At the end: what each added remote video costs (room of 2 to the largest),
// the app's threads per added remote stream, and its RSS after 20 visits.
// The machine may be shared: the ratios of one run are what count.
#include "BenchMeetings.h"
#include "ChromiumParticipant.h"
#include "DevServerMeetings.h"
#include "RunLimit.h"
#include "api/ApiOperations.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Page.h"
#include "app/widgets/PageStack.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/session/SignalChannel.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/RoomPage.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// As root, this process and all it starts (the development server, coturn,
// Chromium) live in a network namespace with nothing but loopback: no
// packet can leave the machine, whatever the browser tries. Before any thread.
const bool s_loopbackOnly = [] {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up =
        fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
        (request.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0)
        close(fd);
    return up;
}();

constexpr auto runLimit = std::chrono::minutes(25);

// The steps of a browser's join that bench/browser/room.html marks, in
// their order (the app's own are JoinPhases).
constexpr std::array browserPhaseNames{"capture", "signalling", "offer",
                                       "answer",  "connected",  "first frame"};

// Runs the event loop, as the app's own does, until the condition holds or
// the limit has passed; returns whether it held. The test kit's waitUntil
// (QTest::qWait) sleeps 10 ms between turns of the loop, so every step of a
// join that hops from a streaming thread to the UI thread (each webrtcbin
// promise, each remote track, each frame) waited up to 10 ms there: the joins
// are timed with this instead. The condition is checked every few ms; the
// figures are the session's own marks, not the time of the check.
template <typename Condition> bool runUntil(Condition condition, std::chrono::milliseconds limit)
{
    if (condition())
        return true;
    const QDeadlineTimer deadline(limit);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return condition();
}

void runFor(std::chrono::milliseconds time)
{
    runUntil([] { return false; }, time);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields of /proc/PID/stat after the command name (which may hold blanks).
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray text = readProc(u"/proc/%1/stat"_s.arg(pid));
    if (text.isEmpty())
        return {};
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

double cpuSecondsOf(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// One field of /proc/PID/smaps_rollup ("Pss", "Pss_Anon", ...), MB.
double rollupMbOf(qint64 pid, const QByteArray &field)
{
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : readProc(u"/proc/%1/smaps_rollup"_s.arg(pid)).split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double pssMbOf(qint64 pid)
{
    return rollupMbOf(pid, "Pss");
}

// What malloc has handed out and not had back (arenas and mapped blocks), MB.
double heapInUseMb()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

double rssMbOf(qint64 pid)
{
    for (const QByteArray &line : readProc(u"/proc/%1/status"_s.arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

int threadsOf(qint64 pid)
{
    return int(
        QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The process's threads by name, numbers folded ("queue12:src" counts as
// "queue#:src"), most first.
QString threadNames(qint64 pid)
{
    QMap<QString, int> counts;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString name = QString::fromUtf8(readProc(tasks + u'/' + task + u"/comm"_s)).trimmed();
        name.replace(QRegularExpression(u"[0-9]+"_s), u"#"_s);
        ++counts[name];
    }
    QList<std::pair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList parts;
    for (const auto &[count, name] : sorted)
        parts.append(u"%1 %2"_s.arg(name).arg(count));
    return parts.join(u", "_s);
}

// Every process's parent, from /proc.
QHash<qint64, qint64> parents()
{
    QHash<qint64, qint64> result;
    for (const QString &name : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1)
            result.insert(pid, fields[1].toLongLong());
    }
    return result;
}

// One process tree per Chromium participant: each browser is a child of
// this process running Chromium's binary.
std::vector<std::vector<qint64>> chromiumTrees()
{
    const QHash<qint64, qint64> parentOf = parents();
    std::vector<std::vector<qint64>> trees;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        if (it.value() != getpid())
            continue;
        const QByteArray command = readProc(u"/proc/%1/cmdline"_s.arg(it.key()));
        if (!command.contains("chrom"))
            continue;
        std::vector<qint64> tree{it.key()};
        // Children are found by walking up from every process.
        for (auto other = parentOf.cbegin(); other != parentOf.cend(); ++other) {
            qint64 up = other.value();
            for (int depth = 0; up > 1 && depth < 16; ++depth) {
                if (up == it.key()) {
                    tree.push_back(other.key());
                    break;
                }
                up = parentOf.value(up, 0);
            }
        }
        trees.push_back(std::move(tree));
    }
    return trees;
}

double treeCpuSeconds(const std::vector<qint64> &tree)
{
    double seconds = 0;
    for (qint64 pid : tree)
        seconds += cpuSecondsOf(pid);
    return seconds;
}

double treePssMb(const std::vector<qint64> &tree)
{
    double mb = 0;
    for (qint64 pid : tree)
        mb += pssMbOf(pid);
    return mb;
}

struct Figures
{
    double appCpu = 0, appPss = 0, chromiumCpu = 0, chromiumPss = 0;
    // The app's PSS split: its own anonymous pages and its share of the
    // mapped files (libraries, which other processes on the machine share,
    // so this part moves with what else runs), and malloc's part in use.
    double appPssAnon = 0, appPssFile = 0, appHeap = 0;
    int appThreads = 0;
    QString threadNames;
};

class SideBySide
{
public:
    SideBySide(DevServer &server, int joins) : m_server(server), m_joins(joins) {}

    bool signIn(int guests)
    {
        const ServerAddress api = ServerAddress::parse(m_server.address());
        m_hostToken =
            waitForTask(DevServerMeetings::signIn(api, &m_server, u"host@example.com"_s), 20s);
        TestKit::useToken(m_hostToken);
        m_host = waitForTask(DevServerMeetings::nameAndLoad(u"Host"_s), 20s);
        for (int i = 1; i <= guests; ++i) {
            m_guestTokens.append(waitForTask(
                DevServerMeetings::signIn(api, &m_server, u"guest%1@example.com"_s.arg(i)), 20s));
            TestKit::useToken(m_guestTokens.last());
            waitForTask(DevServerMeetings::nameAndLoad(u"Guest %1"_s.arg(i)), 20s);
        }
        TestKit::useToken(m_hostToken);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_stack = new PageStack(m_window.get());
        layout->addWidget(m_stack);
        m_stack->setRoot(new Page(m_stack));
        m_window->resize(1280, 720);
        m_window->show();
        return true;
    }

    // One room of n: the app and n - 1 browsers. Prints its figures.
    bool run(int n)
    {
        const int guests = n - 1;
        m_meeting = DevServerMeetings::runningMeetingWith(m_hostToken, m_guestTokens.mid(0, guests),
                                                          u"Side by side %1"_s.arg(n));
        TestKit::useToken(m_hostToken);
        m_turnCredential = waitForTask(Api::getTurnCredential(), 20s);
        if (!enter() || !turnCameraOn())
            return fail("the app's room did not open");
        for (int i = 0; i < guests; ++i) {
            auto browser = std::make_unique<ChromiumParticipant>();
            if (!browser->start(serverKeyHash()))
                return fail("Chromium: " + browser->errorText().toStdString());
            m_browsers.push_back(std::move(browser));
            m_browserIds.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
            m_browsers.back()->join(joinSettings(i));
        }
        if (!waitForRemotes(guests, 60s))
            return fail("the app does not see every browser");
        makeCoHosts();
        if (!reportGuestCamerasOn(guests))
            return fail("the app still shows a browser's camera as off");
        if (!waitUntil([&] { return browsersSeeAll(n - 1); }, 60s))
            return fail("a browser does not see every other participant");
        const Figures figures = steady(3, 5s);
        std::vector<double> appJoins, browserJoins;
        for (int k = 0; k < m_joins; ++k) {
            const double app = appJoin(guests);
            if (app < 0)
                return fail("the app's visit saw no remote picture");
            appJoins.push_back(app);
            const double browser = browserJoin(k % guests);
            if (browser < 0)
                return fail("a browser's join saw no remote picture");
            browserJoins.push_back(browser);
        }
        std::printf("room of %d: app cpu %.3f cores, pss %.0f MB, threads %d | chromium cpu %.3f, "
                    "pss %.0f MB | app/chromium cpu %.2f, pss %.2f\n",
                    n, figures.appCpu, figures.appPss, figures.appThreads, figures.chromiumCpu,
                    figures.chromiumPss, figures.appCpu / figures.chromiumCpu,
                    figures.appPss / figures.chromiumPss);
        std::printf("room of %d: app pss anon %.1f MB, file %.1f MB; heap in use %.1f MB\n", n,
                    figures.appPssAnon, figures.appPssFile, figures.appHeap);
        std::printf("room of %d: app threads: %s\n", n, qPrintable(figures.threadNames));
        std::printf(
            "room of %d: join app med/max %.0f/%.0f ms (%zu), chromium med/max %.0f/%.0f ms "
            "(%zu)\n",
            n, median(appJoins), maximum(appJoins), appJoins.size(), median(browserJoins),
            maximum(browserJoins), browserJoins.size());
        QStringList phases;
        for (int phase = 0; phase < JoinPhases::PhaseCount; ++phase)
            phases.append(
                u"%1 %2"_s.arg(QString::fromLatin1(JoinPhases::name(JoinPhases::Phase(phase))))
                    .arg(median(m_phases[phase]), 0, 'f', 0));
        std::printf("room of %d: app join phases (median ms): %s\n", n,
                    qPrintable(phases.join(u", "_s)));
        QStringList browserPhases;
        for (const char *phase : browserPhaseNames)
            browserPhases.append(u"%1 %2"_s.arg(QString::fromLatin1(phase))
                                     .arg(median(m_browserPhases[phase]), 0, 'f', 0));
        std::printf("room of %d: chromium join phases (median ms): %s\n", n,
                    qPrintable(browserPhases.join(u", "_s)));
        for (auto &phase : m_phases)
            phase.clear();
        m_browserPhases.clear();
        std::fflush(stdout);
        m_figures.emplace_back(n, figures);
        leave();
        m_browsers.clear();
        m_browserIds.clear();
        QTest::qWait(1000);
        return true;
    }

    void summary() const
    {
        if (m_figures.size() < 2)
            return;
        const auto &[n0, first] = m_figures.front();
        const auto &[n1, last] = m_figures.back();
        const double added = n1 - n0;
        std::printf("per added remote video (room of %d to %d): app %.3f cores, %.1f MB; chromium "
                    "%.3f cores, %.1f MB\n",
                    n0, n1, (last.appCpu - first.appCpu) / added,
                    (last.appPss - first.appPss) / added,
                    (last.chromiumCpu - first.chromiumCpu) / added,
                    (last.chromiumPss - first.chromiumPss) / added);
        std::printf(
            "per added remote video (room of %d to %d): app pss anon %.1f MB, file %.1f MB, "
            "heap in use %.1f MB\n",
            n0, n1, (last.appPssAnon - first.appPssAnon) / added,
            (last.appPssFile - first.appPssFile) / added, (last.appHeap - first.appHeap) / added);
        std::printf("app threads per added remote stream: %.1f\n",
                    (last.appThreads - first.appThreads) / added);
        std::fflush(stdout);
    }

    void close()
    {
        leave();
        m_browsers.clear();
        m_window.reset();
    }

private:
    bool fail(const std::string &what)
    {
        std::fprintf(stderr, "bench_side_by_side: %s\n", what.c_str());
        return false;
    }

    RoomSession &session() const { return m_page->session(); }

    // "Enter Meeting": a new RoomPage, until it is in the meeting.
    bool enter()
    {
        auto sources = std::make_shared<PatternCaptureSources>();
        QElapsedTimer built;
        built.start();
        m_page = new RoomPage(m_meeting, m_host, sources);
        m_result.emplace(m_stack->push(m_page));
        m_pageBuiltMs = built.nsecsElapsed() / 1e6;
        if (++m_visits == 20) {
            std::printf("app rss after 20 room visits: %.0f MB\n", rssMbOf(getpid()));
            std::fflush(stdout);
        }
        return runUntil([&] { return !session().connecting() && session().selfRole().has_value(); },
                        20s);
    }

    // The camera on, as its Video control does: the room starts with it
    // off, and the control acts only once the room is ready for it.
    bool turnCameraOn()
    {
        auto *video = m_page->findChild<IconButton *>(u"videoControl"_s);
        QElapsedTimer clock;
        clock.start();
        while (video && !session().cameraOn() && clock.elapsed() < 20000) {
            if (!session().switchingMedia())
                video->click();
            QTest::qWait(200);
        }
        return waitUntil([&] { return session().cameraOn() && !session().switchingMedia(); }, 20s);
    }

    void leave()
    {
        if (m_page && !m_page->isFinished())
            m_page->leave();
        waitUntil([&] { return !m_result || m_result->finished(); }, 10s);
        m_result.reset();
    }

    // Remote renderers that have shown a frame, or that no window draws
    // (a small window out of sight decodes nothing).
    int remotesWithFrames() const
    {
        if (!m_page)
            return 0;
        auto counts = [](const VideoRenderer *renderer) {
            return renderer && (renderer->frameCount() > 0 || !renderer->shown());
        };
        int count = 0;
        for (const RendererRow::Entry &entry : session().smallRenderers().entries()) {
            if (!entry.key.isEmpty() && counts(entry.renderer))
                ++count;
        }
        if (!session().bigScreenKey().isEmpty() && counts(session().bigScreenRenderer()))
            ++count;
        return count;
    }

    bool waitForRemotes(int count, std::chrono::milliseconds limit)
    {
        return waitUntil([&] { return remotesWithFrames() >= count; }, limit);
    }

    void makeCoHosts()
    {
        QHash<QString, QString> roles = session().memberRoles();
        for (const QString &id : m_browserIds) {
            if (roles.value(id) == u"co-host"_s)
                continue;
            const Json reply = waitForTask(
                Api::assignCoHost(session().sfuAddress(), jsonInt(m_meeting, "ID"), id), 20s);
            waitForTask(session().applyMemberList(reply), 20s);
        }
    }

    // A member joins with its video marked off, and the room shows a
    // placeholder (and decodes nothing) for such a member until it says its
    // camera is on, as the app's Video control does. The browsers send from
    // the start, so they say it here.
    bool reportGuestCamerasOn(int guests)
    {
        const qint64 meetingId = jsonInt(m_meeting, "ID");
        for (int i = 0; i < guests; ++i) {
            TestKit::useToken(m_guestTokens[i]);
            waitForTask(Api::updateVideoDisabled(session().sfuAddress(), meetingId, false), 20s);
        }
        TestKit::useToken(m_hostToken);
        return waitUntil(
            [&] {
                for (const QString &id : std::as_const(m_browserIds)) {
                    if (session().memberVideoDisabled(id))
                        return false;
                }
                return true;
            },
            20s);
    }

    bool browsersSeeAll(int count) const
    {
        for (const auto &browser : m_browsers) {
            const Json &report = browser->report();
            if (!report.is_object() || !report.contains("remote"))
                return false;
            int seen = 0;
            for (const auto &[id, entry] : report["remote"].items())
                seen += entry.value("framesDecoded", 0) > 0 ? 1 : 0;
            if (seen < count)
                return false;
        }
        return true;
    }

    Json joinSettings(int browser) const
    {
        const Json configuration = PeerLink::peerConfiguration(false, jsonString(m_meeting, "TURN"),
                                                               m_turnCredential, QString());
        return Json{
            {"signalUrl", SignalChannel::signalUrl(session().sfuAddress(), m_guestTokens[browser],
                                                   m_meeting, m_browserIds[browser])
                              .toString()
                              .toStdString()},
            {"iceServers", configuration["iceServers"]}};
    }

    Figures steady(int windows, std::chrono::milliseconds window)
    {
        QTest::qWait(2000); // settle after the co-host changes
        std::vector<double> appCpu, browserCpu;
        for (int w = 0; w < windows; ++w) {
            const std::vector<std::vector<qint64>> trees = chromiumTrees();
            std::vector<double> before;
            for (const auto &tree : trees)
                before.push_back(treeCpuSeconds(tree));
            const double appBefore = cpuSecondsOf(getpid());
            QElapsedTimer wall;
            wall.start();
            QTest::qWait(int(window.count()));
            const double seconds = wall.nsecsElapsed() / 1e9;
            appCpu.push_back((cpuSecondsOf(getpid()) - appBefore) / seconds);
            std::vector<double> each;
            for (size_t i = 0; i < trees.size(); ++i)
                each.push_back((treeCpuSeconds(trees[i]) - before[i]) / seconds);
            browserCpu.push_back(median(each));
        }
        Figures figures;
        figures.appCpu = median(appCpu);
        figures.chromiumCpu = median(browserCpu);
        figures.appPss = pssMbOf(getpid());
        figures.appPssAnon = rollupMbOf(getpid(), "Pss_Anon");
        figures.appPssFile = rollupMbOf(getpid(), "Pss_File");
        figures.appHeap = heapInUseMb();
        figures.appThreads = threadsOf(getpid());
        figures.threadNames = threadNames(getpid());
        std::vector<double> pss;
        for (const auto &tree : chromiumTrees())
            pss.push_back(treePssMb(tree));
        figures.chromiumPss = median(pss);
        return figures;
    }

    // Leaves and enters again: "Enter Meeting" to the first remote picture, ms.
    double appJoin(int remotes)
    {
        leave();
        runFor(500ms);
        enter();
        // The session marks when the first remote picture reached the UI
        // thread, from the start of its start-up (the page's last step).
        if (!runUntil([&] { return session().joinPhases().reached(JoinPhases::FirstFrame); }, 20s))
            return -1;
        const double ms = m_pageBuiltMs + session().joinPhases().at(JoinPhases::FirstFrame);
        for (int phase = 0; phase < JoinPhases::PhaseCount; ++phase)
            m_phases[phase].push_back(session().joinPhases().at(JoinPhases::Phase(phase)));
        turnCameraOn();
        // Everybody back before the next step, so that the rooms stay of n.
        if (!waitForRemotes(remotes, 20s))
            std::fprintf(stderr, "bench_side_by_side: the app's visit sees %d of %d browsers\n",
                         remotesWithFrames(), remotes);
        return ms;
    }

    // One browser leaves and joins again; its own time to a remote picture.
    double browserJoin(int index)
    {
        ChromiumParticipant &browser = *m_browsers[size_t(index)];
        const qint64 joinsBefore = jsonInt(browser.report(), "joinCount");
        // A new member, as a browser that reloads its page: under its old id
        // the room would first have to see the old connection go.
        m_browserIds[index] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        browser.join(joinSettings(index));
        qint64 ms = 0;
        if (!runUntil(
                [&] {
                    const Json &report = browser.report();
                    if (jsonInt(report, "joinCount") <= joinsBefore)
                        return false;
                    ms = jsonInt(report, "joinMs");
                    return ms > 0;
                },
                20s))
            return -1;
        if (auto phases = browser.report().find("phases");
            phases != browser.report().end() && phases->is_object()) {
            for (const char *phase : browserPhaseNames) {
                if (auto at = phases->find(phase); at != phases->end() && at->is_number())
                    m_browserPhases[phase].push_back(at->get<double>());
            }
        }
        // The app sees it again before the next step.
        if (!waitForRemotes(int(m_browsers.size()), 20s))
            std::fprintf(stderr, "bench_side_by_side: the app lost a rejoined browser\n");
        return double(ms);
    }

    QByteArray serverKeyHash() const
    {
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(m_server.dataDirectory() + u"/server.crt"_s);
        if (certificates.isEmpty())
            return {};
        return QCryptographicHash::hash(certificates.first().publicKey().toDer(),
                                        QCryptographicHash::Sha256)
            .toBase64();
    }

    DevServer &m_server;
    int m_joins;
    int m_visits = 0;
    QString m_hostToken;
    Json m_host;
    QStringList m_guestTokens;
    Json m_meeting;
    QString m_turnCredential;
    std::unique_ptr<QWidget> m_window;
    PageStack *m_stack = nullptr;
    QPointer<RoomPage> m_page;
    std::optional<PendingCall<QVariant>> m_result;
    std::vector<std::unique_ptr<ChromiumParticipant>> m_browsers;
    QStringList m_browserIds;
    std::vector<std::pair<int, Figures>> m_figures;
    std::array<std::vector<double>, JoinPhases::PhaseCount> m_phases;
    std::map<std::string, std::vector<double>> m_browserPhases;
    double m_pageBuiltMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    RunLimit::giveUpAfter("bench_side_by_side", runLimit);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Fonts::install();
    std::vector<int> sizes{2, 4, 8};
    int joins = 10;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--joins"_s) {
            joins = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == u"--sizes"_s) {
            sizes.clear();
            for (const QString &size : arguments[i + 1].split(u','))
                sizes.push_back(std::max(2, size.toInt()));
        }
    }
    if (ChromiumParticipant::executable().isEmpty()) {
        std::fprintf(stderr, "bench_side_by_side: Chromium is not installed\n");
        return 1;
    }
    std::printf("network: %s\n",
                s_loopbackOnly ? "a namespace with loopback only" : "the machine's");
    QTemporaryDir settings;
    SettingsStore::setStorageForTesting(settings.path(), QString());
    DevServer::Options options;
    options.turn = true; // the meetings name it
    DevServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "bench_side_by_side: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    TestKit::writeSetting(SettingsStore::apiServerKey, server.address());
    SideBySide bench(server, joins);
    int status = 0;
    try {
        bench.signIn(*std::max_element(sizes.begin(), sizes.end()) - 1);
        for (int n : sizes) {
            if (!bench.run(n)) {
                status = 1;
                break;
            }
        }
        bench.summary();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_side_by_side: %s\n", qPrintable(errorText(error)));
        status = 1;
    }
    bench.close();
    return status;
}

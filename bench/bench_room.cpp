// Room benchmark: starts the development server, joins rooms of 2 and 4
// participants in this process (test-pattern camera and microphone), and
// prints for each:
//   room N: first remote frame X ms, cpu Y s/s, peak rss Z MB
// X is the median, over the joins, of the time from startRoom to the first
// decoded remote frame; Y is CPU seconds per wall second over a steady 10 s;
// Z is the process's peak resident set.
#include "api/ApiOperations.h"
#include "app/AppError.h"
#include "app/NoticeSink.h"
#include "app/SettingsStore.h"
#include "app/TimeDisplay.h"
#include "room/engine/MediaStream.h"
#include "room/engine/PatternCaptureSources.h"
#include "room/engine/RoomSession.h"
#include "room/engine/VideoRenderer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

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

void spin(std::chrono::milliseconds time)
{
    QDeadlineTimer deadline(time);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template<typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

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

// The development server on loopback, with one signed-in user and a meeting.
struct DevServer
{
    QTemporaryDir data;
    QProcess process;
    QString address;

    bool start()
    {
        const quint16 port = freePort();
        address = u"127.0.0.1:%1"_s.arg(port);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(data.filePath(u"server.log"_s));
        process.start(QString::fromUtf8(PARLAVO_DEVSERVER),
                      {u"--listen"_s, address, u"--data"_s, data.path(), u"--turn-port"_s,
                       QString::number(freePort())});
        if (!process.waitForStarted(5000))
            return false;
        const QString ca = data.filePath(u"ca.crt"_s);
        if (!spinUntil([&] { return QFile::exists(ca); }, 10s))
            return false;
        spin(300ms);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(ca);
        QSslConfiguration::setDefaultConfiguration(tls);
        return true;
    }

    QString codeFor(const QString &email)
    {
        QFile outbox(data.filePath(u"outbox.txt"_s));
        QString code;
        if (outbox.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : outbox.readAll().split('\n')) {
                const QList<QByteArray> parts = line.trimmed().split(' ');
                if (parts.size() == 2 && QString::fromUtf8(parts[0]) == email)
                    code = QString::fromUtf8(parts[1]);
            }
        }
        return code;
    }

    ~DevServer()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

QCoro::Task<Json> signInAndCreateMeeting(DevServer &server)
{
    const ServerAddress api = ServerAddress::parse(server.address);
    co_await SettingsStore::instance().writeString(SettingsStore::apiServerKey, server.address);
    const QString email = u"bench@example.com"_s;
    const QString codeToken = co_await Api::signinSendCode(api, email);
    const QString token = co_await Api::signin(api, email, server.codeFor(email), codeToken);
    co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, token.trimmed());
    Api::NewMeeting meeting;
    meeting.isAudienceDefault = 1;
    meeting.beginAt = TimeDisplay::nowEpochSeconds();
    meeting.endAt = meeting.beginAt + 3600;
    meeting.topic = u"Benchmark"_s;
    co_return co_await Api::createMeeting(QString(), meeting);
}

bool hasRemoteFrame(const RoomSession &session)
{
    for (const RendererRow::Entry &entry : session.smallRenderers().entries()) {
        if (!entry.key.isEmpty() && entry.renderer && entry.renderer->frameCount() > 0)
            return true;
    }
    return false;
}

// Joins participants one after the other (each measured until it sees a
// remote frame), then measures the whole room for 10 s.
bool measureRoom(int participants, const Json &meeting)
{
    QuietNotices notices;
    std::vector<std::unique_ptr<RoomSession>> sessions;
    std::vector<double> firstFrameMs;
    const Json user{{"ID", jsonInt(meeting, "UserID")}, {"Name", "Bench"}};
    for (int i = 0; i < participants; ++i) {
        sessions.push_back(std::make_unique<RoomSession>(meeting, user, &notices,
                                                         std::make_shared<PatternCaptureSources>()));
        RoomSession &session = *sessions.back();
        QElapsedTimer clock;
        clock.start();
        session.startRoom();
        // The first participant has nobody to see yet.
        if (i == 0) {
            if (!spinUntil([&] { return !session.connecting(); }, 15s))
                return false;
            continue;
        }
        if (!spinUntil([&] { return hasRemoteFrame(session) || session.closing(); }, 20s)
            || session.closing())
            return false;
        firstFrameMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    spin(2s); // let every window fill
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(10s);
    const double cpuPerSecond = (cpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);

    for (auto &session : sessions) {
        session->leave();
        QCoro::waitFor(session->teardownRoom());
    }
    sessions.clear();

    std::sort(firstFrameMs.begin(), firstFrameMs.end());
    const double median = firstFrameMs.empty() ? 0 : firstFrameMs[firstFrameMs.size() / 2];
    std::printf("room %d: first remote frame %.0f ms, cpu %.2f s/s, peak rss %.0f MB\n", participants,
                median, cpuPerSecond, peakRssMb());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir settings;
    SettingsStore::setStorageForTesting(settings.path(), QString());

    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_room: the development server did not start\n");
        return 1;
    }
    Json meeting;
    try {
        meeting = QCoro::waitFor(signInAndCreateMeeting(server));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_room: %s\n", qPrintable(errorText(error)));
        return 1;
    }
    for (int participants : {2, 4}) {
        if (!measureRoom(participants, meeting)) {
            std::fprintf(stderr, "bench_room: room %d did not come up\n", participants);
            return 1;
        }
    }
    return 0;
}

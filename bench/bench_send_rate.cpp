// Send-rate benchmark: how the video sender fits a path. Alice reaches the
// development server's SFU only through its TURN server, and the TURN
// server only through the test kit's constrained relay; Bob, on the open
// loopback, watches her busy camera. For each path the bench prints, per
// 5 s window:
//   path  window  link kbit/s  sent kbit/s  through kbit/s  dropped %  fps  size  target kbit/s
// "link" is the relay's cap then (0: none), "sent" what Alice offered the
// link (all of it, audio and RTCP included), "through" what the link
// delivered, "dropped" the share its queue or its random loss took, "fps"
// the frames Bob decoded a second, "size" the frame size he saw last and
// "target" the video encoder's target at the window's end.
//
// Paths: clean (no cap), cap500 (500 kbit/s), lossy300 (300 kbit/s, 2 %
// loss, 30 ms each way), step (2 Mbit/s for 20 s, 300 kbit/s for 20 s, then
// 2 Mbit/s for 30 s). Name paths on the command line to run only those;
// --reports also prints each receiver report and the sender's decision.
#include "BusyCamera.h"
#include "DevServerMeetings.h"
#include "PrintedNotices.h"
#include "RunLimit.h"
#include "app/base/AppError.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/JoinPhases.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/SendRateController.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"
#include "testkit/ConstrainedUdpRelay.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <gst/gst.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto runLimit = std::chrono::minutes(8);
constexpr qint64 windowMs = 5000;

// One stretch of a path: its shape (both ways) and how long it lasts.
struct Stage
{
    ConstrainedUdpRelay::Shape shape;
    qint64 lengthMs;
};

struct Path
{
    const char *name;
    std::vector<Stage> stages;
};

ConstrainedUdpRelay::Shape shape(qint64 bitsPerSecond, double loss = 0,
                                 std::chrono::milliseconds delay = 0ms)
{
    return {bitsPerSecond, loss, 200ms, delay};
}

const std::vector<Path> paths = {
    {"clean", {{shape(0), 30'000}}},
    {"cap500", {{shape(500'000), 30'000}}},
    {"lossy300", {{shape(300'000, 0.02, 30ms), 30'000}}},
    {"step", {{shape(2'000'000), 20'000}, {shape(300'000), 20'000}, {shape(2'000'000), 30'000}}},
};

struct Participant
{
    QString token;
    Json user;
    std::shared_ptr<PatternCaptureSources> sources;
    std::unique_ptr<PrintedNotices> notices;
    std::unique_ptr<RoomSession> session;
};

quint64 framesOf(const RoomSession &viewer, const QString &senderId, QSize *size)
{
    VideoRenderer *window = viewer.bigScreenKey() == senderId
                                ? viewer.bigScreenRenderer()
                                : viewer.smallRenderers().value(senderId);
    if (!window)
        return 0;
    *size = window->frameSize();
    return window->frameCount();
}

class Bench
{
public:
    Bench(DevServer &server, ConstrainedUdpRelay &relay) : m_server(server), m_relay(relay) {}

    bool signIn()
    {
        const ServerAddress api = ServerAddress::parse(m_server.address());
        for (auto [participant, name] : {std::pair{&m_alice, u"Alice"_s}, {&m_bob, u"Bob"_s}}) {
            const QString email = name.toLower() + u"@bench.example.com"_s;
            participant->token = waitForTask(DevServerMeetings::signIn(api, &m_server, email), 20s);
            TestKit::useToken(participant->token);
            participant->user = waitForTask(DevServerMeetings::nameAndLoad(name), 20s);
        }
        return true;
    }

    bool run(const Path &path)
    {
        m_relay.setShapes(path.stages.front().shape, path.stages.front().shape);
        const Json meeting = DevServerMeetings::runningMeetingWith(m_alice.token, {m_bob.token},
                                                                   QString::fromLatin1(path.name));
        m_alice.sources = std::make_shared<BusyCamera>();
        m_bob.sources = std::make_shared<PatternCaptureSources>();
        if (!join(m_alice, meeting, true) || !join(m_bob, meeting, false)) {
            std::fprintf(stderr, "bench_send_rate: %s: a participant did not get in\n", path.name);
            leave();
            return false;
        }
        const bool connected = waitUntil(
            [&] { return !m_alice.session->connecting() && !m_bob.session->connecting(); }, 60s);
        if (connected) {
            m_alice.session->setLocalVideoEnabled(true);
            measure(path);
            if (m_printReports)
                printReports();
        }
        if (!connected) {
            const ConstrainedUdpRelay::Counts up = m_relay.toTarget();
            const ConstrainedUdpRelay::Counts down = m_relay.fromTarget();
            std::fprintf(stderr,
                         "bench_send_rate: the relay forwarded %llu datagrams to the TURN server "
                         "(%llu lost, %llu dropped) and %llu back\n",
                         up.forwardedPackets, up.lostPackets, up.droppedPackets,
                         down.forwardedPackets);
            for (Participant *participant : {&m_alice, &m_bob}) {
                const JoinPhases &phases = participant->session->joinPhases();
                std::fprintf(stderr, "bench_send_rate: %s:",
                             qPrintable(jsonString(participant->user, "Name")));
                for (int phase = 0; phase < JoinPhases::PhaseCount; ++phase)
                    std::fprintf(stderr, " %s %.0f", JoinPhases::name(JoinPhases::Phase(phase)),
                                 phases.at(JoinPhases::Phase(phase)));
                std::fprintf(stderr, "\n");
            }
        }
        leave();
        return connected;
    }

private:
    bool join(Participant &participant, const Json &meeting, bool throughRelay)
    {
        TestKit::useToken(participant.token);
        participant.notices = std::make_unique<PrintedNotices>(u"bench_send_rate"_s);
        participant.session = std::make_unique<RoomSession>(
            meeting, participant.user, participant.notices.get(), participant.sources);
        if (throughRelay)
            DevServerMeetings::forceRelay(participant.session->engine()->pipeline());
        participant.session->startRoom();
        return waitUntil(
                   [&] { return participant.session->signal() || participant.session->closing(); },
                   20s) &&
               !participant.session->closing();
    }

    void leave()
    {
        for (Participant *participant : {&m_bob, &m_alice}) {
            if (!participant->session)
                continue;
            participant->session->leave();
            waitForTask(participant->session->teardownRoom(), 20s);
            participant->session.reset();
        }
    }

    void measure(const Path &path)
    {
        const QString aliceId = m_alice.session->selfMemberId();
        QElapsedTimer clock;
        clock.start();
        qint64 stageEndsMs = 0;
        qint64 window = 0;
        QSize size;
        ConstrainedUdpRelay::Counts before = m_relay.toTarget();
        quint64 framesBefore = framesOf(*m_bob.session, aliceId, &size);
        for (const Stage &stage : path.stages) {
            m_relay.setShapes(stage.shape, stage.shape);
            stageEndsMs += stage.lengthMs;
            while (clock.elapsed() < stageEndsMs) {
                QTest::qWait(int(std::min<qint64>(windowMs, stageEndsMs - clock.elapsed())));
                if (m_alice.session->closing() || m_bob.session->closing())
                    return;
                const ConstrainedUdpRelay::Counts now = m_relay.toTarget();
                const quint64 frames = framesOf(*m_bob.session, aliceId, &size);
                const double seconds = windowMs / 1000.0;
                const quint64 offered = now.offeredBytes - before.offeredBytes;
                const quint64 through = now.forwardedBytes - before.forwardedBytes;
                const quint64 packets = (now.forwardedPackets - before.forwardedPackets) +
                                        (now.droppedPackets - before.droppedPackets) +
                                        (now.lostPackets - before.lostPackets);
                const quint64 notThrough =
                    packets - (now.forwardedPackets - before.forwardedPackets);
                RtpSender *video = m_alice.session->peer()->videoSender();
                std::printf("%-8s %3lld-%3llds %6lld %6.0f %6.0f %5.1f %5.1f %4dx%-4d %6d\n",
                            path.name, window * 5, window * 5 + 5, stage.shape.bitsPerSecond / 1000,
                            offered * 8 / seconds / 1000, through * 8 / seconds / 1000,
                            packets ? 100.0 * double(notThrough) / double(packets) : 0.0,
                            (frames - framesBefore) / seconds, size.width(), size.height(),
                            video ? video->targetBitrate() / 1000 : 0);
                std::fflush(stdout);
                before = now;
                framesBefore = frames;
                ++window;
            }
        }
    }

    // Every receiver report about Alice's video and what the sender made of it.
    void printReports() const
    {
        SendRateController *rate = m_alice.session->peer()->connection()->sendRateController();
        for (const SendRateController::Sample &sample : rate->history())
            std::fprintf(stderr,
                         "  report at %5.1f s: lost %4.1f %%, rtt %4d ms, received %5d kbit/s -> "
                         "video %4d kbit/s (decision %d), height %d at %d/s\n",
                         sample.atMs / 1000.0, sample.fractionLost * 100, sample.rttMs.value_or(-1),
                         sample.receivedVideoBps.value_or(-1000) / 1000,
                         sample.videoTargetBps / 1000, int(sample.decision),
                         sample.picture.maxHeight, sample.picture.maxFrameRate);
    }

public:
    bool m_printReports = false;

private:
    DevServer &m_server;
    ConstrainedUdpRelay &m_relay;
    Participant m_alice;
    Participant m_bob;
};

} // namespace

int runPath(const Path &path, bool printReports)
{
    ConstrainedUdpRelay relay({}, {}, 14);
    if (!relay.start()) {
        std::fprintf(stderr, "bench_send_rate: the relay did not start\n");
        return 1;
    }
    DevServer::Options options;
    options.turn = true;
    // Meetings name the relay as their TURN server; it forwards to coturn.
    options.extraArguments = {u"--meeting-turn=127.0.0.1:"_s + QString::number(relay.port())};
    DevServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "bench_send_rate: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    relay.setTargetPort(quint16(server.turnAddress().section(u':', 1).toUInt()));
    Bench bench(server, relay);
    bench.m_printReports = printReports;
    try {
        TestKit::writeSetting(SettingsStore::apiServerKey, server.address());
        bench.signIn();
        // On a loaded machine a room's ICE now and then never completes
        // (main's engine as well): one more room, said so.
        if (!bench.run(path)) {
            std::fprintf(stderr, "bench_send_rate: the %s room did not connect; again\n",
                         path.name);
            if (!bench.run(path))
                return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_send_rate: %s\n", qPrintable(errorText(error)));
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    RunLimit::giveUpAfter("bench_send_rate", runLimit);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    DtlsCertificate::prepareInBackground();
    QTemporaryDir settings;
    SettingsStore::setStorageForTesting(settings.path(), QString());
    QStringList chosen = QGuiApplication::arguments().mid(1);
    const bool printReports = chosen.removeAll(u"--reports"_s) > 0;

    std::printf("path     window     link   sent through drop%%   fps size      target\n");
    for (const Path &path : paths) {
        if (!chosen.isEmpty() && !chosen.contains(QString::fromLatin1(path.name)))
            continue;
        // Each path gets a relay and a server of its own: a later room's
        // TURN allocation through the same relay and coturn often never
        // completed (the earlier room's allocations are still alive there),
        // and a room that has ICE but no relay candidate never connects.
        const int status = runPath(path, printReports);
        if (status != 0)
            return status;
    }
    return 0;
}

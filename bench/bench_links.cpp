// Links benchmark: two engines call each other across an emulated network
// path and the receiving side measures what it saw of the other's camera;
// then two headless Chromiums do the same on the same path.
//
// Each room gets two network namespaces of its own, each with a tap
// interface on a vde_switch; a wirefilter between the two switches shapes
// the link (this kernel has no netem). Nothing leaves the machine: the
// namespaces have no other interface, ICE gathers only their tap address,
// libnice's UPnP is off in the engine, Chromium has no ICE servers, no
// debugging port (it is driven over the DevTools pipe) and its background
// traffic switched off. Needs root (namespaces, taps); says so and skips
// otherwise.
//
// Side A sends a static SMPTE test pattern (640x360, 30 fps) and a tone; the
// impaired direction "up" is A -> B. Side B prints, over a window after the
// first seconds: decoded frames a second, frozen ms (gaps between decoded
// frames longer than 150 ms, summed), A's send rate (bytes its tap sent, all
// media and RTCP) and, for paths with loss, the mean and worst PSNR (luma)
// of the decoded pictures against the pattern sent (all but its noise
// corner). The Chromium sides (browser/link.html) send SMPTE bars drawn on
// a canvas, scrolling with a bouncing square and a counter
// (--chromium-source moving, the default) or still like the engines'
// (smpte), or the fake camera (camera, whose picture needs a few hundred
// kbit/s), all 640x360 at 30 fps, and the fake microphone; B counts the
// frames its page presented, with the same window and frozen measure, and
// the send rate is read from A's tap as before. Chromium runs right after
// the engines on each path, in fresh namespaces with the same filter, so
// that the two never share the machine.
//
//   bench_links [--seconds N] [--rooms N] [--path TEXT]
//               [--side-set parlavo|chromium|both]
//               [--chromium-source moving|smpte|camera]
//
// --seconds: measured window per room (default 20); --rooms: rooms per path
// (default 2, the table shows their mean); --path: only paths whose name
// contains TEXT; --side-set: which pairs to run (default both). The sides
// are this program again (--side offer|answer --peer parlavo|chromium), run
// with ip netns exec.
#include "ChromiumCommandLine.h"
#include "DevToolsPipe.h"
#include "app/base/Json.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/WebRtcEngine.h"
#include "testkit/PendingCall.h"
#include "testkit/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int width = 640;
constexpr int height = 360;
constexpr qint64 frozenGapMs = 150;
constexpr int warmUpMs = 4000;
// videotestsrc's SMPTE pattern draws new noise in every frame from here to
// the bottom right corner.
constexpr int noiseLeft = width * 3 / 4;
constexpr int noiseTop = height * 3 / 4;

// ---------------------------------------------------------------- a side

// The camera: a static SMPTE pattern, which the receiver can rebuild.
class PatternCamera : public PatternCaptureSources
{
public:
    GstElement *createCamera(const CameraRequest &) override
    {
        GError *error = nullptr;
        GstElement *bin =
            gst_parse_bin_from_description("videotestsrc is-live=true pattern=smpte ! capsfilter "
                                           "caps=video/x-raw,width=640,height=360,framerate=30/1",
                                           TRUE, &error);
        g_clear_error(&error);
        return bin;
    }
};

// The luma plane of the pattern as sent.
std::vector<quint8> referenceLuma()
{
    std::vector<quint8> luma;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=I420,width=640,height=360 "
        "! appsink name=out sync=false",
        &error);
    g_clear_error(&error);
    if (!pipeline)
        return luma;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstSample *sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample) {
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            luma.assign(map.data, map.data + std::min<gsize>(map.size, width * height));
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return luma;
}

// What the receiver saw, filled on the streaming thread.
struct Seen
{
    std::mutex mutex;
    std::vector<qint64> frameMs;                 // arrival of each decoded frame
    std::vector<std::pair<qint64, double>> psnr; // arrival and PSNR of each full-size frame
    std::vector<quint8> reference;
    QElapsedTimer clock;

    int lastWidth = 0, lastHeight = 0;

    void add(GstPad *pad, GstBuffer *buffer)
    {
        const qint64 at = clock.elapsed();
        double value = -1;
        int w = 0, h = 0;
        GstCaps *caps = gst_pad_get_current_caps(pad);
        if (caps) {
            GstStructure *structure = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(structure, "width", &w);
            gst_structure_get_int(structure, "height", &h);
        }
        // Only pictures at the size sent compare (the sender may scale down),
        // and only where the pattern stands still: its bottom right quarter
        // is fresh noise in every frame, which no reference can match (with
        // it, a perfect picture scored 21 dB). Rows are read through the
        // frame's layout, which may have a stride of its own.
        GstVideoInfo info;
        GstVideoFrame frame;
        if (w == width && h == height && reference.size() == size_t(width * height) && caps &&
            gst_video_info_from_caps(&info, caps) &&
            gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            const auto *plane = static_cast<const quint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            double sum = 0;
            int compared = 0;
            for (int y = 0; y < height; ++y) {
                const int end = y >= noiseTop ? noiseLeft : width;
                for (int x = 0; x < end; ++x) {
                    const double d =
                        double(plane[y * stride + x]) - reference[size_t(y * width + x)];
                    sum += d * d;
                }
                compared += end;
            }
            const double mse = sum / compared;
            value = mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
            gst_video_frame_unmap(&frame);
        }
        if (caps)
            gst_caps_unref(caps);
        std::lock_guard lock(mutex);
        lastWidth = w;
        lastHeight = h;
        frameMs.push_back(at);
        if (value >= 0)
            psnr.emplace_back(at, value);
    }
};

// A fakesink on a tap of the remote video that hands each frame to Seen.
void watchFrames(WebRtcEngine &engine, MediaTrack *track, Seen *seen)
{
    GstPad *pad = track->tap();
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(engine.pipeline()), sink);
    GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer data) {
            static_cast<Seen *>(data)->add(pad, GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        },
        seen, nullptr);
    gst_element_sync_state_with_parent(sink);
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// One line of JSON per message on a local socket (not the shaped link).
void sendLine(QLocalSocket *socket, const Json &message)
{
    socket->write(QByteArray::fromStdString(message.dump()) + '\n');
    socket->flush();
}

// The signalling socket between the two sides: the answering side listens
// on socketPath, the offering side connects to it. Null when it fails.
QLocalSocket *connectSignalling(bool offerer, const QString &socketPath, QLocalServer &server,
                                QObject *parent)
{
    QLocalSocket *socket = nullptr;
    if (offerer) {
        socket = new QLocalSocket(parent);
        for (int i = 0; i < 100 && socket->state() != QLocalSocket::ConnectedState; ++i) {
            socket->connectToServer(socketPath);
            if (!socket->waitForConnected(100))
                QTest::qWait(100);
        }
    } else {
        QFile::remove(socketPath);
        server.listen(socketPath);
        if (waitUntil([&] { return server.hasPendingConnections(); }, 30s))
            socket = server.nextPendingConnection();
    }
    if (!socket || socket->state() != QLocalSocket::ConnectedState) {
        std::fprintf(stderr, "no signalling connection\n");
        return nullptr;
    }
    return socket;
}

// Frames a second and frozen ms (gaps longer than frozenGapMs, summed, the
// end of the window included) of the frames that arrived at frameMs within
// [from, to].
struct FrameFigures
{
    double fps = 0;
    qint64 frozenMs = 0;
};

FrameFigures countFrames(const std::vector<qint64> &frameMs, qint64 from, qint64 to)
{
    int frames = 0;
    qint64 frozen = 0;
    qint64 last = from;
    for (qint64 at : frameMs) {
        if (at < from || at > to)
            continue;
        ++frames;
        if (at - last > frozenGapMs)
            frozen += at - last;
        last = at;
    }
    if (to - last > frozenGapMs)
        frozen += to - last;
    return {frames * 1000.0 / double(to - from), frozen};
}

// Applies a remote description and, on the answering side, answers it.
void launchDescription(PeerConnection *peer, SessionDescription description, bool offerer,
                       QLocalSocket *socket, bool &remoteSet, QList<IceCandidate> &early)
{
    waitForTask(peer->setRemoteDescription(description));
    remoteSet = true;
    for (const IceCandidate &candidate : std::as_const(early))
        waitForTask(peer->addIceCandidate(candidate));
    early.clear();
    if (offerer)
        return;
    const SessionDescription answer = waitForTask(peer->createAnswer());
    waitForTask(peer->setLocalDescription(answer));
    const SessionDescription sent = peer->localDescription();
    sendLine(socket, {{"type", sent.type.toStdString()}, {"sdp", sent.sdp.toStdString()}});
}

int runSide(bool offerer, const QString &address, const QString &socketPath, int seconds)
{
    auto sources = std::make_shared<PatternCamera>();
    WebRtcEngine engine(sources);
    engine.setLocalAddresses({address});
    PeerConnection *peer = engine.createPeerConnection(PeerConfiguration{});
    Seen seen;
    seen.reference = referenceLuma();
    seen.clock.start();

    QLocalServer server;
    QLocalSocket *socket = connectSignalling(offerer, socketPath, server, &engine);
    if (!socket)
        return 3;

    Json constraints = {{"video", {{"frameRate", {{"min", 15}, {"max", 30}}}}},
                        {"audio", {{"sampleRate", 48000}}}};
    MediaStream *local = waitForTask(engine.captureUserMedia(constraints));
    peer->addTrack(local->firstVideoTrack(), local->id());
    peer->addTrack(local->firstAudioTrack(), local->id());
    local->firstVideoTrack()->setEnabled(true);

    bool remoteSet = false;
    QList<IceCandidate> early;
    QObject::connect(peer, &PeerConnection::iceCandidate, &engine,
                     [socket](const IceCandidate &candidate) {
                         if (!candidate.isEndOfGathering())
                             sendLine(socket, {{"candidate", candidate.toJson()}});
                     });
    bool watching = false;
    QObject::connect(peer, &PeerConnection::track, &engine,
                     [&](MediaStream *, MediaTrack *track, const QString &) {
                         if (!offerer && !watching && track->kind() == TrackKind::Video) {
                             watching = true;
                             watchFrames(engine, track, &seen);
                         }
                     });
    QByteArray pending;
    QObject::connect(socket, &QLocalSocket::readyRead, &engine, [&] {
        pending += socket->readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const Json message = Json::parse(pending.left(end).toStdString());
            pending.remove(0, end + 1);
            if (message.contains("candidate")) {
                const IceCandidate candidate = IceCandidate::fromJson(message["candidate"]);
                if (remoteSet)
                    waitForTask(peer->addIceCandidate(candidate));
                else
                    early.append(candidate);
                continue;
            }
            SessionDescription description{
                QString::fromStdString(message["type"].get<std::string>()),
                QString::fromStdString(message["sdp"].get<std::string>())};
            launchDescription(peer, description, offerer, socket, remoteSet, early);
        }
    });
    if (offerer) {
        const SessionDescription offer = waitForTask(peer->createOffer());
        waitForTask(peer->setLocalDescription(offer));
        const SessionDescription sent = peer->localDescription();
        sendLine(socket, {{"type", sent.type.toStdString()}, {"sdp", sent.sdp.toStdString()}});
        // The sender runs until it is stopped.
        QEventLoop().exec();
        return 0;
    }

    // The receiver: warm up after the first frame, then measure.
    if (!waitUntil(
            [&] {
                std::lock_guard lock(seen.mutex);
                return !seen.frameMs.empty();
            },
            60s)) {
        std::printf("RESULT none\n");
        return 4;
    }
    QTest::qWait(warmUpMs);
    const qint64 from = seen.clock.elapsed();
    std::printf("MEASURING\n");
    std::fflush(stdout);
    QTest::qWait(seconds * 1000);
    const qint64 to = seen.clock.elapsed();
    std::lock_guard lock(seen.mutex);
    const FrameFigures figures = countFrames(seen.frameMs, from, to);
    double psnrSum = 0, psnrMin = 99;
    int compared = 0;
    for (const auto &[at, value] : seen.psnr) {
        if (at < from || at > to)
            continue;
        ++compared;
        psnrSum += value;
        psnrMin = std::min(psnrMin, value);
    }
    const double psnrMean = compared == 0 ? 0 : psnrSum / compared;
    std::printf("RESULT fps=%.2f frozen=%lld psnr=%.2f psnrmin=%.2f size=%dx%d compared=%d\n",
                figures.fps, qlonglong(figures.frozenMs), psnrMean, psnrMin, seen.lastWidth,
                seen.lastHeight, compared);
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------- a Chromium side

// The same side played by headless Chromium running browser/link.html: a
// canvas of colour bars (source "moving" or "smpte") or its fake camera
// ("camera"), at 640x360 and 30 fps, one peer connection with no ICE
// servers, descriptions and candidates carried over the same local
// socket. The receiver counts the frames the page presented, with the same
// window, warm-up and frozen measure as the engine's side.
int runChromiumSide(bool offerer, const QString &socketPath, int seconds, const QString &source)
{
    QTemporaryDir profile;
    DevToolsPipe browser;
    QStringList arguments = ChromiumCommandLine::arguments(profile.path());
    // Only the tap's address: a loopback candidate of one namespace means
    // nothing in the other.
    arguments.removeAll(u"--allow-loopback-in-peer-connection"_s);
    // A page nobody looks at must still render every frame.
    arguments << u"--disable-background-timer-throttling"_s << u"--disable-renderer-backgrounding"_s
              << u"--disable-backgrounding-occluded-windows"_s
              << u"--window-size=800,600"_s
              // The fake camera at the pattern's rate (its own default is 20).
              << u"--use-fake-device-for-media-stream=fps=30"_s
              << QUrl::fromLocalFile(QStringLiteral(PARLAVO_LINK_PAGE)).toString();
    if (!profile.isValid() || !browser.start(ChromiumCommandLine::executable(), arguments) ||
        !browser.addBinding(u"benchSignal"_s)) {
        std::fprintf(stderr, "Chromium: %s\n%s\n", qPrintable(browser.errorText()),
                     qPrintable(browser.log()));
        return 5;
    }
    QLocalServer server;
    QLocalSocket *socket = connectSignalling(offerer, socketPath, server, &browser);
    if (!socket)
        return 3;
    QObject::connect(&browser, &DevToolsPipe::bindingCalled, socket,
                     [socket](const QString &, const QString &payload) {
                         socket->write(payload.toUtf8() + '\n');
                         socket->flush();
                     });
    QByteArray pending;
    const auto forward = [&] {
        pending += socket->readAll();
        qsizetype end;
        // A line is JSON, which is a JavaScript expression as it stands.
        while ((end = pending.indexOf('\n')) >= 0) {
            browser.post(u"receive(%1)"_s.arg(QString::fromUtf8(pending.left(end))));
            pending.remove(0, end + 1);
        }
    };
    QObject::connect(socket, &QLocalSocket::readyRead, &browser, forward);
    // What came before the connection was made.
    forward();
    const QString role = offerer ? u"offer"_s : u"answer"_s;
    if (browser.evaluate(u"start(\"%1\", \"%2\").then(() => true)"_s.arg(role, source)) != true) {
        std::fprintf(stderr, "Chromium: start failed: %s\n", qPrintable(browser.errorText()));
        return 5;
    }
    if (offerer) {
        QEventLoop().exec();
        return 0;
    }

    auto pageErrors = [&] { return browser.evaluate(u"errors.join(\"; \")"_s); };
    if (!waitUntil(
            [&] {
                const Json count = browser.evaluate(u"frames.length"_s, 2s);
                return count.is_number() && count.get<int>() > 0;
            },
            60s)) {
        std::printf("RESULT none\n");
        std::fprintf(stderr, "Chromium: no frame (%s)\n", pageErrors().dump().c_str());
        return 4;
    }
    QTest::qWait(warmUpMs);
    const auto now = [&] {
        const Json at = browser.evaluate(u"performance.now()"_s);
        return at.is_number() ? qint64(at.get<double>()) : 0;
    };
    const qint64 from = now();
    std::printf("MEASURING\n");
    std::fflush(stdout);
    QTest::qWait(seconds * 1000);
    const qint64 to = now();
    std::vector<qint64> frameMs;
    for (const Json &at : browser.evaluate(u"frames"_s))
        frameMs.push_back(qint64(at.get<double>()));
    const FrameFigures figures = countFrames(frameMs, from, to);
    const Json size = browser.evaluate(u"pictureSize()"_s);
    std::printf("RESULT fps=%.2f frozen=%lld psnr=0 psnrmin=0 size=%s compared=0\n", figures.fps,
                qlonglong(figures.frozenMs),
                size.is_string() ? size.get<std::string>().c_str() : "?");
    const Json errors = pageErrors();
    if (!errors.is_string() || !errors.get<std::string>().empty())
        std::fprintf(stderr, "Chromium page: %s\n", errors.dump().c_str());
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------- the links

// One emulated path: wirefilter's options ("LR" is A -> B, the uplink of
// the sending side), and bandwidth changes during the window.
struct Path
{
    const char *name;
    QStringList filter;
    bool lossy = false;
    struct Change
    {
        int atSeconds;
        int bytesPerSecond;
    };
    QList<Change> changes;
};

const QList<Path> &paths()
{
    // wirefilter: -d delay ms each way ("50+20": 30..70 ms), -l loss %,
    // -b bytes/s, -c the link's queue in bytes (about 300 ms at 300 kbit/s).
    static const QList<Path> list = {
        {"clean", {}, false, {}},
        {"100 ms RTT, 20 ms jitter", {u"-d"_s, u"50+20"_s}, false, {}},
        {"3 % uplink loss", {u"-l"_s, u"LR3"_s}, true, {}},
        {"10 % uplink loss", {u"-l"_s, u"LR10"_s}, true, {}},
        {"500 kbit/s", {u"-b"_s, u"62500"_s, u"-c"_s, u"20000"_s}, false, {}},
        {"300 kbit/s, 2 % loss, 60 ms RTT",
         {u"-b"_s, u"37500"_s, u"-c"_s, u"12000"_s, u"-l"_s, u"2"_s, u"-d"_s, u"30"_s},
         true,
         {}},
        {"2M -> 300k -> 2M",
         {u"-b"_s, u"250000"_s, u"-c"_s, u"12000"_s},
         false,
         {{7, 37500}, {14, 250000}}},
    };
    return list;
}

struct Outcome
{
    bool ok = false;
    double fps = 0, psnr = 0, psnrMin = 0, sendKbps = 0;
    qint64 frozenMs = 0;
};

int run(const QString &program, const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitCode();
}

QString readInNamespace(const QString &ns, const QString &file)
{
    QProcess process;
    process.start(u"ip"_s, {u"netns"_s, u"exec"_s, ns, u"cat"_s, file});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A process of ours, stopped (SIGTERM, then SIGKILL) when it goes.
struct Child
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Child()
    {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// One room on one path: namespaces, switches, the filter, both sides, each
// an engine (peer "parlavo") or a Chromium (peer "chromium", sending source).
Outcome runRoom(const Path &path, int room, int seconds, const QString &peer, const QString &source)
{
    Outcome outcome;
    const QString tag = u"plv%1r%2"_s.arg(getpid()).arg(room);
    const QString nsA = tag + u"a"_s, nsB = tag + u"b"_s;
    QTemporaryDir dir;
    const QString swA = dir.filePath(u"swA"_s), swB = dir.filePath(u"swB"_s);
    const QString mgmt = dir.filePath(u"filter"_s);
    run(u"ip"_s, {u"netns"_s, u"add"_s, nsA});
    run(u"ip"_s, {u"netns"_s, u"add"_s, nsB});
    {
        Child switchA, switchB, filter, sideB, sideA;
        auto startSwitch = [&](Child &child, const QString &ns, const QString &socket) {
            child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.process->start(u"ip"_s, {u"netns"_s, u"exec"_s, ns, u"vde_switch"_s, u"-t"_s,
                                           u"tap0"_s, u"-s"_s, socket});
        };
        startSwitch(switchA, nsA, swA);
        startSwitch(switchB, nsB, swB);
        waitUntil([&] { return QFile::exists(swA + u"/ctl"_s) && QFile::exists(swB + u"/ctl"_s); },
                  5s);
        int octet = 1;
        for (const QString &ns : {nsA, nsB}) {
            const QString address = u"10.77.0.%1/24"_s.arg(octet++);
            run(u"ip"_s, {u"-n"_s, ns, u"link"_s, u"set"_s, u"lo"_s, u"up"_s});
            run(u"ip"_s, {u"-n"_s, ns, u"addr"_s, u"add"_s, address, u"dev"_s, u"tap0"_s});
            run(u"ip"_s, {u"-n"_s, ns, u"link"_s, u"set"_s, u"tap0"_s, u"up"_s});
        }
        QStringList filterArguments = {u"-v"_s, swA + u":"_s + swB, u"-M"_s, mgmt};
        filterArguments += path.filter;
        filter.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        filter.process->start(u"wirefilter"_s, filterArguments);
        waitUntil([&] { return QFile::exists(mgmt); }, 5s);

        const QString signalling = dir.filePath(u"signal"_s);
        const QString self = QCoreApplication::applicationFilePath();
        const QString window = QString::number(seconds);
        sideB.process->setProcessChannelMode(QProcess::SeparateChannels);
        sideB.process->start(u"ip"_s,
                             {u"netns"_s, u"exec"_s, nsB, self, u"--side"_s, u"answer"_s,
                              u"--address"_s, u"10.77.0.2"_s, u"--socket"_s, signalling,
                              u"--seconds"_s, window, u"--peer"_s, peer, u"--source"_s, source});
        sideA.process->setProcessChannelMode(QProcess::SeparateChannels);
        sideA.process->start(u"ip"_s,
                             {u"netns"_s, u"exec"_s, nsA, self, u"--side"_s, u"offer"_s,
                              u"--address"_s, u"10.77.0.1"_s, u"--socket"_s, signalling,
                              u"--seconds"_s, window, u"--peer"_s, peer, u"--source"_s, source});

        QByteArray output;
        auto readB = [&] {
            output += sideB.process->readAllStandardOutput();
            return output;
        };
        const QString txBytes = u"/sys/class/net/tap0/statistics/tx_bytes"_s;
        if (waitUntil([&] { return readB().contains("MEASURING") || readB().contains("RESULT"); },
                      90s) &&
            readB().contains("MEASURING")) {
            const qint64 sentBefore = readInNamespace(nsA, txBytes).toLongLong();
            QElapsedTimer clock;
            clock.start();
            QList<Path::Change> changes = path.changes;
            waitUntil(
                [&] {
                    if (!changes.isEmpty() && clock.elapsed() >= changes.first().atSeconds * 1000) {
                        QLocalSocket control;
                        control.connectToServer(mgmt);
                        if (control.waitForConnected(1000)) {
                            control.write("bandwidth " +
                                          QByteArray::number(changes.first().bytesPerSecond) +
                                          "\n");
                            control.waitForBytesWritten(1000);
                        }
                        changes.removeFirst();
                    }
                    return readB().contains("RESULT");
                },
                std::chrono::seconds(seconds + 30));
            const qint64 sentAfter = readInNamespace(nsA, txBytes).toLongLong();
            const double elapsed = clock.elapsed() / 1000.0;
            const qsizetype at = output.indexOf("RESULT fps=");
            if (at >= 0) {
                const QByteArray line = output.mid(at, output.indexOf('\n', at) - at);
                double fps = 0, psnr = 0, psnrMin = 0;
                long long frozen = 0;
                if (std::sscanf(line.constData(), "RESULT fps=%lf frozen=%lld psnr=%lf psnrmin=%lf",
                                &fps, &frozen, &psnr, &psnrMin) == 4) {
                    outcome = {
                        true,  fps, psnr, psnrMin, (sentAfter - sentBefore) * 8 / 1000.0 / elapsed,
                        frozen};
                }
            }
        }
        if (!outcome.ok) {
            std::fprintf(stderr, "  %s room %d on \"%s\": no result (%s)\n", qPrintable(peer), room,
                         path.name, output.trimmed().constData());
            // What the sides said about it, the end of it.
            for (Child *side : {&sideA, &sideB})
                std::fprintf(stderr, "%s\n",
                             side->process->readAllStandardError().right(2000).constData());
        }
    }
    run(u"ip"_s, {u"netns"_s, u"del"_s, nsA});
    run(u"ip"_s, {u"netns"_s, u"del"_s, nsB});
    return outcome;
}

// The mean over the rooms that gave a result (ok when one did).
Outcome meanOfRooms(const Path &path, int rooms, int seconds, const QString &peer,
                    const QString &source)
{
    Outcome sum;
    int done = 0;
    for (int room = 0; room < rooms; ++room) {
        const Outcome outcome = runRoom(path, room, seconds, peer, source);
        if (!outcome.ok)
            continue;
        ++done;
        sum.fps += outcome.fps;
        sum.frozenMs += outcome.frozenMs;
        sum.sendKbps += outcome.sendKbps;
        sum.psnr += outcome.psnr;
        sum.psnrMin += outcome.psnrMin;
    }
    if (done == 0)
        return {};
    return {true,
            sum.fps / done,
            sum.psnr / done,
            sum.psnrMin / done,
            sum.sendKbps / done,
            sum.frozenMs / done};
}

std::string figureCell(const Outcome &outcome)
{
    if (!outcome.ok)
        return "failed";
    return QString::asprintf("%.1f, %lld, %.0f", outcome.fps, qlonglong(outcome.frozenMs),
                             outcome.sendKbps)
        .toStdString();
}

// sideSet: "parlavo", "chromium" or "both"; source: what Chromium sends.
int runLinks(int seconds, int rooms, const QString &only, const QString &sideSet,
             const QString &source)
{
    if (geteuid() != 0) {
        std::printf("bench_links: needs root to make network namespaces and taps; skipped\n");
        return 0;
    }
    for (const char *tool : {"vde_switch", "wirefilter", "ip"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty() &&
            !QFile::exists(u"/usr/sbin/"_s + QString::fromUtf8(tool))) {
            std::printf("bench_links: %s is not installed (scripts/setup installs vde2); skipped\n",
                        tool);
            return 0;
        }
    }
    const bool parlavo = sideSet != u"chromium"_s;
    const bool chromiumWanted = sideSet != u"parlavo"_s;
    const bool chromium = chromiumWanted && !ChromiumCommandLine::executable().isEmpty();
    const char *chromiumMissing = chromiumWanted ? "not installed" : "not run";
    const char *picture = source == u"camera"_s  ? "its fake camera"
                          : source == u"smpte"_s ? "still SMPTE bars from a canvas"
                                                 : "moving SMPTE bars from a canvas";
    std::printf("%d s per room, %d room(s) per path, means; Chromium <-> Chromium sends %s%s\n",
                seconds, rooms, picture,
                parlavo && chromium ? " and runs right after Parlavo <-> Parlavo on each path, in "
                                      "namespaces of its own with the same filter"
                                    : "");
    std::printf("| %s | %s | %s | %s |\n|---|---|---|---|\n", "path",
                "Parlavo fps, frozen ms, send kbit/s", "Chromium fps, frozen ms, send kbit/s",
                "Parlavo PSNR, worst dB");
    for (const Path &path : paths()) {
        if (!only.isEmpty() && !QString::fromUtf8(path.name).contains(only))
            continue;
        const Outcome ours =
            parlavo ? meanOfRooms(path, rooms, seconds, u"parlavo"_s, source) : Outcome{};
        const Outcome theirs =
            chromium ? meanOfRooms(path, rooms, seconds, u"chromium"_s, source) : Outcome{};
        std::string psnr;
        if (ours.ok && path.lossy)
            psnr = QString::asprintf("%.1f, %.1f", ours.psnr, ours.psnrMin).toStdString();
        std::printf("| %s | %s | %s | %s |\n", path.name,
                    parlavo ? figureCell(ours).c_str() : "not run",
                    chromium ? figureCell(theirs).c_str() : chromiumMissing, psnr.c_str());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    auto value = [&](const QString &name, const QString &fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
    };
    const int seconds = value(u"--seconds"_s, u"20"_s).toInt();
    const QString side = value(u"--side"_s, QString());
    if (!side.isEmpty()) {
        if (value(u"--peer"_s, QString()) == u"chromium"_s)
            return runChromiumSide(side == u"offer"_s, value(u"--socket"_s, QString()), seconds,
                                   value(u"--source"_s, u"moving"_s));
        DtlsCertificate::prepareInBackground();
        return runSide(side == u"offer"_s, value(u"--address"_s, QString()),
                       value(u"--socket"_s, QString()), seconds);
    }
    return runLinks(seconds, value(u"--rooms"_s, u"2"_s).toInt(), value(u"--path"_s, QString()),
                    value(u"--side-set"_s, u"both"_s), value(u"--chromium-source"_s, u"moving"_s));
}

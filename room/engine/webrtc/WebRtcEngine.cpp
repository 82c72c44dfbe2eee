#include "room/engine/webrtc/WebRtcEngine.h"

#include "app/base/AppError.h"
#include "room/engine/capture/CaptureSourceFactory.h"
#include "room/engine/capture/CaptureWatchdog.h"
#include "room/engine/capture/DesktopSources.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/capture/MediaDevices.h"
#include "room/engine/capture/StandInSources.h"
#include "room/engine/gst/GstSupport.h"
#include "room/engine/gst/GstThreadHop.h"
#include "room/engine/webrtc/AudioOutput.h"
#include "room/engine/webrtc/DeviceMonitor.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/TrackSource.h"
#include "room/engine/webrtc/VideoRenderer.h"

#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <mutex>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

int intConstraint(const Json &constraints, const char *key, const char *inner, int fallback)
{
    auto it = constraints.find(key);
    if (it == constraints.end())
        return fallback;
    if (it->is_number())
        return it->get<int>();
    if (it->is_object()) {
        auto value = it->find(inner);
        if (value == it->end())
            value = it->find("ideal");
        if (value == it->end())
            value = it->find("exact");
        if (value != it->end() && value->is_number())
            return value->get<int>();
    }
    return fallback;
}

bool boolConstraint(const Json &constraints, const char *key, bool fallback)
{
    auto it = constraints.find(key);
    return it != constraints.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

bool wanted(const Json &constraints, const char *kind)
{
    auto it = constraints.find(kind);
    if (it == constraints.end())
        return false;
    return it->is_object() || (it->is_boolean() && it->get<bool>());
}

CameraRequest cameraRequest(const Json &video)
{
    CameraRequest request;
    if (!video.is_object())
        return request;
    request.minFrameRate = intConstraint(video, "frameRate", "min", request.minFrameRate);
    request.maxFrameRate = intConstraint(video, "frameRate", "max", request.maxFrameRate);
    if (request.maxFrameRate < request.minFrameRate)
        request.maxFrameRate = request.minFrameRate;
    request.facingMode = jsonString(video, "facingMode").isEmpty()
                             ? request.facingMode
                             : jsonString(video, "facingMode");
    request.resize = jsonString(video, "resizeMode") == u"crop-and-scale";
    return request;
}

MicrophoneRequest microphoneRequest(const Json &audio)
{
    MicrophoneRequest request;
    if (!audio.is_object())
        return request;
    request.sampleRate = intConstraint(audio, "sampleRate", "ideal", request.sampleRate);
    request.sampleSize = intConstraint(audio, "sampleSize", "ideal", request.sampleSize);
    request.channelCount = intConstraint(audio, "channelCount", "ideal", request.channelCount);
    auto latency = audio.find("latency");
    if (latency != audio.end() && latency->is_number())
        request.latencySeconds = latency->get<double>();
    request.echoCancellation = boolConstraint(audio, "echoCancellation", request.echoCancellation);
    request.noiseSuppression = boolConstraint(audio, "noiseSuppression", request.noiseSuppression);
    request.autoGainControl = boolConstraint(audio, "autoGainControl", request.autoGainControl);
    return request;
}

// A device element is opened before it joins the pipeline, so a missing
// device fails the capture instead of the running pipeline.
GstElement *opened(GstElement *source, const QString &what)
{
    gst_object_ref_sink(source);
    if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(source, GST_STATE_NULL);
        gst_object_unref(source);
        throw AppError(u"cannot open the %1"_s.arg(what));
    }
    return source;
}

// Large blocks (decoded pictures, frame pools, window images) are mapped
// on their own and given back when freed. glibc does so only for blocks
// above its mmap threshold, and raises the threshold to the size of every
// mapped block freed, up to 32 MB: after a room's first pictures were freed
// every later one came from the arenas of GStreamer's streaming threads,
// which keep freed space. Each room's threads took other arenas, so each
// visit left its pictures behind (RSS +5 MB a visit with one remote video,
// +8 to 29 MB with eight, with the heap in use flat at 7 to 9 MB and no
// object left alive). A fixed threshold (glibc's starting value) also keeps
// the trim threshold where it starts, so arenas give back their freed tops.
// Pools reuse their buffers, so few blocks are mapped while a room runs: in
// a room with eight remote videos the process used 0.58 cores before and
// 0.59 after.
void keepLargeBlocksMapped()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// glibc gives every thread that allocates while all arenas are taken an
// arena of its own, up to eight per core, and never frees one. A busy room
// runs dozens of streaming threads at once (each remote chain, webrtcbin and
// libnice), so the arenas multiplied over the first visits: 45 after the
// first in a twelve-member soak, 92 after the fortieth and on towards 120,
// while the memory in use in them stayed at 7 to 10 MB. Each arena keeps
// the pages its remaining blocks sit on, and its freed blocks smaller than
// a page, which malloc_trim cannot give back: the arenas' resident pages
// grew from 9 to 19 MB, most of RSS's one-time rise. With a few arenas
// shared by all threads the same free space is used again by the next
// room. Set before the first streaming thread allocates: glibc fixes its
// limit once there are more than eight arenas.
void keepArenasFew()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, WebRtcEngine::mallocArenaLimit);
#endif
}

// Gives the pages of the arenas' free space back to the system. What a room
// frees below the mmap threshold (packets, small pictures, the elements
// themselves) stays in the arenas of its streaming threads, many of which
// no thread uses again until the next room: without this each visit with
// eight remote videos still left about 1 MB behind. Once per room, 2 to
// 6 ms on the UI thread.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The device opened by open(), or with StandIn the stand-in when it cannot
// be opened (standIn then says so).
GstElement *openedOrStandIn(const std::function<GstElement *()> &open,
                            const std::function<GstElement *()> &makeStandIn,
                            WebRtcEngine::MissingDevice missing, bool &standIn)
{
    try {
        return open();
    } catch (const std::exception &) {
        if (missing == WebRtcEngine::MissingDevice::Fail)
            throw;
    }
    standIn = true;
    return opened(makeStandIn(), u"stand-in"_s);
}

} // namespace

void WebRtcEngine::initializeGStreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Before the first streaming thread allocates.
        keepLargeBlocksMapped();
        keepArenasFew();
        gst_init(nullptr, nullptr);
    });
    DtlsCertificate::prepareInBackground();
}

WebRtcEngine::WebRtcEngine(std::shared_ptr<CaptureSourceFactory> sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_hop(std::make_shared<GstThreadHop>(this))
{
    initializeGStreamer();
    if (!m_sources)
        m_sources = std::make_shared<DeviceCaptureSources>();
    m_pipeline = gst_pipeline_new(nullptr);
    gst_object_ref_sink(m_pipeline);
    GstRef<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(m_pipeline)));
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus *, GstMessage *message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError *error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString text = errorText(error);
                g_clear_error(&error);
                GstThreadHop *hop = GstThreadHop::from(data);
                hop->post([hop, text] { Q_EMIT hop->owner<WebRtcEngine>()->pipelineError(text); });
            }
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
                // Sources and webrtcbins join a playing pipeline; the
                // pipeline works out the new latency only when told to.
                GstThreadHop *hop = GstThreadHop::from(data);
                hop->post([hop] {
                    gst_bin_recalculate_latency(GST_BIN(hop->owner<WebRtcEngine>()->m_pipeline));
                });
            }
            // A dropped message is the handler's to free; it holds a
            // reference to the element that posted it, so leaking it would
            // keep every element (and webrtcbin's sockets) alive.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        GstThreadHop::userData(m_hop), GstThreadHop::freeUserData);
    // Devices come and go (and a sound server's clock can run far from real
    // time): the pipeline keeps the system clock, and captures are timed by it.
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(m_pipeline), clock);
    gst_object_unref(clock);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

WebRtcEngine::~WebRtcEngine()
{
    m_hop->cancel();
    delete m_deviceMonitor;
    m_deviceMonitor = nullptr;
    // Consumers before producers: connections, renderers, then tracks.
    qDeleteAll(findChildren<PeerConnection *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<VideoRenderer *>(Qt::FindDirectChildrenOnly));
    for (MediaTrack *track : findChildren<MediaTrack *>(Qt::FindDirectChildrenOnly))
        track->stop();
    m_audioOutput.reset();
    qDeleteAll(findChildren<MediaTrack *>(Qt::FindDirectChildrenOnly));
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstRef<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(m_pipeline)));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    gst_object_unref(m_pipeline);
    returnFreedMemory();
}

AudioOutput *WebRtcEngine::audioOutput()
{
    if (!m_audioOutput) {
        GstElement *sink = m_sources->createSpeaker(chosenSpeaker());
        m_audioOutput = std::make_unique<AudioOutput>(m_pipeline, sink);
    }
    return m_audioOutput.get();
}

PeerConnection *WebRtcEngine::createPeerConnection(const PeerConfiguration &configuration)
{
    return new PeerConnection(m_pipeline, configuration, m_localAddresses, audioOutput(), this);
}

MediaStream *WebRtcEngine::createStream()
{
    return new MediaStream(QUuid::createUuid().toString(QUuid::WithoutBraces), this);
}

MediaTrack *WebRtcEngine::makeVideoTrack(GstElement *source, const QString &)
{
    GstElement *convert = makeElement("videoconvert");
    GstElement *format = makeElement("capsfilter");
    setCaps(format, "video/x-raw,format=I420");
    GstElement *tee = makeElement("tee");
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    QList<GstElement *> chain{source, convert, format, tee};
    addAndLink(m_pipeline, chain);
    gst_object_unref(source); // the pipeline holds it now
    syncWithParent(chain);
    return new MediaTrack(QUuid::createUuid().toString(QUuid::WithoutBraces), TrackKind::Video,
                          false, m_pipeline, std::make_unique<TrackSource>(m_pipeline, chain),
                          this);
}

MediaTrack *WebRtcEngine::makeAudioTrack(GstElement *source, const MicrophoneRequest &request)
{
    QList<GstElement *> chain{source, makeElement("audioconvert"), makeElement("audioresample")};
    GstElement *format = makeElement("capsfilter");
    // The voice processor and its echo probe must run at the same rate.
    setCaps(format, AudioOutput::mixFormat);
    chain.append(format);
    if (request.echoCancellation || request.noiseSuppression || request.autoGainControl) {
        GstElement *dsp = makeElement("webrtcdsp");
        g_object_set(dsp, "echo-cancel", gboolean(request.echoCancellation), "noise-suppression",
                     gboolean(request.noiseSuppression), "gain-control",
                     gboolean(request.autoGainControl), nullptr);
        if (request.echoCancellation)
            g_object_set(dsp, "probe", audioOutput()->probeName().toUtf8().constData(), nullptr);
        chain.append(dsp);
    }
    GstElement *tee = makeElement("tee");
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    chain.append(tee);
    addAndLink(m_pipeline, chain);
    gst_object_unref(source);
    syncWithParent(chain);
    auto *track =
        new MediaTrack(QUuid::createUuid().toString(QUuid::WithoutBraces), TrackKind::Audio, false,
                       m_pipeline, std::make_unique<TrackSource>(m_pipeline, chain), this);
    // The device's buffers pass the converter's input, whichever device it is.
    GstRef<GstPad> watched(gst_element_get_static_pad(chain[1], "sink"));
    auto *watchdog = new CaptureWatchdog(
        watched.get(),
        [this, track, request] { reopenMicrophone(track, chosenMicrophone(request)); }, track);
    connect(watchdog, &CaptureWatchdog::failed, this, &WebRtcEngine::microphoneSilent);
    connect(track, &MediaTrack::endedChanged, watchdog, &CaptureWatchdog::stop);
    watchDevice(track, [this, request] {
        return opened(m_sources->createMicrophone(chosenMicrophone(request)), u"microphone"_s);
    });
    return track;
}

void WebRtcEngine::watchDevice(MediaTrack *track, std::function<GstElement *()> open)
{
    if (!m_sources->pluggableDevices())
        return;
    if (!m_deviceMonitor) {
        m_deviceMonitor = new DeviceMonitor(this);
        connect(m_deviceMonitor, &DeviceMonitor::deviceRemoved, this,
                &WebRtcEngine::onDeviceRemoved);
        connect(m_deviceMonitor, &DeviceMonitor::deviceAdded, this,
                [this](TrackKind kind) { onDeviceAdded(kind); });
        // A device names itself once its stream runs, and the sound server
        // may move a stream before the removal is heard: keep the names.
        auto *names = new QTimer(m_deviceMonitor);
        connect(names, &QTimer::timeout, this, [this] {
            for (DeviceCapture &capture : m_deviceCaptures) {
                const QString name = capture.track ? capture.track->deviceName() : QString();
                if (!name.isEmpty() && name != capture.deviceName) {
                    capture.previousDeviceName = capture.deviceName;
                    capture.deviceName = name;
                }
            }
        });
        names->start(250);
    }
    m_deviceCaptures.removeIf(
        [](const DeviceCapture &capture) { return !capture.track || capture.track->ended(); });
    m_deviceCaptures.append({track, std::move(open)});
}

void WebRtcEngine::onDeviceRemoved(TrackKind kind, const QString &name)
{
    // Copied: opening a device may add or drop captures.
    const QList<DeviceCapture> captures = m_deviceCaptures;
    for (const DeviceCapture &capture : captures) {
        if (!capture.track || capture.track->ended() || capture.track->kind() != kind)
            continue;
        const QString current = capture.track->deviceName();
        if (current != name && capture.deviceName != name && capture.previousDeviceName != name)
            continue;
        for (DeviceCapture &kept : m_deviceCaptures) {
            if (kept.track == capture.track) {
                kept.deviceName.clear();
                kept.previousDeviceName.clear();
            }
        }
        if (!current.isEmpty() && current != name) {
            // The sound server has moved the stream to its default already.
            Q_EMIT captureDeviceSwitched(kind);
            continue;
        }
        try {
            capture.track->replaceSource(capture.open());
            Q_EMIT captureDeviceSwitched(kind);
        } catch (const std::exception &) {
            // No other device now: a silent microphone is told by its watchdog.
        }
    }
}

void WebRtcEngine::reopenMicrophone(MediaTrack *track, const MicrophoneRequest &request)
{
    try {
        track->replaceSource(opened(m_sources->createMicrophone(request), u"microphone"_s));
    } catch (const std::exception &) {
        // No device to open now: the watchdog reports the silence.
    }
}

void WebRtcEngine::onDeviceAdded(TrackKind kind)
{
    // Copied: using a device may drop entries.
    const QList<StandIn> standIns = m_standIns;
    for (const StandIn &standIn : standIns) {
        if (standIn.track && standIn.track->kind() == kind)
            useDevice(standIn.track);
    }
}

bool WebRtcEngine::useDevice(MediaTrack *track)
{
    if (!track || track->ended())
        return false;
    if (!track->standIn())
        return true;
    const auto entry = std::find_if(m_standIns.cbegin(), m_standIns.cend(),
                                    [track](const StandIn &e) { return e.track == track; });
    if (entry == m_standIns.cend())
        return false;
    const std::function<GstElement *()> open = entry->open;
    try {
        track->replaceSource(open());
    } catch (const std::exception &) {
        return false; // still none (or not ready yet: the next look tries again)
    }
    deviceFound(track);
    return true;
}

void WebRtcEngine::deviceFound(MediaTrack *track)
{
    if (!track->standIn())
        return;
    track->m_standIn = false;
    m_standIns.removeIf(
        [](const StandIn &e) { return !e.track || e.track->ended() || !e.track->standIn(); });
    Q_EMIT captureDeviceFound(track->kind());
}

bool WebRtcEngine::cameraPresent()
{
    try {
        GstElement *camera = opened(m_sources->createCamera(CameraRequest{}), u"camera"_s);
        gst_element_set_state(camera, GST_STATE_NULL);
        gst_object_unref(camera);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void WebRtcEngine::watchCamera(MediaTrack *track, std::function<GstElement *()> open)
{
    // The device's frames leave the source into the converter, whichever
    // device (or stand-in) it is.
    GstRef<GstPad> output(gst_element_get_static_pad(track->m_source->source(), "src"));
    GstRef<GstPad> watched(gst_pad_get_peer(output.get()));
    if (!watched)
        return;
    auto *watchdog = new CaptureWatchdog(
        watched.get(),
        [track, open = std::move(open)] {
            try {
                track->replaceSource(open());
            } catch (const std::exception &) {
                // No camera to open now: the watchdog reports it.
            }
        },
        track);
    connect(watchdog, &CaptureWatchdog::failed, this, &WebRtcEngine::cameraSilent);
    connect(track, &MediaTrack::endedChanged, watchdog, &CaptureWatchdog::stop);
}

QCoro::Task<MediaStream *> WebRtcEngine::captureUserMedia(Json constraints, MissingDevice missing)
{
    const bool video = wanted(constraints, "video");
    const bool audio = wanted(constraints, "audio");
    if (!video && !audio)
        throw AppError(u"nothing to capture: neither video nor audio asked for"_s);
    // Open both devices before building anything, so a missing one leaves
    // nothing behind.
    GstElement *camera = nullptr;
    GstElement *microphone = nullptr;
    bool cameraStandIn = false;
    bool microphoneStandIn = false;
    const CameraRequest request = cameraRequest(video ? constraints["video"] : Json());
    const MicrophoneRequest micRequest = microphoneRequest(audio ? constraints["audio"] : Json());
    // The chosen device is looked up at each opening: a device picked
    // later is the one a restart or a stand-in's replacement opens.
    auto openCamera = [this, request] {
        return opened(m_sources->createCamera(chosenCamera(request)), u"camera"_s);
    };
    auto openMicrophone = [this, micRequest] {
        return opened(m_sources->createMicrophone(chosenMicrophone(micRequest)), u"microphone"_s);
    };
    try {
        if (video)
            camera =
                openedOrStandIn(openCamera, &StandInSources::createVideo, missing, cameraStandIn);
        if (audio)
            microphone = openedOrStandIn(
                openMicrophone, [micRequest] { return StandInSources::createAudio(micRequest); },
                missing, microphoneStandIn);
    } catch (...) {
        if (camera) {
            gst_element_set_state(camera, GST_STATE_NULL);
            gst_object_unref(camera);
        }
        throw;
    }
    MediaStream *stream = createStream();
    m_standIns.removeIf([](const StandIn &e) { return !e.track || e.track->ended(); });
    if (camera) {
        MediaTrack *track = makeVideoTrack(camera, u"camera"_s);
        stream->addTrack(track);
        watchCamera(track, openCamera);
        watchDevice(track, openCamera);
        if (cameraStandIn) {
            track->m_standIn = true;
            m_standIns.append({track, openCamera});
        }
    }
    if (microphone) {
        MediaTrack *track = makeAudioTrack(microphone, micRequest);
        stream->addTrack(track);
        if (microphoneStandIn) {
            track->m_standIn = true;
            m_standIns.append({track, openMicrophone});
        }
    }
    co_return stream;
}

QCoro::Task<MediaStream *> WebRtcEngine::captureDisplay(Json constraints)
{
    QString sourceId;
    auto video = constraints.find("video");
    if (video != constraints.end() && video->is_object()) {
        auto deviceId = video->find("deviceId");
        if (deviceId != video->end() && deviceId->is_object())
            sourceId = jsonString(*deviceId, "exact");
        else if (deviceId != video->end() && deviceId->is_string())
            sourceId = QString::fromStdString(deviceId->get<std::string>());
    }
    if (sourceId.isEmpty())
        throw AppError(u"no screen or window chosen"_s);
    GstElement *display = opened(m_sources->createDisplay(sourceId), u"screen or window"_s);
    MediaStream *stream = createStream();
    stream->addTrack(makeVideoTrack(display, sourceId));
    if (wanted(constraints, "audio")) {
        const MicrophoneRequest request = microphoneRequest(constraints["audio"]);
        stream->addTrack(makeAudioTrack(
            opened(m_sources->createMicrophone(chosenMicrophone(request)), u"microphone"_s),
            request));
    }
    co_return stream;
}

VideoRenderer *WebRtcEngine::createVideoRenderer()
{
    return new VideoRenderer(m_pipeline, this);
}

DesktopSources *WebRtcEngine::desktopSources()
{
    if (!m_desktopSources)
        m_desktopSources = new DesktopSources(QString(), this);
    return m_desktopSources;
}

CameraRequest WebRtcEngine::chosenCamera(CameraRequest request) const
{
    // The camera code falls back to the default by itself.
    request.deviceName = m_cameraDevice;
    return request;
}

MicrophoneRequest WebRtcEngine::chosenMicrophone(MicrophoneRequest request) const
{
    if (MediaDevices::present(DeviceKind::Microphone, m_microphoneDevice))
        request.deviceName = m_microphoneDevice;
    return request;
}

QString WebRtcEngine::chosenSpeaker() const
{
    return MediaDevices::present(DeviceKind::Speaker, m_speakerDevice) ? m_speakerDevice
                                                                       : QString();
}

void WebRtcEngine::useCamera(const QString &deviceName)
{
    const QString previous = std::exchange(m_cameraDevice, deviceName);
    try {
        reopenCaptures(TrackKind::Video);
    } catch (...) {
        m_cameraDevice = previous; // later captures keep to the one in use
        throw;
    }
}

void WebRtcEngine::useMicrophone(const QString &deviceName)
{
    const QString previous = std::exchange(m_microphoneDevice, deviceName);
    try {
        reopenCaptures(TrackKind::Audio);
    } catch (...) {
        m_microphoneDevice = previous;
        throw;
    }
}

void WebRtcEngine::reopenCaptures(TrackKind kind)
{
    const QString wanted = kind == TrackKind::Video ? m_cameraDevice : m_microphoneDevice;
    // Copied: opening a device may add or drop captures.
    const QList<DeviceCapture> captures = m_deviceCaptures;
    for (const DeviceCapture &capture : captures) {
        if (!capture.track || capture.track->ended() || capture.track->kind() != kind)
            continue;
        // The device in use is not opened a second time (a camera is busy).
        if (!wanted.isEmpty() && capture.track->deviceName() == wanted)
            continue;
        GstElement *source = capture.open(); // throws: the capture stays as it was
        // The names it had are no longer its own: their removal is no cause to move it.
        for (DeviceCapture &kept : m_deviceCaptures) {
            if (kept.track == capture.track) {
                kept.deviceName.clear();
                kept.previousDeviceName.clear();
            }
        }
        capture.track->replaceSource(source);
        // A device chosen for a stand-in is the device found.
        deviceFound(capture.track);
    }
}

void WebRtcEngine::useSpeaker(const QString &deviceName)
{
    m_speakerDevice = deviceName;
    if (m_audioOutput)
        m_audioOutput->replaceSink(m_sources->createSpeaker(chosenSpeaker()));
}

void WebRtcEngine::playTestSound()
{
    audioOutput()->playTestTone();
}

bool WebRtcEngine::playingTestSound() const
{
    return m_audioOutput && m_audioOutput->playingTestTone();
}

bool WebRtcEngine::pluggableDevices() const
{
    return m_sources->pluggableDevices();
}

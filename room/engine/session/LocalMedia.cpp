#include "room/engine/session/LocalMedia.h"

#include "app/base/AppError.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/engine/session/LocalMediaHost.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/ScreenSourceChooser.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Devices need a moment after release before they can be opened again.
constexpr auto capturePause = 500ms;
// A missing camera or microphone is no reason to stay out of a meeting:
// black frames or silence stand in, and the room tells the user.
constexpr auto standIns = WebRtcEngine::MissingDevice::StandIn;

void requireTracks(const MediaStream *stream, bool video, bool audio)
{
    if (video && (!stream || !stream->firstVideoTrack()))
        throw AppError(u"cannot find video source"_s);
    if (audio && (!stream || !stream->firstAudioTrack()))
        throw AppError(u"cannot find audio source"_s);
}

// A camera capture needs both tracks; an incomplete one is let go.
MediaStream *requireCameraAndMicrophone(MediaStream *stream)
{
    try {
        requireTracks(stream, true, true);
    } catch (...) {
        if (stream)
            stream->dispose();
        throw;
    }
    return stream;
}

// Built outside the coroutines: g++ 12 miscompiles brace-initialised JSON
// inside a coroutine body.
Json cameraCapture(const QString &facingMode)
{
    return Json{{"video", LocalMedia::cameraConstraints(facingMode)},
                {"audio", LocalMedia::microphoneConstraints()}};
}

Json microphoneCapture()
{
    return Json{{"video", false}, {"audio", LocalMedia::microphoneConstraints()}};
}

Json displayCapture(const QString &sourceId)
{
    return Json{{"video", {{"deviceId", {{"exact", toStd(sourceId)}}}}}, {"audio", false}};
}
} // namespace

Json LocalMedia::cameraConstraints(const QString &facingMode)
{
    return Json{{"frameRate", {{"min", 15}, {"max", 30}}},
                {"facingMode", toStd(facingMode)},
                {"resizeMode", "none"}};
}

Json LocalMedia::microphoneConstraints()
{
    return Json{{"sampleRate", 44100},      {"sampleSize", 16},         {"echoCancellation", true},
                {"autoGainControl", false}, {"noiseSuppression", true}, {"latency", 0.2},
                {"channelCount", 1}};
}

QCoro::Task<MediaStream *> LocalMedia::captureAtStart()
{
    // The devices chosen in an earlier visit, where they are still there.
    co_await DeviceCheck::useRememberedDevices(m_engine);
    MediaStream *stream = nullptr;
    try {
        stream = co_await m_engine->captureUserMedia(cameraCapture(u"user"_s), standIns);
    } catch (const std::exception &error) {
        throw AppError(u"please check your audio or video input devices: "_s + errorText(error));
    }
    co_return requireCameraAndMicrophone(stream);
}

QCoro::Task<MediaStream *> LocalMedia::captureCamera(QString facingMode)
{
    MediaStream *stream = co_await m_engine->captureUserMedia(cameraCapture(facingMode), standIns);
    co_return requireCameraAndMicrophone(stream);
}

QCoro::Task<MediaStream *> LocalMedia::captureScreen(QString sourceId)
{
    WebRtcEngine *engine = m_engine;
    MediaStream *display = co_await engine->captureDisplay(displayCapture(sourceId));
    MediaStream *microphone = nullptr;
    try {
        requireTracks(display, true, false);
        microphone = co_await engine->captureUserMedia(microphoneCapture(), standIns);
        requireTracks(microphone, false, true);
    } catch (...) {
        if (display)
            display->dispose();
        if (microphone)
            microphone->dispose();
        throw;
    }
    // The display stream now holds both tracks; disposing it stops the microphone too.
    display->addTrack(microphone->firstAudioTrack());
    co_return display;
}

QCoro::Task<bool> LocalMedia::switchCapture(QString mode)
{
    QPointer<LocalMedia> guard = this;
    LocalMediaHost &host = m_host;
    if (mode == m_captureMode)
        co_return false;

    QString sourceId;
    if (mode == u"environment"_s) {
        if (!m_sourceChooser)
            co_return true; // nothing to choose with: as if the picker were closed
        const std::optional<QString> chosen = co_await m_sourceChooser->chooseSource();
        if (!guard || host.abandoned())
            co_return true;
        if (!chosen)
            co_return true;
        sourceId = *chosen;
    }

    // Release the current preview: its stream (the local capture), then the renderer.
    host.releaseLocalPreview();

    co_await QCoro::sleepFor(capturePause);
    if (!guard || host.abandoned())
        throw AppError(u"the room has closed"_s);

    MediaStream *stream = nullptr;
    if (mode == u"environment"_s)
        stream = co_await captureScreen(sourceId);
    else
        stream = co_await captureCamera(mode);
    if (!guard || host.abandoned()) {
        stream->dispose();
        throw AppError(u"the room has closed"_s);
    }
    host.setLocalStream(stream);

    VideoRenderer *preview = m_engine->createVideoRenderer();
    co_await preview->initialize();
    if (!guard || host.abandoned()) {
        preview->dispose(); // it shows nothing yet
        throw AppError(u"the room has closed"_s);
    }
    preview->setSource(stream);
    host.placeLocalPreview(preview);

    PeerLink *peer = host.peerLink();
    if (peer && peer->connection()) {
        PeerConnection *connection = peer->connection();
        if (peer->audioSender())
            co_await connection->replaceSenderTrack(peer->audioSender(), stream->firstAudioTrack());
        if (!guard)
            co_return false;
        if (peer->videoSender())
            co_await connection->replaceSenderTrack(peer->videoSender(), stream->firstVideoTrack());
        if (!guard)
            co_return false;
    }
    m_captureMode = mode;
    co_return false;
}

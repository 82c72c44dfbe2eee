/*
 * Keeps the state behind the device panel: the chosen names, the camera and microphone streams,
 * the preview and the level meter. One constructor borrows a room's engine and stream, the other
 * creates an engine, and m_ownEngine then decides whether start() captures or only shows what is
 * there. start() reads the stored names before it captures, so its own engine opens the remembered
 * devices; choose() changes a name later and retries a capture that is missing. The object may be
 * deleted while a coroutine waits, so the coroutines check a QPointer before they touch members
 * again.
 */
#include "room/engine/session/DeviceCheck.h"

#include "app/base/AppError.h"
#include "app/base/SettingsStore.h"
#include "room/engine/session/LocalMedia.h"
#include "room/engine/webrtc/LevelMeter.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"

using namespace Qt::StringLiterals;

namespace {

constexpr DeviceKind kinds[] = {DeviceKind::Camera, DeviceKind::Microphone, DeviceKind::Speaker};

// Built outside the coroutines: g++ 12 miscompiles brace-initialised JSON
// inside a coroutine body.
Json cameraOnly()
{
    return Json{{"video", LocalMedia::cameraConstraints(u"user"_s)}, {"audio", false}};
}

Json microphoneOnly()
{
    return Json{{"video", false}, {"audio", LocalMedia::microphoneConstraints()}};
}

void use(WebRtcEngine *engine, DeviceKind kind, const QString &name)
{
    switch (kind) {
    case DeviceKind::Camera:
        engine->useCamera(name);
        break;
    case DeviceKind::Microphone:
        engine->useMicrophone(name);
        break;
    case DeviceKind::Speaker:
        engine->useSpeaker(name);
        break;
    }
}

} // namespace

DeviceCheck::DeviceCheck(WebRtcEngine *roomEngine, MediaStream *localStream, QObject *parent)
    : QObject(parent), m_engine(roomEngine), m_ownEngine(false),
      m_pluggable(roomEngine->pluggableDevices()), m_cameraStream(localStream),
      m_microphoneStream(localStream)
{
}

// m_engine is declared before m_pluggable and so is already built when pluggableDevices() is
// asked.
DeviceCheck::DeviceCheck(std::shared_ptr<CaptureSourceFactory> sources, QObject *parent)
    : QObject(parent), m_engine(new WebRtcEngine(std::move(sources), this)), m_ownEngine(true),
      m_pluggable(m_engine->pluggableDevices())
{
}

DeviceCheck::~DeviceCheck()
{
    // The meter was built on the microphone's track, so it goes before an own engine releases the
    // captures.
    delete m_level;
    m_level = nullptr;
    // A room's engine is not deleted here, so the preview made from it has to be disposed of
    // explicitly.
    if (m_preview)
        m_preview->dispose();
    if (m_ownEngine) {
        // The engine releases the captures with itself.
        delete m_engine;
    }
}

QString DeviceCheck::settingsKey(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Camera:
        return SettingsStore::cameraDeviceKey;
    case DeviceKind::Microphone:
        return SettingsStore::microphoneDeviceKey;
    case DeviceKind::Speaker:
        break;
    }
    return SettingsStore::speakerDeviceKey;
}

QCoro::Task<> DeviceCheck::useRememberedDevices(WebRtcEngine *engine)
{
    // The engine may be deleted while the store is being read.
    QPointer<WebRtcEngine> guard = engine;
    if (!engine->pluggableDevices())
        co_return;
    for (DeviceKind kind : kinds) {
        // Fresh for each kind, so a failed read leaves it empty, which selects the default, and
        // does not carry over the previous kind's name.
        QString name;
        try {
            name = co_await SettingsStore::instance().readString(settingsKey(kind));
        } catch (const std::exception &) {
            // The store's failure is no reason to stay out of the room.
        }
        if (!guard)
            co_return;
        // Nothing runs yet, so this only sets what later captures open.
        use(engine, kind, name);
    }
}

QCoro::Task<> DeviceCheck::start()
{
    QPointer<DeviceCheck> self = this;
    if (m_pluggable) {
        // Created before the first wait, so devices that come or go during the reads are still
        // announced.
        m_devices = new MediaDevices(this);
        connect(m_devices, &MediaDevices::changed, this, &DeviceCheck::changed);
        for (DeviceKind kind : kinds) {
            QString name;
            try {
                name = co_await SettingsStore::instance().readString(settingsKey(kind));
            } catch (const std::exception &) {
            }
            if (!self)
                co_return;
            // The enum value is the index: Camera 0, Microphone 1, Speaker 2. A new kind needs a
            // larger array.
            m_chosen[int(kind)] = name;
            // A room's engine keeps the devices it has; there only the displayed choice is filled
            // in.
            if (m_ownEngine)
                use(m_engine, kind, name);
        }
    }
    if (m_ownEngine) {
        // Camera and microphone are captured by separate requests, so a missing camera does not
        // cost the microphone, and each problem gets its own text.
        co_await captureCamera();
        if (!self)
            co_return;
        co_await captureMicrophone();
        if (!self)
            co_return;
    } else {
        co_await showPreview(m_cameraStream);
        if (!self)
            co_return;
        if (m_microphoneStream && m_microphoneStream->firstAudioTrack())
            m_level = new LevelMeter(m_microphoneStream->firstAudioTrack());
    }
    m_started = true;
    Q_EMIT changed();
}

QCoro::Task<> DeviceCheck::captureCamera()
{
    QPointer<DeviceCheck> self = this;
    try {
        MediaStream *stream = co_await m_engine->captureUserMedia(cameraOnly());
        if (!self)
            co_return;
        // Stored before the preview starts: if the preview fails, the stream is still known and
        // choose() does not capture the camera a second time.
        m_cameraStream = stream;
        m_cameraProblem.clear();
        co_await showPreview(stream);
    } catch (const std::exception &error) {
        if (self)
            m_cameraProblem = errorText(error);
    }
}

QCoro::Task<> DeviceCheck::captureMicrophone()
{
    QPointer<DeviceCheck> self = this;
    try {
        MediaStream *stream = co_await m_engine->captureUserMedia(microphoneOnly());
        if (!self)
            co_return;
        m_microphoneStream = stream;
        m_microphoneProblem.clear();
        // Without an audio track there is no meter, and takeMicrophoneLevel() returns 0.
        if (stream->firstAudioTrack())
            m_level = new LevelMeter(stream->firstAudioTrack());
    } catch (const std::exception &error) {
        if (self)
            m_microphoneProblem = errorText(error);
    }
}

QCoro::Task<> DeviceCheck::showPreview(MediaStream *stream)
{
    // An existing preview is kept, so a repeated call does nothing.
    if (!stream || !stream->firstVideoTrack() || m_preview)
        co_return;
    QPointer<DeviceCheck> self = this;
    // Gone with the engine when the check (and its own engine) goes meanwhile.
    QPointer<VideoRenderer> preview = m_engine->createVideoRenderer();
    co_await preview->initialize();
    // With a room's engine the renderer can outlive this check; nobody else would then dispose of
    // it.
    if (!self || !preview) {
        if (preview)
            preview->dispose();
        co_return;
    }
    // m_preview is set last, so preview() returns nullptr until the renderer is initialized and
    // has its source.
    preview->setSource(stream);
    m_preview = preview;
}

QList<MediaDevice> DeviceCheck::devices(DeviceKind kind) const
{
    return m_devices ? m_devices->devices(kind) : QList<MediaDevice>();
}

bool DeviceCheck::hasDevices() const
{
    return m_devices && !m_devices->isEmpty();
}

QString DeviceCheck::chosen(DeviceKind kind) const
{
    return m_chosen[int(kind)];
}

QCoro::Task<> DeviceCheck::choose(DeviceKind kind, QString name)
{
    QPointer<DeviceCheck> self = this;
    // A room's engine may go before the panel does; the choice is then neither applied nor stored.
    if (!m_engine)
        co_return;
    use(m_engine, kind, name); // throws: the engine stays on the one in use
    m_chosen[int(kind)] = name;
    // Announced before the waits below, so the panel shows the choice at once; the second signal
    // follows when capture and store are done.
    Q_EMIT changed();
    // Before entering, a device that was missing may be there now.
    if (m_ownEngine && kind == DeviceKind::Camera && !m_cameraStream)
        co_await captureCamera();
    else if (m_ownEngine && kind == DeviceKind::Microphone && !m_microphoneStream)
        co_await captureMicrophone();
    if (!self)
        co_return;
    co_await SettingsStore::instance().writeString(settingsKey(kind), name);
    if (self)
        Q_EMIT changed();
}

double DeviceCheck::takeMicrophoneLevel()
{
    return m_level ? m_level->takePeak() : 0.0;
}

bool DeviceCheck::microphoneOff() const
{
    const MediaTrack *track = m_microphoneStream ? m_microphoneStream->firstAudioTrack() : nullptr;
    // No track counts as not off, so a missing microphone is not taken for a muted one.
    return track && !track->enabled();
}

bool DeviceCheck::cameraOff() const
{
    const MediaTrack *track = m_cameraStream ? m_cameraStream->firstVideoTrack() : nullptr;
    return track && !track->enabled();
}

void DeviceCheck::playTestSound()
{
    if (m_engine)
        m_engine->playTestSound();
}

bool DeviceCheck::playingTestSound() const
{
    return m_engine && m_engine->playingTestSound();
}

WebRtcEngine *DeviceCheck::engine() const
{
    return m_engine;
}

VideoRenderer *DeviceCheck::preview() const
{
    return m_preview;
}

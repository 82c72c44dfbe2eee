#pragma once

#include "app/base/Json.h"
#include "room/engine/webrtc/WebRtcTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

class AudioOutput;
class CaptureSourceFactory;
class DesktopSources;
class GstThreadHop;
class MediaStream;
class MediaTrack;
class PeerConnection;
class VideoRenderer;

// The WebRTC engine of one room: one GStreamer pipeline holding the
// captures, the previews, the peer connections' webrtcbins and the remote
// decoders. Everything it makes is parented to it; dispose() on a stream,
// renderer or connection releases the media at once, and the engine's
// destructor releases all that is left (no element, thread or fd stays).
//
// All calls and signals are on the UI thread. Failures are thrown as
// AppError with a readable text.
class WebRtcEngine : public QObject
{
    Q_OBJECT
public:
    // sources: where media comes from; nullptr means the machine's devices.
    explicit WebRtcEngine(std::shared_ptr<CaptureSourceFactory> sources = {},
                          QObject *parent = nullptr);
    ~WebRtcEngine() override;

    // gst_init once per process, and the DTLS certificates made in the
    // background ahead of the first call. Safe to call more than once, from
    // any thread.
    static void initializeGStreamer();
    // The malloc arenas the process's threads share (from
    // initializeGStreamer() on).
    static constexpr int mallocArenaLimit = 4;

    // Addresses ICE gathers on for connections made from now on (e.g.
    // {"127.0.0.1"} when the SFU is on this machine). Empty: automatic.
    void setLocalAddresses(const QStringList &addresses) { m_localAddresses = addresses; }
    QStringList localAddresses() const { return m_localAddresses; }

    PeerConnection *createPeerConnection(const PeerConfiguration &configuration);

    // What a capture does when a requested camera or microphone cannot be
    // opened: fail, or give the track a stand-in (MediaTrack::standIn()).
    enum class MissingDevice
    {
        Fail,
        StandIn,
    };

    // {"video": constraints or false, "audio": constraints or false}. The
    // video constraints "frameRate" {"min", "max"}, "facingMode",
    // "resizeMode"; the audio ones "sampleRate", "sampleSize",
    // "channelCount", "latency", "echoCancellation", "noiseSuppression",
    // "autoGainControl". Throws when a requested device is missing, unless
    // missing is StandIn.
    QCoro::Task<MediaStream *> captureUserMedia(Json constraints,
                                                MissingDevice missing = MissingDevice::Fail);
    // Makes a stand-in track use its device, should one be there now (also
    // done by itself when the device monitor sees one come). True when the
    // track reads a device, already or from now on; false when there is
    // still none, or the track has ended.
    bool useDevice(MediaTrack *track);
    // Whether a camera could be opened now (while the video track carries
    // something else).
    bool cameraPresent();
    // {"video": {"deviceId": {"exact": source id}}, "audio": false}.
    QCoro::Task<MediaStream *> captureDisplay(Json constraints);
    // An empty stream to collect tracks in.
    MediaStream *createStream();

    VideoRenderer *createVideoRenderer();

    // The devices the user chose (names as MediaDevices gives them; empty:
    // the default). Captures opened from now on use them, and one that is
    // not there falls back to the default. The running camera or microphone
    // capture moves to the new device at once, inside its track, so the
    // senders go on sending without renegotiation; when the device does not
    // open, AppError is thrown and the capture stays on the old one.
    void useCamera(const QString &deviceName);
    void useMicrophone(const QString &deviceName);
    // Where remote audio plays, now and from now on.
    void useSpeaker(const QString &deviceName);
    // True when the sources are the machine's devices (which can be chosen).
    bool pluggableDevices() const;
    QString cameraDevice() const { return m_cameraDevice; }
    QString microphoneDevice() const { return m_microphoneDevice; }
    QString speakerDevice() const { return m_speakerDevice; }
    // A short tone on the speaker (mixed with what plays there).
    void playTestSound();
    bool playingTestSound() const;
    // The source list of the screen picker (made on first use).
    DesktopSources *desktopSources();

    GstElement *pipeline() const { return m_pipeline; }

Q_SIGNALS:
    // A GStreamer element failed while running (a device unplugged, ...).
    void pipelineError(const QString &text);
    // A microphone delivered nothing for a while, even after it was opened
    // again. The track stays (silent); the room goes on.
    void microphoneSilent();
    // The same for a camera: no frame for a while, even after reopening.
    void cameraSilent();
    // A stand-in track got a device (plugged in, or found by useDevice()).
    void captureDeviceFound(TrackKind kind);
    // The microphone or camera in use disappeared and the capture moved to
    // the default one (the track, and so the senders, stay).
    void captureDeviceSwitched(TrackKind kind);

private:
    MediaTrack *makeVideoTrack(GstElement *source, const QString &label);
    MediaTrack *makeAudioTrack(GstElement *source, const struct MicrophoneRequest &request);
    AudioOutput *audioOutput();
    void reopenMicrophone(MediaTrack *track, const struct MicrophoneRequest &request);
    void watchCamera(MediaTrack *track, std::function<GstElement *()> open);
    void onDeviceAdded(TrackKind kind);
    // A stand-in track reads a device from now on: told once.
    void deviceFound(MediaTrack *track);
    // Follows a device capture's device; open() opens the default one again.
    void watchDevice(MediaTrack *track, std::function<GstElement *()> open);
    void onDeviceRemoved(TrackKind kind, const QString &name);
    // The request with the chosen device, when there is one and it is there.
    struct CameraRequest chosenCamera(struct CameraRequest request) const;
    struct MicrophoneRequest chosenMicrophone(struct MicrophoneRequest request) const;
    QString chosenSpeaker() const;
    // Moves every running capture of the kind to the chosen device.
    void reopenCaptures(TrackKind kind);

    struct DeviceCapture
    {
        QPointer<MediaTrack> track;
        std::function<GstElement *()> open;
        QString deviceName;         // the latest name it gave
        QString previousDeviceName; // the one before, when the server moved it
    };
    QList<DeviceCapture> m_deviceCaptures;
    // Stand-in tracks, and how to open the device each stands in for.
    struct StandIn
    {
        QPointer<MediaTrack> track;
        std::function<GstElement *()> open;
    };
    QList<StandIn> m_standIns;
    class DeviceMonitor *m_deviceMonitor = nullptr;

    std::shared_ptr<CaptureSourceFactory> m_sources;
    GstElement *m_pipeline = nullptr;
    std::shared_ptr<GstThreadHop> m_hop;
    std::unique_ptr<AudioOutput> m_audioOutput;
    DesktopSources *m_desktopSources = nullptr;
    QStringList m_localAddresses;
    QString m_cameraDevice;
    QString m_microphoneDevice;
    QString m_speakerDevice;
};

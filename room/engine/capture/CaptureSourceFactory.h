#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// What the user asked a camera or microphone for (the capture constraints).
struct CameraRequest
{
    int minFrameRate = 15;
    int maxFrameRate = 30;
    QString facingMode = QStringLiteral("user");
    bool resize = false; // "resizeMode": "none" keeps the device's own size
    // The camera the user chose (as DeviceMonitor names it); empty, or one
    // that is not there now: the default camera.
    QString deviceName;
};

struct MicrophoneRequest
{
    int sampleRate = 44100;
    int sampleSize = 16;
    int channelCount = 1;
    double latencySeconds = 0.2;
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = false;
    // The microphone the user chose; empty: the default one.
    QString deviceName;
};

// Where the engine's media comes from and goes to. The product uses real
// devices (DeviceCaptureSources); tests plug in patterns and counting sinks.
//
// Each create* returns a new floating element (usually a bin with one
// always src pad "src", or for the output one sink pad "sink"), or throws
// AppError with a readable reason when there is no such device.
class CaptureSourceFactory
{
public:
    virtual ~CaptureSourceFactory() = default;

    // Raw video (any raw format; the engine converts).
    virtual GstElement *createCamera(const CameraRequest &request) = 0;
    // Raw audio; the engine adds echo cancellation and noise suppression.
    virtual GstElement *createMicrophone(const MicrophoneRequest &request) = 0;
    // A screen or window of DesktopSources, by its id.
    virtual GstElement *createDisplay(const QString &sourceId) = 0;
    // Where the remote audio plays (raw audio in).
    virtual GstElement *createAudioOutput() = 0;
    // The same on the speaker the user chose (as MediaDevices names it);
    // empty: the default one. Sources without devices play where they always do.
    virtual GstElement *createSpeaker(const QString &deviceName)
    {
        Q_UNUSED(deviceName);
        return createAudioOutput();
    }
    // True when the sources are the machine's devices, which come and go
    // (the engine then watches them and switches when one disappears).
    virtual bool pluggableDevices() const { return false; }
};

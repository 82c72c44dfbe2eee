#pragma once

#include "room/engine/capture/MediaDevices.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class CaptureSourceFactory;
class LevelMeter;
class MediaStream;
class VideoRenderer;
class WebRtcEngine;

// What the device panel shows and changes, without widgets: the machine's
// cameras, microphones and speakers, the one chosen of each (remembered in
// the settings store for later rooms), a live preview of the camera, the
// microphone's level and a test sound on the speaker.
//
// In a room it works on the room's engine and local stream, so a choice
// takes effect in the running call. Before entering it has an engine and a
// capture of its own, released when it goes.
class DeviceCheck : public QObject
{
    Q_OBJECT
public:
    DeviceCheck(WebRtcEngine *roomEngine, MediaStream *localStream, QObject *parent = nullptr);
    explicit DeviceCheck(std::shared_ptr<CaptureSourceFactory> sources, QObject *parent = nullptr);
    ~DeviceCheck() override;

    // Makes the engine use the remembered devices; before a room captures.
    // A store that cannot be read leaves the defaults.
    static QCoro::Task<> useRememberedDevices(WebRtcEngine *engine);
    static QString settingsKey(DeviceKind kind);

    // Reads the remembered choice and, before entering, captures camera and
    // microphone (each may be missing). Never throws: what is missing shows
    // in cameraProblem() and microphoneProblem().
    QCoro::Task<> start();
    bool started() const { return m_started; }

    // Only sources that are the machine's devices list any.
    QList<MediaDevice> devices(DeviceKind kind) const;
    bool hasDevices() const;
    // The remembered name ("": the default).
    QString chosen(DeviceKind kind) const;
    // Uses the device now and remembers it. Throws AppError when it does not
    // open or cannot be remembered; the previous one stays in use.
    QCoro::Task<> choose(DeviceKind kind, QString name);

    // The camera's picture (nullptr while there is none).
    VideoRenderer *preview() const;
    QString cameraProblem() const { return m_cameraProblem; }
    QString microphoneProblem() const { return m_microphoneProblem; }
    // The microphone's loudest moment since the previous call, 0 to 1.
    double takeMicrophoneLevel();
    // The room's microphone or camera is turned off (its track sends
    // silence or black, and so does the preview).
    bool microphoneOff() const;
    bool cameraOff() const;
    void playTestSound();
    bool playingTestSound() const;

    WebRtcEngine *engine() const;

Q_SIGNALS:
    // The lists, the choice or the preview changed.
    void changed();

private:
    QCoro::Task<> captureCamera();
    QCoro::Task<> captureMicrophone();
    QCoro::Task<> showPreview(MediaStream *stream);

    QPointer<WebRtcEngine> m_engine;
    bool m_ownEngine;
    bool m_pluggable;
    MediaDevices *m_devices = nullptr;
    QPointer<MediaStream> m_cameraStream;
    QPointer<MediaStream> m_microphoneStream;
    QPointer<VideoRenderer> m_preview;
    LevelMeter *m_level = nullptr;
    QString m_chosen[3];
    QString m_cameraProblem;
    QString m_microphoneProblem;
    bool m_started = false;
};

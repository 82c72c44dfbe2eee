#pragma once

#include "app/base/Json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class LocalMediaHost;
class MediaStream;
class ScreenSourceChooser;
class WebRtcEngine;

// What the room captures and sends: one microphone track and one video
// track from the camera or a shared screen. After the first offer the tracks
// are only swapped inside the existing senders, never renegotiated.
//
// A QObject only so that its coroutines notice when it is gone.
class LocalMedia : public QObject
{
public:
    LocalMedia(WebRtcEngine *engine, LocalMediaHost &host) : m_engine(engine), m_host(host) {}

    // The video part of a camera capture.
    static Json cameraConstraints(const QString &facingMode);
    // The audio part of every capture.
    static Json microphoneConstraints();

    // Where the Screen share switch asks for the source (the screen's picker).
    void setScreenSourceChooser(ScreenSourceChooser *chooser) { m_sourceChooser = chooser; }
    // "user" (camera) or "environment" (screen).
    QString captureMode() const { return m_captureMode; }

    // Start-up capture of camera and microphone ("user"); a device that is
    // not there gets a stand-in track (MediaTrack::standIn()), here and in
    // every later capture. Throws AppError: "please check your audio or
    // video input devices: " + the engine's text when capture fails even so,
    // "cannot find video source" / "cannot find audio source" when a track
    // is missing.
    QCoro::Task<MediaStream *> captureAtStart();

    // Switches the video source between camera ("user") and screen
    // ("environment"); true when the user cancelled the source choice.
    QCoro::Task<bool> switchCapture(QString mode);

private:
    QCoro::Task<MediaStream *> captureCamera(QString facingMode);
    QCoro::Task<MediaStream *> captureScreen(QString sourceId);

    WebRtcEngine *const m_engine;
    LocalMediaHost &m_host;
    ScreenSourceChooser *m_sourceChooser = nullptr;
    QString m_captureMode = QStringLiteral("user");
};

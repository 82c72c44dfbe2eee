#pragma once

#include "api/Json.h"

#include <QCoro/QCoroTask>
#include <QString>

class MediaStream;
class RoomSession;

// What the room captures and sends: one microphone track and one video
// track from the camera or a shared screen. After the first offer the tracks
// are only swapped inside the existing senders, never renegotiated.
class LocalMedia
{
public:
    explicit LocalMedia(RoomSession &session) : m_session(session) {}

    // The video part of a camera capture.
    static Json cameraConstraints(const QString &facingMode);
    // The audio part of every capture.
    static Json microphoneConstraints();

    // Start-up capture of camera and microphone ("user"). Throws AppError:
    // "please check your audio or video input devices: " + the engine's text
    // when capture fails, "cannot find video source" / "cannot find audio
    // source" when a track is missing.
    QCoro::Task<MediaStream *> captureAtStart();

    // Switches the video source between camera ("user") and screen
    // ("environment"); true when the user cancelled the source choice.
    QCoro::Task<bool> switchCapture(QString mode);

private:
    QCoro::Task<MediaStream *> captureCamera(QString facingMode);
    QCoro::Task<MediaStream *> captureScreen(QString sourceId);

    RoomSession &m_session;
};

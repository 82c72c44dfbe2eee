#pragma once

#include "room/engine/capture/CaptureSourceFactory.h"

#include <QString>
#include <utility>

// The machine's own devices: the chosen or the default camera (CameraDevices),
// microphone (pulsesrc: PulseAudio, or PipeWire's PulseAudio server) and
// speaker (pulsesink, autoaudiosink for the default), and X11 screens and
// windows (ximagesrc).
class DeviceCaptureSources : public CaptureSourceFactory
{
public:
    // displayName: the X display to capture, such as ":5"; empty means $DISPLAY.
    explicit DeviceCaptureSources(QString displayName = {}) : m_displayName(std::move(displayName))
    {
    }

    GstElement *createCamera(const CameraRequest &request) override;
    GstElement *createMicrophone(const MicrophoneRequest &request) override;
    GstElement *createDisplay(const QString &sourceId) override;
    GstElement *createAudioOutput() override;
    GstElement *createSpeaker(const QString &deviceName) override;
    bool pluggableDevices() const override { return true; }
    // A sound server that offers only monitors of its outputs has no
    // microphone (createMicrophone throws "no microphone found"), unless
    // this is set: tests that record what the speaker plays.
    void setMonitorsAsMicrophone(bool accepted) { m_monitorsAsMicrophone = accepted; }

protected:
    // The camera device itself, before its mode is chosen: the default
    // camera's source. Tests stand in a source that offers a webcam's modes.
    virtual GstElement *createCameraDevice();

private:
    QString m_displayName;
    bool m_monitorsAsMicrophone = false;
};

#pragma once

#include "room/engine/CaptureSourceFactory.h"

// The machine's own devices: the default camera (v4l2src), the default
// microphone (pipewiresrc where present, else pulsesrc), X11 screens and
// windows (ximagesrc) and the default speaker (autoaudiosink).
class DeviceCaptureSources : public CaptureSourceFactory
{
public:
    GstElement *createCamera(const CameraRequest &request) override;
    GstElement *createMicrophone(const MicrophoneRequest &request) override;
    GstElement *createDisplay(const QString &sourceId) override;
    GstElement *createAudioOutput() override;
};

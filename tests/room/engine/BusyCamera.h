#pragma once

#include "room/engine/capture/PatternCaptureSources.h"

// A moving zone plate at 640x360 and 30 fps: unlike the flat test
// patterns, its VP8 rate stays close to the encoder's target, as a real
// camera's does.
class BusyCamera : public PatternCaptureSources
{
public:
    GstElement *createCamera(const CameraRequest &request) override;
};

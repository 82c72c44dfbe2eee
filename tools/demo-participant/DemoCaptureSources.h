#pragma once

#include "room/engine/capture/PatternCaptureSources.h"

#include <QString>

// The demo participant's devices: the moving test pattern with the
// participant's name and a running clock burnt in, so that a viewer sees at
// a glance whose video it is and that it is live; the tone as microphone;
// a silent speaker.
class DemoCaptureSources : public PatternCaptureSources
{
public:
    explicit DemoCaptureSources(QString label);

    GstElement *createCamera(const CameraRequest &request) override;

private:
    QString m_label;
};

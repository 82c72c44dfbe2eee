#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// The machine's cameras as GStreamer's device providers list them (v4l2
// capture nodes, PipeWire cameras, ...), so a camera plugged in since the
// last capture is offered, and one that is gone is not.
class CameraDevices
{
public:
    // A new floating source element of the default camera: the one a
    // provider marks as default, else the first by name. Throws AppError
    // ("no camera found") when there is none.
    static GstElement *openDefault();
    // The camera of that name (as DeviceMonitor names it), or the default
    // one when it is not there now.
    static GstElement *open(const QString &name);

    // The camera name a source element of openDefault() carries (as
    // DeviceMonitor names devices); empty for any other element.
    static QString nameOf(GstElement *element);
};

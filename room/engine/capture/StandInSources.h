#pragma once

typedef struct _GstElement GstElement;

struct MicrophoneRequest;

// What a track carries while the machine has no camera or microphone: black
// frames at a low rate, or silence at the microphone's format. The track and
// its sender exist as with a device, so peers see the same m-lines; the
// stand-in gives way to a device plugged in later.
class StandInSources
{
public:
    // Each returns a new floating bin with one src pad "src".
    static GstElement *createVideo();
    static GstElement *createAudio(const MicrophoneRequest &request);
};

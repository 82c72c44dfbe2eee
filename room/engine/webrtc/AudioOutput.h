#pragma once

#include <QHash>
#include <QString>
#include <gst/gst.h>

class MediaTrack;

// The engine's speaker: every remote audio track is mixed, passes the echo
// probe (so the microphone's echo canceller hears what we play), and goes
// to the output sink of the capture-source factory.
class AudioOutput
{
public:
    AudioOutput(GstElement *pipeline, GstElement *sink);
    ~AudioOutput();

    // The name webrtcdsp's "probe" property must carry.
    QString probeName() const { return m_probeName; }

    void play(MediaTrack *track);
    void stopPlaying(MediaTrack *track);

    // The format every mixer input and the probe agree on.
    static constexpr const char *mixFormat =
        "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

private:
    struct Input
    {
        GstPad *teePad = nullptr;
        QList<GstElement *> chain;
        GstPad *mixerPad = nullptr;
    };
    void release(Input &input, MediaTrack *track);

    GstElement *m_pipeline;
    QString m_probeName;
    GstElement *m_mixer = nullptr;
    QList<GstElement *> m_chain;
    QHash<MediaTrack *, Input> m_inputs;
};

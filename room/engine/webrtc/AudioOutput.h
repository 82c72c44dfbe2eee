#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <gst/gst.h>
#include <memory>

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

    // Plays through another sink from now on (another speaker); the mix and
    // what plays in it stay. Takes the floating reference.
    void replaceSink(GstElement *sink);
    // A short tone in the mix, so the user hears which speaker plays.
    void playTestTone();
    bool playingTestTone() const { return !m_tone.isEmpty(); }
    static constexpr std::chrono::milliseconds toneLength{1500};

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
    void stopTestTone();

    GstElement *m_pipeline;
    QString m_probeName;
    GstElement *m_mixer = nullptr;
    QList<GstElement *> m_chain;
    QHash<MediaTrack *, Input> m_inputs;
    QList<GstElement *> m_tone;
    GstPad *m_tonePad = nullptr;
    std::unique_ptr<QObject> m_toneTimer; // ends the tone; gone with the output
};

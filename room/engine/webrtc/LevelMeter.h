#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

typedef struct _GstPad GstPad;

class MediaTrack;

// How loud an audio track is: the peak of what passed since the last look,
// from 0 (silence, also a disabled track) to 1 (full scale). It reads the
// track's own tap, so nothing is added to the pipeline; the streaming thread
// only stores the peak. UI thread.
class LevelMeter : public QObject
{
    Q_OBJECT
public:
    explicit LevelMeter(MediaTrack *track, QObject *parent = nullptr);
    ~LevelMeter() override;

    // The peak since the previous call (0 once the track has ended).
    double takePeak();

    struct Peak;

private:
    void detach();

    QPointer<MediaTrack> m_track;
    GstPad *m_pad = nullptr;
    std::shared_ptr<Peak> m_peak;
};

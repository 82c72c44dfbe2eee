#pragma once

#include "room/engine/webrtc/JitterBufferTuner.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

typedef struct _GstElement GstElement;

// Keeps the jitter-buffer latency of one peer connection where the network
// needs it: twice a second it reads the statistics of every jitter buffer
// inside the webrtcbin (packets that came too late, smoothed arrival
// jitter), lets a JitterBufferTuner decide, and sets the latency on the
// webrtcbin, which hands it to all its jitter buffers, present and future.
// One latency for every stream of the connection keeps a member's sound
// and picture (and the members among each other) in step.
//
// Lives on the UI thread; reading an element's properties is safe from
// there while the streaming threads run.
class JitterBufferWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 500;

    // webrtcbin: referenced for the watch's lifetime.
    explicit JitterBufferWatch(GstElement *webrtcbin, QObject *parent = nullptr);
    ~JitterBufferWatch() override;

    int latencyMs() const { return m_tuner.latencyMs(); }

    // Streaming thread, for each jitter buffer webrtcbin makes: it hands a
    // stream's first packet on at once and later ones after a few in a row
    // instead of after a whole latency, so neither the first packet (and
    // the key frame request it starts) nor a first key frame is held back.
    static void prepare(GstElement *jitterBuffer);

Q_SIGNALS:
    void latencyChanged(int latencyMs);

private:
    void poll();

    GstElement *m_webrtcbin;
    QTimer m_timer;
    JitterBufferTuner m_tuner;
    QHash<QString, quint64> m_lateByBuffer; // element name -> its late count so far
};

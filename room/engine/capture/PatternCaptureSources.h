#pragma once

#include "room/engine/capture/CaptureSourceFactory.h"

#include <QSize>
#include <atomic>
#include <memory>

// Simulated devices: a moving test pattern as camera, a tone as
// microphone, a still pattern per display id, and a silent speaker that
// counts what it plays. For tests, benchmarks and machines without devices.
class PatternCaptureSources : public CaptureSourceFactory
{
public:
    PatternCaptureSources();

    QSize cameraSize{640, 360};
    int cameraFrameRate = 30;
    QSize displaySize{1280, 720};
    bool cameraPresent = true;
    bool microphonePresent = true;

    GstElement *createCamera(const CameraRequest &request) override;
    GstElement *createMicrophone(const MicrophoneRequest &request) override;
    GstElement *createDisplay(const QString &sourceId) override;
    GstElement *createAudioOutput() override;

    // Buffers that reached the speaker, and how many of them were silent.
    quint64 playedBuffers() const { return m_counters->played.load(); }
    quint64 silentBuffers() const { return m_counters->silent.load(); }
    quint64 audibleBuffers() const { return playedBuffers() - silentBuffers(); }

    struct Counters
    {
        std::atomic<quint64> played{0};
        std::atomic<quint64> silent{0};
    };

private:
    std::shared_ptr<Counters> m_counters;
};

#pragma once

#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/PeerConnection.h"
#include "room/engine/webrtc/RtpSender.h"
#include "room/engine/webrtc/Transceiver.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <atomic>
#include <exception>
#include <functional>
#include <gst/gst.h>
#include <memory>
#include <optional>

// QCoro::waitFor, but a task that throws rethrows here (QCoro 0.8's
// waitFor never returns when the task throws).
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto guarded = [&]() -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> result = QCoro::waitFor(guarded());
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    auto guarded = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(guarded());
    if (error)
        std::rethrow_exception(error);
}

// One side of a call between two engines of this process, on 127.0.0.1,
// sending a test-pattern camera and a tone.
struct CallSide
{
    explicit CallSide(
        std::shared_ptr<PatternCaptureSources> sources = std::make_shared<PatternCaptureSources>());
    ~CallSide();

    void captureAndSend();

    std::shared_ptr<PatternCaptureSources> sources;
    std::unique_ptr<WebRtcEngine> engine;
    PeerConnection *peer = nullptr;
    MediaStream *local = nullptr;
    RtpSender *videoSender = nullptr;
    RtpSender *audioSender = nullptr;
    QList<IceCandidate> candidates;
    QList<IceConnectionState> states;

    struct RemoteTrack
    {
        QPointer<MediaStream> stream;
        QPointer<MediaTrack> track;
        QString mid;
    };
    QList<RemoteTrack> remoteTracks;
    VideoRenderer *remoteRenderer = nullptr; // shows the first remote video
};

// Candidates of each side go to the other at once (trickle).
void linkCandidates(CallSide &a, CallSide &b);
// Offer from a, answer from b; both applied when it returns.
void negotiate(CallSide &offerer, CallSide &answerer);
bool waitConnected(CallSide &a, CallSide &b);
// Both sides capture and send, a offers, b answers; true once ICE is up.
bool startCallBothWays(CallSide &a, CallSide &b);

// Mean brightness (0-255) of an image; -1 for a null one.
double meanBrightness(const QImage &image);

int threadCount();
// Open file descriptors of any kind (files, sockets, event fds).
int openFileCount();

// A fakesink on one of a track's taps that hands every buffer to a handler
// on the streaming thread, until it is destroyed.
class TrackBufferSink
{
public:
    using BufferHandler = std::function<void(GstBuffer *)>;
    TrackBufferSink(WebRtcEngine &engine, MediaTrack *track, BufferHandler onBuffer);
    ~TrackBufferSink();
    TrackBufferSink(const TrackBufferSink &) = delete;
    TrackBufferSink &operator=(const TrackBufferSink &) = delete;

    GstElement *sink() const { return m_sink; }

private:
    WebRtcEngine &m_engine;
    QPointer<MediaTrack> m_track;
    GstPad *m_pad = nullptr;
    GstElement *m_sink = nullptr;
};

// Counts the buffers a track delivers, and how far the latest one's time is
// from the pipeline's running time.
class TrackTap
{
public:
    TrackTap(WebRtcEngine &engine, MediaTrack *track);

    quint64 buffers() const { return m_state->buffers.load(); }
    // |buffer time - running time| of the latest buffer, in milliseconds.
    qint64 lastTimeOffsetMs() const { return m_state->offsetMs.load(); }
    // Level of the S16 sound since the last reset, in dB below full scale
    // (-inf for silence).
    double levelDb() const;
    void resetLevel();

    struct State
    {
        std::atomic<quint64> buffers{0};
        std::atomic<qint64> offsetMs{0};
        std::atomic<quint64> sumSquares{0};
        std::atomic<quint64> samples{0};
        GstElement *const pipeline;

        explicit State(GstElement *pipeline) : pipeline(pipeline) {}
        void add(GstBuffer *buffer); // streaming thread
    };

private:
    std::shared_ptr<State> m_state;
    TrackBufferSink m_sink;
};

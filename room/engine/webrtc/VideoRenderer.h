#pragma once

// source() hands out a QPointer<MediaStream>: the type must be complete here.
#include "room/engine/webrtc/MediaStream.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstAppSink GstAppSink;

class MediaTrack;
class GstThreadHop;

// Shows the first video track of a stream: the frames arrive on the UI
// thread as QImage (RGB32, converted after the picture has been scaled down
// in YUV when a maximum size is set). Made by WebRtcEngine::createVideoRenderer.
class VideoRenderer : public QObject
{
    Q_OBJECT
public:
    ~VideoRenderer() override;

    // Nothing to wait for on this platform; kept for the callers' sequence.
    QCoro::Task<> initialize();
    // nullptr detaches. A stream without video yet is followed until one
    // arrives.
    void setSource(MediaStream *stream);
    MediaStream *source() const { return m_stream; }
    // Frames larger than this are scaled down (keeping the aspect); an
    // empty size (the default) keeps the track's own size.
    void setMaximumSize(QSize size);

    // Whether a window draws the frames now. A remote video that is not
    // drawn is not decoded either (MediaTrack::setDecoding); shown again, it
    // resumes at the sender's next key frame. Not drawn for releaseDelayMs,
    // a renderer keeps its last frame but no pipeline branch, and a remote
    // video gives its decoder's memory back. Shown by default.
    void setShown(bool shown);
    bool shown() const { return m_shown; }
    // A window is often hidden for a moment only (made before its row is
    // shown, scrolled past): what it keeps then are the pictures on their
    // way, the first one of a new video among them.
    static constexpr int releaseDelayMs = 1000;

    // The latest frame; null before the first.
    QImage frame() const { return m_frame; }
    // 0x0 before the first frame.
    QSize frameSize() const { return m_frame.size(); }
    // Frames that reached this renderer since it was made (for benchmarks).
    quint64 frameCount() const;

    void dispose();
    bool disposed() const { return m_disposed; }

    // Shared with the streaming thread that delivers frames.
    struct FrameSlot;

Q_SIGNALS:
    void frameChanged();
    void frameSizeChanged(QSize size);

private:
    friend class WebRtcEngine;
    VideoRenderer(GstElement *pipeline, QObject *parent);

    void attach(MediaTrack *track);
    void detach();
    // The elements that scale and convert the track's pictures for this
    // renderer, on a tap of its own; only while shown.
    void openBranch();
    void closeBranch();
    void releaseWhileHidden();
    void takeFrame();
    static int onNewSample(GstAppSink *sink, void *data);

    GstElement *m_pipeline;
    QPointer<MediaStream> m_stream;
    QPointer<MediaTrack> m_track;
    GstPad *m_teePad = nullptr;
    QList<GstElement *> m_branch;
    GstElement *m_scaleFilter = nullptr;
    QSize m_maximumSize;
    bool m_shown = true;
    QTimer *m_releaseTimer;
    QImage m_frame;
    bool m_disposed = false;
    std::shared_ptr<GstThreadHop> m_hop;
    std::shared_ptr<FrameSlot> m_slot;
    QMetaObject::Connection m_streamConnection;
    QMetaObject::Connection m_trackConnection;
};

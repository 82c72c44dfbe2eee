#pragma once

#include "room/engine/webrtc/WebRtcTypes.h"

#include <QObject>
#include <QString>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

class TrackSource;

// One audio or video track: a local capture (camera, microphone, screen,
// window) or media received from a peer. Its media runs into a tee inside
// the engine's pipeline; senders, renderers and the speaker output tap it.
//
// A disabled track keeps running but carries black frames or silence, so
// nothing downstream renegotiates. stop() releases the device or the remote
// decoder; the object stays valid (ended) until the engine is destroyed.
class MediaTrack : public QObject
{
    Q_OBJECT
public:
    ~MediaTrack() override;

    QString id() const { return m_id; }
    TrackKind kind() const { return m_kind; }
    QString kindName() const; // "audio" or "video"
    bool isRemote() const { return m_remote; }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    bool ended() const { return m_ended; }
    // Releases the source. Taps are asked to detach first (ended()).
    void stop();

    // Engine internals: the pipeline element whose src pads carry the
    // track's media, and taps on it. tap() returns a new src pad (owned by
    // the caller, release with untap()); nullptr once the track has ended.
    GstPad *tap();
    void untap(GstPad *pad);
    // Another device for a local capture (see TrackSource::replaceSource);
    // dropped when the track has ended.
    void replaceSource(GstElement *source);
    // A remote video that no window draws is not decoded; switched back on,
    // it shows again from the next key frame, asked of the sender. Local
    // tracks and audio ignore it.
    void setDecoding(bool decoding);
    bool decoding() const;
    // While not decoding: gives the decoder's memory back, until decoding
    // is switched on again (a window that stays out of sight).
    void releaseDecoder();
    // The device a local capture reads now, as DeviceMonitor names it;
    // empty when it is no such device.
    QString deviceName() const;
    // A local capture without its device: black frames or silence stand in
    // until a camera or microphone is there (WebRtcEngine::useDevice).
    bool standIn() const { return m_standIn; }

    // Shared with the streaming thread that blanks disabled media.
    struct EnabledFlag;

Q_SIGNALS:
    // Emitted before the source is torn down: whoever tapped must untap now.
    void endedChanged();
    void enabledChanged(bool enabled);

private:
    friend class WebRtcEngine;
    friend class PeerConnection;
    MediaTrack(QString id, TrackKind kind, bool remote, GstElement *pipeline,
               std::unique_ptr<TrackSource> source, QObject *parent);

    void installContentProbe();
    void catchUpStickyEvents(GstPad *pad);

    QString m_id;
    TrackKind m_kind;
    bool m_remote;
    bool m_enabled = true;
    bool m_ended = false;
    bool m_standIn = false;
    GstElement *m_pipeline;
    GstElement *m_tee = nullptr;
    std::unique_ptr<TrackSource> m_source;
    std::shared_ptr<EnabledFlag> m_enabledFlag; // read by the streaming thread
};

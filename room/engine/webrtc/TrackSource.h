#pragma once

#include <QList>
#include <gst/gst.h>

// The elements that produce a track's media, in pipeline order, ending in
// the tee that consumers tap. Removing it from the pipeline releases the
// device (or the remote decoder).
class TrackSource
{
public:
    TrackSource(GstElement *bin, QList<GstElement *> elements, GstPad *remotePad = nullptr);
    ~TrackSource();
    TrackSource(const TrackSource &) = delete;
    TrackSource &operator=(const TrackSource &) = delete;

    GstElement *tee() const { return m_elements.last(); }
    GstElement *source() const { return m_elements.first(); }
    // Puts another device in front of the rest of the chain (a restart, or
    // a switch to another device) and stops the old one. Takes over the
    // caller's reference to source; throws AppError when it does not link.
    void replaceSource(GstElement *source);
    // A remote VP8 video that nobody draws gives its decoder's memory back:
    // libvpx keeps five pictures of its own (2.3 MB at 640x360) and the
    // decoder a pool of its output. Only while nothing reaches the decoder
    // (its DecodeGate closed); resumed before the gate opens again, it
    // starts from the key frame the gate waits for. Other chains ignore it.
    void suspendDecoder();
    void resumeDecoder();

private:
    GstElement *vp8Decoder() const;

    GstElement *m_bin;
    QList<GstElement *> m_elements;
    GstPad *m_remotePad; // webrtcbin src pad feeding a remote track (own ref)
    bool m_decoderSuspended = false;
};

#pragma once

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Keeps the latest decoded picture of a remote video's tee, so that a
// window attached to it shows a picture at once instead of waiting for the
// sender's next frame. A new remote video's first picture is decoded a few
// ms after its first packet, before the UI thread has made and linked its
// window: without the cache that picture (the key frame) went to nobody,
// and the window stayed empty for one to three frame intervals.
//
// The picture is held on the tee itself and goes with it; only while no
// branch of the tee is linked, since a window that takes the pictures has
// the latest one itself.
class LastFrameCache
{
public:
    // Streaming thread (the remote chain is built there) or UI thread.
    static void attach(GstElement *tee);
    // teeSrc: a src pad of that tee just linked to a new branch; the
    // latest picture, if any, is pushed into it. Any thread.
    static void replay(GstPad *teeSrc);
    // Drops the picture held, if any. Any thread.
    static void clear(GstElement *tee);
};

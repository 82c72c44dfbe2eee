#pragma once

typedef struct _GstElement GstElement;

// Stops decoding a remote video while no window draws it, and starts again
// at a key frame. Closed, it drops the RTP in front of the depayloader:
// nothing is depayloaded, decoded, scaled or converted. Reopened, it asks
// the sender for a key frame (every 50 ms until one comes) and drops VP8
// until a key frame begins: the pictures in between refer to what was never
// decoded. H.264 needs no such wait: its depayloader waits for a key frame
// after the gap by itself.
//
// Lives on the depayloader: attached when the remote chain is built (on
// the streaming thread), gone with the element.
class DecodeGate
{
public:
    static void attach(GstElement *depayloader, bool vp8);
    // UI thread. Does nothing on an element without a gate.
    static void setOpen(GstElement *depayloader, bool open);
    static bool isOpen(GstElement *depayloader);
};

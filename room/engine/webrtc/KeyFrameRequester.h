#pragma once

typedef struct _GstPad GstPad;

// Asks the sender of a new remote video for a key frame until the first
// picture has been decoded. A receiver cannot decode anything before a key
// frame, and the requests an SFU made on our behalf while we were still
// connecting reach the sender before we can decrypt what it answers with.
// Senders ignore requests that come too close together (browsers drop
// those within 300 ms of the one they answered, webrtcbin those within two
// round trips of the last, which an SFU's own request may have been), so the
// request is repeated every 50 ms for as long as nothing has been decoded:
// the first one a sender takes starts the picture, the rest cost a few
// RTCP packets.
//
// Lives on the pads' probes: made on the streaming thread, gone with the
// pads or once the first picture is out.
class KeyFrameRequester
{
public:
    // depaySink: where RTP enters the depayloader (requests go upstream
    // from here, and webrtcbin turns them into RTCP PLI); decodedSrc: the
    // decoder's output, whose first buffer ends the requests.
    static void attach(GstPad *depaySink, GstPad *decodedSrc);

    static constexpr int retryIntervalMs = 50;
};

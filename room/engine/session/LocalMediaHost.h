#pragma once

class MediaStream;
class PeerLink;
class VideoRenderer;

// What LocalMedia needs from the room it captures for (the room session):
// the place of the local preview, the local stream, the peer link that sends
// it, and whether the visit is over. LocalMedia sees nothing else of the
// session, so it never calls further up.
class LocalMediaHost
{
public:
    virtual ~LocalMediaHost() = default;

    // Disposes the renderer that shows the local stream (under the key ""),
    // its stream first. The stale entry keeps its place until
    // placeLocalPreview() fills it.
    virtual void releaseLocalPreview() = 0;
    // Shows the new preview where the old one was, in one screen update.
    virtual void placeLocalPreview(VideoRenderer *preview) = 0;
    virtual void setLocalStream(MediaStream *stream) = 0;
    // nullptr until the first offer is under way.
    virtual PeerLink *peerLink() const = 0;
    // True when the visit ended while a task waited: the caller stops.
    virtual bool abandoned() const = 0;
};

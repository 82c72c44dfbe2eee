/*
 * Keeps plain pointers to tracks in the order they were added and picks from them by kind, without
 * ever deleting one.
 */
#include "room/engine/webrtc/MediaStream.h"

#include "room/engine/webrtc/MediaTrack.h"

MediaStream::MediaStream(QString id, QObject *parent) : QObject(parent), m_id(std::move(id)) {}

QList<MediaTrack *> MediaStream::audioTracks() const
{
    QList<MediaTrack *> result;
    for (MediaTrack *track : m_tracks) {
        if (track->kind() == TrackKind::Audio)
            result.append(track);
    }
    return result;
}

QList<MediaTrack *> MediaStream::videoTracks() const
{
    QList<MediaTrack *> result;
    for (MediaTrack *track : m_tracks) {
        if (track->kind() == TrackKind::Video)
            result.append(track);
    }
    return result;
}

namespace {
// A live track comes before an ended one: an ended track carries nothing,
// so a renderer or sender given it would stay blank or silent.
MediaTrack *firstLive(const QList<MediaTrack *> &tracks)
{
    for (MediaTrack *track : tracks) {
        if (!track->ended())
            return track;
    }
    // When all have ended the first one is still returned, so null means that there is no track of
    // the kind.
    return tracks.isEmpty() ? nullptr : tracks.first();
}
} // namespace

MediaTrack *MediaStream::firstAudioTrack() const
{
    return firstLive(audioTracks());
}

MediaTrack *MediaStream::firstVideoTrack() const
{
    return firstLive(videoTracks());
}

void MediaStream::addTrack(MediaTrack *track)
{
    // A track already in the list is skipped, so trackAdded comes once per track.
    if (!track || m_tracks.contains(track))
        return;
    m_tracks.append(track);
    Q_EMIT trackAdded(track);
}

void MediaStream::dispose()
{
    if (m_disposed)
        return;
    // Set before the loop: stop() emits endedChanged, and a slot that calls dispose() again then
    // returns at once.
    m_disposed = true;
    for (MediaTrack *track : m_tracks)
        track->stop();
}

#pragma once

#include <QList>
#include <QObject>
#include <QString>

class MediaTrack;

// A group of tracks under one id (a capture, or a peer's msid stream).
// dispose() stops every track in it, releasing the capture devices; the
// object stays valid (empty-handed) until the engine is destroyed.
class MediaStream : public QObject
{
    Q_OBJECT
public:
    MediaStream(QString id, QObject *parent);

    QString id() const { return m_id; }
    QList<MediaTrack *> tracks() const { return m_tracks; }
    QList<MediaTrack *> audioTracks() const;
    QList<MediaTrack *> videoTracks() const;
    // The first track of the kind that has not ended, else the first one.
    MediaTrack *firstAudioTrack() const;
    MediaTrack *firstVideoTrack() const;

    // The track joins this stream (it may belong to others too); disposing
    // this stream then stops it as well.
    void addTrack(MediaTrack *track);
    void dispose();
    bool disposed() const { return m_disposed; }

Q_SIGNALS:
    void trackAdded(MediaTrack *track);

private:
    QString m_id;
    QList<MediaTrack *> m_tracks;
    bool m_disposed = false;
};

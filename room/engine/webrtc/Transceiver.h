#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

class RtpSender;

// One m-line of a peer connection. Transceivers created by addTrack have a
// sender; those webrtcbin made for a remote offer have none.
class Transceiver : public QObject
{
    Q_OBJECT
public:
    ~Transceiver() override;

    // Empty until the m-line has been negotiated.
    QString mid() const;
    // -1 until the m-line has a place in a description.
    int mlineIndex() const;
    RtpSender *sender() const { return m_sender; }
    QString senderTrackId() const; // "" when there is no sender or track
    bool stopped() const { return m_stopped; }

private:
    friend class PeerConnection;
    Transceiver(GstWebRTCRTPTransceiver *transceiver, QObject *parent);

    GstWebRTCRTPTransceiver *m_transceiver; // own reference
    QPointer<RtpSender> m_sender;
    bool m_stopped = false;
};

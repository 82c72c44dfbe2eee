/*
 * Answers mid and m-line queries by reading the GStreamer object's properties at each call, so
 * negotiation changes show without any cached copy to update.
 */
#include "room/engine/webrtc/Transceiver.h"

#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/RtpSender.h"

#include <gst/webrtc/webrtc.h>

Transceiver::Transceiver(GstWebRTCRTPTransceiver *transceiver, QObject *parent)
    : QObject(parent), m_transceiver(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver)))
{
}

Transceiver::~Transceiver()
{
    gst_object_unref(m_transceiver);
}

QString Transceiver::mid() const
{
    gchar *mid = nullptr;
    g_object_get(m_transceiver, "mid", &mid, nullptr);
    // An unset mid is null, which fromUtf8 turns into an empty string and g_free ignores.
    const QString result = QString::fromUtf8(mid);
    g_free(mid);
    return result;
}

int Transceiver::mlineIndex() const
{
    guint index = G_MAXUINT;
    g_object_get(m_transceiver, "mlineindex", &index, nullptr);
    return index == G_MAXUINT ? -1 : int(index);
}

QString Transceiver::senderTrackId() const
{
    // The QPointer turns null once the sender is deleted.
    return m_sender ? m_sender->trackId() : QString();
}

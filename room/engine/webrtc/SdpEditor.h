#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// Text edits of SDP that webrtcbin does not do itself. Works on the text
// as sent (CRLF lines), keeps every line it does not edit.
namespace SdpEditor {

// Media sections in order: their mid ("" when absent).
QList<QString> mids(const QString &sdp);
// The stream id each media section announces: media-level "a=msid:" first,
// else "a=ssrc:N msid:". Sections without one are left out.
QHash<QString, QString> streamIdsByMid(const QString &sdp);
// The mid of the media section that sends each ssrc.
QHash<quint32, QString> midsBySsrc(const QString &sdp);
// Mids of media sections rejected with port 0 (bundle-only ones excepted).
QSet<QString> rejectedMids(const QString &sdp);
// Rejects the sections of these mids: port 0, a=inactive, out of BUNDLE.
QString rejectMids(const QString &sdp, const QSet<QString> &mids);
// Adds "a=msid:STREAM TRACK" to sections of these mids that have none.
QString addMediaMsid(const QString &sdp, const QHash<QString, QPair<QString, QString>> &msidByMid);

// Adds H.264 in packetization mode 1, one payload type per (payload type,
// profile-level-id), to every video section that carries VP8 and no H.264;
// payload types already in a section are skipped.
QString offerH264(const QString &sdp, const QList<QPair<int, QString>> &forms);
// In the receive-only video sections of an answer, adds the offer's payload
// types of these codecs (with their rtpmap, fmtp and rtcp-fb lines) that the
// section lacks; H.264 only in packetization mode 1.
QString acceptOfferedCodecs(const QString &answer, const QString &offer, const QStringList &codecs);

} // namespace SdpEditor

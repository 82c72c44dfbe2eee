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

} // namespace SdpEditor

// libFuzzer target: the SDP text edits, on SDP as a server could send it.
#include "room/engine/webrtc/SdpEditor.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString sdp = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QString> mids = SdpEditor::mids(sdp);
    SdpEditor::streamIdsByMid(sdp);
    SdpEditor::midsBySsrc(sdp);
    const QSet<QString> rejected = SdpEditor::rejectedMids(sdp);

    // Editing keeps every section: the edited text has as many as before,
    // and rejecting twice changes nothing more.
    QSet<QString> some;
    for (qsizetype i = 0; i < mids.size(); i += 2)
        some.insert(mids.at(i));
    const QString once = SdpEditor::rejectMids(sdp, some);
    if (SdpEditor::mids(once).size() != mids.size())
        __builtin_trap();
    if (SdpEditor::rejectMids(once, some) != once)
        __builtin_trap();
    QHash<QString, QPair<QString, QString>> msids;
    for (const QString &mid : mids)
        msids.insert(mid, {QStringLiteral("stream"), QStringLiteral("track-") + mid});
    if (SdpEditor::mids(SdpEditor::addMediaMsid(sdp, msids)).size() != mids.size())
        __builtin_trap();
    (void)rejected;
    return 0;
}

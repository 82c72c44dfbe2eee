/*
 * Turns the bytes of a compound RTCP packet into plain lists. Both readers share one walk, which
 * steps from packet to packet by the length in each header and hands the body to a callback; the
 * callback picks out the types it knows and ignores the rest. No state is kept between calls.
 */
#include "room/engine/webrtc/RtcpReports.h"

namespace {

constexpr quint8 senderReportType = 200;
constexpr quint8 receiverReportType = 201;

quint32 read32(const uchar *at)
{
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | quint32(at[3]);
}

// Calls visit(type, count, body, bodyLength) for each packet of the compound.
template <typename Visit> void walk(QByteArrayView compound, Visit visit)
{
    const auto *data = reinterpret_cast<const uchar *>(compound.data());
    qsizetype offset = 0;
    while (compound.size() - offset >= 4) {
        const uchar *header = data + offset;
        if ((header[0] >> 6) != 2)
            return;
        // The length field counts 32-bit words less one: a field of 6 gives 6 * 4 + 4 = 28 bytes,
        // header included, so the body is 24. The added 4 also guarantees that the walk moves
        // forward on a zero field.
        const qsizetype length = (qsizetype(header[2]) << 8 | header[3]) * 4 + 4;
        if (length > compound.size() - offset)
            return;
        visit(header[1], header[0] & 0x1f, header + 4, length - 4);
        offset += length;
    }
}

} // namespace

QList<RtcpReports::SenderInfo> RtcpReports::senderInfos(QByteArrayView compound)
{
    QList<SenderInfo> infos;
    walk(compound, [&](quint8 type, int, const uchar *body, qsizetype size) {
        if (type != senderReportType || size < 24)
            return;
        SenderInfo info;
        info.ssrc = read32(body);
        // Widened before the shift, since a 32-bit value cannot be shifted by 32.
        info.ntpTime = quint64(read32(body + 4)) << 32 | read32(body + 8);
        infos.append(info);
    });
    return infos;
}

QList<RtcpReports::ReportBlock> RtcpReports::reportBlocks(QByteArrayView compound)
{
    QList<ReportBlock> blocks;
    walk(compound, [&](quint8 type, int count, const uchar *body, qsizetype size) {
        qsizetype first = 0;
        // Blocks start after the reporter's SSRC (4 bytes), and in a sender report also after its
        // 20 bytes of sender info.
        if (type == senderReportType)
            first = 24;
        else if (type == receiverReportType)
            first = 4;
        else
            return;
        if (size < 4)
            return;
        const quint32 reporter = read32(body);
        for (int i = 0; i < count; ++i) {
            const qsizetype at = first + qsizetype(i) * 24;
            if (at + 24 > size)
                return;
            const uchar *block = body + at;
            ReportBlock report;
            report.reporterSsrc = reporter;
            report.ssrc = read32(block);
            report.fractionLost = block[4];
            // 24-bit two's complement.
            qint32 lost = qint32(quint32(block[5]) << 16 | quint32(block[6]) << 8 | block[7]);
            // Duplicates can make the loss negative: 0xFFFFFF is 16777215, less 16777216 gives -1.
            if (lost & 0x800000)
                lost -= 0x1000000;
            report.cumulativeLost = lost;
            report.extendedHighestSequence = read32(block + 8);
            report.jitter = read32(block + 12);
            report.lastSenderReport = read32(block + 16);
            report.delaySinceLastSenderReport = read32(block + 20);
            blocks.append(report);
        }
    });
    return blocks;
}

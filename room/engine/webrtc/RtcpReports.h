#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// Reads the parts of a compound RTCP packet (RFC 3550, section 6.4) that
// the send rate needs: our own sender reports going out, and the report
// blocks coming back about our streams. A packet cut short, or not of
// version 2, ends the walk with what was read before it; a report count
// larger than its packet gives the blocks that fit.
class RtcpReports
{
public:
    struct SenderInfo
    {
        quint32 ssrc = 0;
        quint64 ntpTime = 0; // 32.32 fixed point
        // The middle 32 bits, which a receiver echoes as LSR.
        quint32 ntpMiddle() const { return quint32(ntpTime >> 16); }
    };

    struct ReportBlock
    {
        quint32 reporterSsrc = 0;
        quint32 ssrc = 0;        // the stream it is about
        quint8 fractionLost = 0; // lost / expected * 256, since the last report
        qint32 cumulativeLost = 0;
        quint32 extendedHighestSequence = 0;
        quint32 jitter = 0;                     // in RTP clock units
        quint32 lastSenderReport = 0;           // LSR, 0 when none was received
        quint32 delaySinceLastSenderReport = 0; // DLSR, 1/65536 s
    };

    static QList<SenderInfo> senderInfos(QByteArrayView compound);
    static QList<ReportBlock> reportBlocks(QByteArrayView compound);
};

// libFuzzer target: the RTCP report reader, on what the far end (or anyone
// on the path before SRTP) could send.
#include "room/engine/webrtc/RtcpReports.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto infos = RtcpReports::senderInfos(bytes);
    const auto blocks = RtcpReports::reportBlocks(bytes);
    // Every sender info takes 28 bytes and every block 24 of the input.
    if (qsizetype(infos.size()) * 28 > qsizetype(size) ||
        qsizetype(blocks.size()) * 24 > qsizetype(size))
        __builtin_trap();
    for (const RtcpReports::ReportBlock &block : blocks) {
        if (block.cumulativeLost < -0x800000 || block.cumulativeLost > 0x7fffff)
            __builtin_trap();
    }
    return 0;
}

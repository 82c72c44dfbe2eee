#include "room/engine/SdpEditor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A bundled offer as webrtcbin writes it: video with a media-level msid,
// audio with only an ssrc msid, and a third m-line without any.
const QString offer = u"v=0\r\n"
                      "o=- 1 0 IN IP4 0.0.0.0\r\n"
                      "s=-\r\n"
                      "t=0 0\r\n"
                      "a=group:BUNDLE video0 audio1 video2\r\n"
                      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                      "a=sendrecv\r\n"
                      "a=mid:video0\r\n"
                      "a=msid:streamA trackA\r\n"
                      "a=ssrc:11 msid:other webrtctransceiver0\r\n"
                      "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\n"
                      "a=bundle-only\r\n"
                      "a=sendrecv\r\n"
                      "a=ssrc:22 msid:streamB webrtctransceiver1\r\n"
                      "a=mid:audio1\r\n"
                      "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
                      "a=bundle-only\r\n"
                      "a=recvonly\r\n"
                      "a=mid:video2\r\n"_s;

TEST(SdpEditor, ReadsMidsStreamIdsAndSsrcs)
{
    EXPECT_EQ(SdpEditor::mids(offer), (QList<QString>{u"video0"_s, u"audio1"_s, u"video2"_s}));
    const auto streams = SdpEditor::streamIdsByMid(offer);
    EXPECT_EQ(streams.value(u"video0"_s), u"streamA"_s) << "media-level msid wins over ssrc";
    EXPECT_EQ(streams.value(u"audio1"_s), u"streamB"_s);
    EXPECT_FALSE(streams.contains(u"video2"_s));
    EXPECT_EQ(SdpEditor::midsBySsrc(offer).value(22), u"audio1"_s);
    EXPECT_TRUE(SdpEditor::rejectedMids(offer).isEmpty()) << "bundle-only port 0 is not a rejection";
}

TEST(SdpEditor, RejectsStoppedMidsEverywhere)
{
    const QString edited = SdpEditor::rejectMids(offer, {u"audio1"_s});
    EXPECT_EQ(SdpEditor::rejectedMids(edited), QSet<QString>{u"audio1"_s});
    EXPECT_TRUE(edited.contains(u"a=group:BUNDLE video0 video2\r\n"));
    const qsizetype audio = edited.indexOf(u"m=audio");
    const QString audioSection = edited.mid(audio, edited.indexOf(u"m=video", audio) - audio);
    EXPECT_TRUE(audioSection.startsWith(u"m=audio 0 "));
    EXPECT_TRUE(audioSection.contains(u"a=inactive\r\n"));
    EXPECT_FALSE(audioSection.contains(u"a=sendrecv"));
    EXPECT_FALSE(audioSection.contains(u"a=bundle-only"));
    // The other sections are untouched, and nothing to reject changes nothing.
    EXPECT_TRUE(edited.contains(u"a=mid:video0\r\na=msid:streamA trackA\r\n"));
    EXPECT_EQ(SdpEditor::rejectMids(offer, {}), offer);
    // Rejecting every member drops the empty group line.
    EXPECT_FALSE(SdpEditor::rejectMids(offer, {u"video0"_s, u"audio1"_s, u"video2"_s}).contains(u"a=group:BUNDLE"));
}

TEST(SdpEditor, AddsMediaMsidOnlyWhereMissing)
{
    const QString edited = SdpEditor::addMediaMsid(
        offer, {{u"video0"_s, {u"s"_s, u"t"_s}}, {u"audio1"_s, {u"streamB"_s, u"mic"_s}}});
    EXPECT_TRUE(edited.contains(u"a=mid:audio1\r\na=msid:streamB mic\r\n"));
    EXPECT_FALSE(edited.contains(u"a=msid:s t")) << "an existing msid is kept";
}

} // namespace

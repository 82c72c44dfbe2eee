/*
 * Feeds SDP text to SdpEditor's static functions and compares the returned text, lists and lookups
 * with what is expected. The tests on mids, rejection and msids share one constant offer, which
 * the editing functions leave alone because they return a new string; the codec tests bring their
 * own SDP. Many checks match exact text with its CRLF line ends, so attribute order and line
 * placement count as behaviour. No test depends on another having run.
 */
#include "room/engine/webrtc/SdpEditor.h"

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
    // QList comparison makes order count: the mids come back in m-line order.
    EXPECT_EQ(SdpEditor::mids(offer), (QList<QString>{u"video0"_s, u"audio1"_s, u"video2"_s}));
    const auto streams = SdpEditor::streamIdsByMid(offer);
    EXPECT_EQ(streams.value(u"video0"_s), u"streamA"_s) << "media-level msid wins over ssrc";
    // In this section the ssrc line stands before a=mid, so a stream id can't be filed under its
    // mid until the section has been read further.
    EXPECT_EQ(streams.value(u"audio1"_s), u"streamB"_s);
    // Tested with contains() because value() gives an empty string for a missing key too.
    EXPECT_FALSE(streams.contains(u"video2"_s));
    EXPECT_EQ(SdpEditor::midsBySsrc(offer).value(22), u"audio1"_s);
    EXPECT_TRUE(SdpEditor::rejectedMids(offer).isEmpty())
        << "bundle-only port 0 is not a rejection";
}

TEST(SdpEditor, RejectsStoppedMidsEverywhere)
{
    const QString edited = SdpEditor::rejectMids(offer, {u"audio1"_s});
    // The offer already has port 0 for audio1, so the port alone can't show the rejection. It is
    // the removal of a=bundle-only that makes rejectedMids() report this mid and still pass over
    // video2.
    EXPECT_EQ(SdpEditor::rejectedMids(edited), QSet<QString>{u"audio1"_s});
    EXPECT_TRUE(edited.contains(u"a=group:BUNDLE video0 video2\r\n"));
    const qsizetype audio = edited.indexOf(u"m=audio");
    // The search for the next m=video starts at the audio section; from the beginning it would
    // find video0, which lies before it.
    const QString audioSection = edited.mid(audio, edited.indexOf(u"m=video", audio) - audio);
    EXPECT_TRUE(audioSection.startsWith(u"m=audio 0 "));
    EXPECT_TRUE(audioSection.contains(u"a=inactive\r\n"));
    EXPECT_FALSE(audioSection.contains(u"a=sendrecv"));
    EXPECT_FALSE(audioSection.contains(u"a=bundle-only"));
    // The other sections are untouched, and nothing to reject changes nothing.
    EXPECT_TRUE(edited.contains(u"a=mid:video0\r\na=msid:streamA trackA\r\n"));
    EXPECT_EQ(SdpEditor::rejectMids(offer, {}), offer);
    // Rejecting every member drops the empty group line.
    EXPECT_FALSE(SdpEditor::rejectMids(offer, {u"video0"_s, u"audio1"_s, u"video2"_s})
                     .contains(u"a=group:BUNDLE"));
}

TEST(SdpEditor, AddsMediaMsidOnlyWhereMissing)
{
    // Maps each mid to a stream id and a track id. The ssrc-level msid of audio1 does not count as
    // a media-level one, so that section still gets its line.
    const QString edited = SdpEditor::addMediaMsid(
        offer, {{u"video0"_s, {u"s"_s, u"t"_s}}, {u"audio1"_s, {u"streamB"_s, u"mic"_s}}});
    EXPECT_TRUE(edited.contains(u"a=mid:audio1\r\na=msid:streamB mic\r\n"));
    EXPECT_FALSE(edited.contains(u"a=msid:s t")) << "an existing msid is kept";
}

} // namespace

TEST(SdpEditor, OffersH264BesideVp8OnVideoOnly)
{
    const QString sdp = u"v=0\r\n"
                        "m=video 9 UDP/TLS/RTP/SAVPF 96 104\r\n"
                        "a=mid:video0\r\n"
                        "a=rtpmap:96 VP8/90000\r\n"
                        "a=rtpmap:104 rtx/90000\r\n"
                        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                        "a=mid:audio1\r\n"
                        "a=rtpmap:111 OPUS/48000/2\r\n"_s;
    // Each candidate is a payload type with its H.264 profile. 102 is free; 104 already belongs to
    // rtx in this section, so that candidate is skipped rather than renumbered.
    const QString edited = SdpEditor::offerH264(sdp, {{102, u"42e01f"_s}, {104, u"42001f"_s}});
    EXPECT_TRUE(edited.contains(u"m=video 9 UDP/TLS/RTP/SAVPF 96 104 102\r\n"_s))
        << "104 is taken already";
    // The new attributes close the video section, directly ahead of the next m-line.
    EXPECT_TRUE(edited.contains(
        u"a=rtpmap:102 H264/90000\r\na=rtcp-fb:102 nack pli\r\n"
        "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"_s))
        << edited.toStdString();
    EXPECT_FALSE(edited.contains(u"profile-level-id=42001f"_s));
    EXPECT_TRUE(edited.endsWith(u"a=rtpmap:111 OPUS/48000/2\r\n"_s))
        << "audio untouched, no empty line";
    EXPECT_FALSE(edited.contains(u"\r\n\r\n"_s));
    // 108 is a free number with another profile, yet nothing is added: H.264 under any payload
    // type is enough, which makes a repeated call harmless.
    EXPECT_EQ(SdpEditor::offerH264(edited, {{108, u"64001f"_s}}), edited)
        << "H.264 is there already";
}

TEST(SdpEditor, AnswerToReceiveOnlyVideoKeepsTheOfferedCodecsWeDecode)
{
    const QString offered =
        u"v=0\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96 98 100 102\r\n"
        "a=mid:1\r\n"
        "a=sendonly\r\n"
        "a=rtpmap:96 VP8/90000\r\n"
        "a=rtpmap:98 VP9/90000\r\n"
        "a=rtpmap:100 H264/90000\r\n"
        "a=fmtp:100 packetization-mode=0;profile-level-id=42001f\r\n"
        "a=rtpmap:102 H264/90000\r\n"
        "a=rtcp-fb:102 nack pli\r\n"
        "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"_s;
    const QString answer = u"v=0\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                           "a=mid:1\r\n"
                           "a=recvonly\r\n"
                           "a=rtpmap:96 VP8/90000\r\n"_s;
    // 96 is in the answer already and is not repeated. 98 fails on its codec name; 100 passes by
    // name but has packetization-mode=0. That leaves 102, which keeps the offer's number and
    // brings its rtpmap, rtcp-fb and fmtp lines along.
    const QString edited = SdpEditor::acceptOfferedCodecs(answer, offered, {u"VP8"_s, u"H264"_s});
    EXPECT_EQ(
        edited,
        u"v=0\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96 102\r\n"
        "a=mid:1\r\n"
        "a=recvonly\r\n"
        "a=rtpmap:96 VP8/90000\r\n"
        "a=rtpmap:102 H264/90000\r\n"
        "a=rtcp-fb:102 nack pli\r\n"
        "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"_s)
        << "VP9 and single-NAL H.264 are not ours to decode";
    // A section that sends is answered as webrtcbin wrote it.
    QString sending = answer;
    // Only the direction differs from the call above, so it alone decides that 102 is not added.
    sending.replace(u"a=recvonly"_s, u"a=sendrecv"_s);
    EXPECT_EQ(SdpEditor::acceptOfferedCodecs(sending, offered, {u"VP8"_s, u"H264"_s}), sending);
}

#include "EngineCall.h"

#include "testkit/Wait.h"
#include "room/engine/SdpEditor.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class PeerCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        a.captureAndSend();
        b.captureAndSend();
        linkCandidates(a, b);
        negotiate(a, b);
        ASSERT_TRUE(waitConnected(a, b)) << "ICE did not connect";
        ASSERT_TRUE(waitUntil([&] { return b.remoteRenderer && b.remoteRenderer->frameCount() >= 10; }, 10s))
            << "no remote video frames";
    }

    CallSide a;
    CallSide b;
};

TEST_F(PeerCallTest, MediaFlowsBothWaysWithStreamIdsAndCandidateMids)
{
    // Both m-lines of each side arrive, tied to the sender's stream id.
    ASSERT_TRUE(waitUntil([&] { return a.remoteTracks.size() == 2 && b.remoteTracks.size() == 2; }, 10s));
    for (const auto &remote : b.remoteTracks) {
        EXPECT_EQ(remote.stream->id(), a.local->id());
        EXPECT_FALSE(remote.mid.isEmpty());
    }
    EXPECT_EQ(b.remoteTracks[0].stream, b.remoteTracks[1].stream) << "one stream collects both tracks";
    EXPECT_EQ(b.remoteRenderer->frameSize(), QSize(640, 360));
    EXPECT_GT(meanBrightness(b.remoteRenderer->frame()), 5.0);

    // The tone is heard on the far side.
    EXPECT_TRUE(waitUntil([&] { return b.sources->audibleBuffers() > 20; }, 10s))
        << "played " << b.sources->playedBuffers() << " silent " << b.sources->silentBuffers();

    // Every local candidate names its m-line by mid; gathering ends with an
    // empty candidate.
    const QList<QString> mids = SdpEditor::mids(a.peer->localDescription().sdp);
    ASSERT_EQ(mids.size(), 2);
    ASSERT_FALSE(a.candidates.isEmpty());
    for (const IceCandidate &candidate : std::as_const(a.candidates)) {
        EXPECT_EQ(candidate.sdpMid, mids.value(candidate.sdpMLineIndex)) << candidate.candidate.toStdString();
        if (!candidate.isEndOfGathering()) {
            EXPECT_TRUE(candidate.candidate.contains(u"127.0.0.1")) << candidate.candidate.toStdString();
        }
    }
    EXPECT_TRUE(waitUntil([&] { return !a.candidates.isEmpty() && a.candidates.last().isEndOfGathering(); }));

    // Our own offer lists video first, each m-line with a media-level msid.
    const QString sdp = a.peer->localDescription().sdp;
    EXPECT_LT(sdp.indexOf(u"m=video"), sdp.indexOf(u"m=audio"));
    EXPECT_TRUE(sdp.contains(u"a=msid:"_s + a.local->id() + u' ' + a.local->firstVideoTrack()->id()));

    // The transceivers in m-line order, with their senders' tracks.
    const QList<Transceiver *> transceivers = a.peer->transceivers();
    ASSERT_GE(transceivers.size(), 2);
    EXPECT_EQ(transceivers[0]->mid(), mids[0]);
}

} // namespace

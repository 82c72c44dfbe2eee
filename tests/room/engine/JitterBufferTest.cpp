/*
 * Checks how jitter buffer latency adapts, first as plain arithmetic and then in a live call. The
 * table test feeds a tuner intervals of late packets and jitter and compares the latency after
 * each run. The live test connects two sides, stalls one side's outgoing video with a pad probe
 * and polls the other side's pipeline until the latency rises.
 */
#include "EngineCall.h"
#include "room/engine/webrtc/JitterBufferTuner.h"
#include "room/engine/webrtc/JitterBufferWatch.h"
#include "testkit/Wait.h"

#include <QList>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A run of identical intervals and the latency expected after the last.
struct IntervalRun
{
    int intervals;
    quint64 latePackets;
    double jitterMs;
    int latencyMs;
};

// The runs go in order through one tuner, so each starts from the latency and calm count the
// previous one left.
struct TunerCase
{
    const char *name;
    QList<IntervalRun> runs;
};

TEST(JitterBufferTuner, FollowsLatePacketsAndJitterWithinFloorAndCeiling)
{
    // Late packets add 20 ms, and ten calm intervals in a row take off 10. Jitter sets a lower
    // bound of three times its value: 30.2 ms gives 90.6, expected as 91. At 60 ms with 17 ms of
    // jitter, the tenth calm interval would reach 50 but stops at 51.
    const TunerCase cases[] = {
        {"a calm loopback path stays at the floor", {{40, 0, 1.5, 20}}},
        {"each interval with late packets raises a step", {{1, 3, 2, 40}, {1, 1, 2, 60}}},
        {"jitter beyond a third of the latency raises it to three times the jitter",
         {{1, 0, 30.2, 91}}},
        {"a late packet raises at least to what the jitter needs", {{1, 1, 25, 75}}},
        {"the ceiling holds", {{1, 0, 120, 200}, {3, 5, 120, 200}}},
        {"calm intervals lower it a step per run, never below the floor",
         {{1, 1, 1, 40}, {9, 0, 1, 40}, {1, 0, 1, 30}, {10, 0, 1, 20}, {30, 0, 1, 20}}},
        {"lowering stops at what the jitter needs",
         {{1, 0, 20, 60}, {10, 0, 17, 51}, {30, 0, 17, 51}}},
        {"a late packet restarts the calm count",
         {{1, 1, 1, 40}, {9, 0, 1, 40}, {1, 1, 1, 60}, {9, 0, 1, 60}, {1, 0, 1, 50}}},
    };
    for (const TunerCase &c : cases) {
        JitterBufferTuner tuner;
        EXPECT_EQ(tuner.latencyMs(), JitterBufferTuner::floorMs) << c.name;
        int step = 0;
        for (const IntervalRun &run : c.runs) {
            // Only the value after a run's last interval is compared, which is why the table
            // splits nine calm intervals from the tenth.
            int latency = -1;
            for (int i = 0; i < run.intervals; ++i)
                latency = tuner.observe({run.latePackets, run.jitterMs});
            EXPECT_EQ(latency, run.latencyMs) << c.name << ", run " << step;
            ++step;
        }
    }
}

// The latency of every jitter buffer of the engine's pipeline.
QList<guint> jitterBufferLatencies(WebRtcEngine &engine)
{
    QList<guint> latencies;
    // The walk must recurse, as webrtcbin keeps its jitter buffers in bins nested inside it.
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(engine.pipeline()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0) {
            guint latency = 0;
            g_object_get(element, "latency", &latency, nullptr);
            latencies.append(latency);
        }
        // Drops the reference the iterator stored in the item, so the next step can fill it again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return latencies;
}

// Holds some of the sender's video packets back before they leave, as a
// congested path would: a stall of 20-80 ms on one buffer in eight.
GstPadProbeReturn stallSometimes(GstPad *, GstPadProbeInfo *, gpointer)
{
    // The fixed seed repeats the same stalls on each run, and a generator per thread needs no
    // lock.
    thread_local std::mt19937 random(7);
    if (random() % 8 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 61));
    return GST_PAD_PROBE_OK;
}

TEST(JitterBufferWatch, LatencyRisesForSoundAndPictureWhenPacketsComeIrregularly)
{
    CallSide a;
    CallSide b;
    ASSERT_TRUE(startCallBothWays(a, b)) << "ICE did not connect";
    ASSERT_TRUE(
        waitUntil([&] { return b.remoteRenderer && b.remoteRenderer->frameCount() >= 10; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return jitterBufferLatencies(*b.engine).size() >= 2; }, 10s))
        << "no jitter buffers for the sound and the picture";

    // The probe sleeps on the sender's streaming thread, so the buffers behind a stalled one wait
    // too.
    const gulong probe =
        gst_pad_add_probe(a.videoSender->webrtcSinkPad(), GST_PAD_PROBE_TYPE_BUFFER, stallSometimes,
                          nullptr, nullptr);
    // The threshold is one late-packet step above the floor: 20 + 20 = 40 ms.
    auto raised = [&] {
        const QList<guint> latencies = jitterBufferLatencies(*b.engine);
        return !latencies.isEmpty() && latencies.first() >= guint(JitterBufferTuner::floorMs + 20);
    };
    EXPECT_TRUE(waitUntil(raised, 15s)) << "latencies " << jitterBufferLatencies(*b.engine).size()
                                        << " first " << jitterBufferLatencies(*b.engine).value(0);
    // One latency for both streams keeps sound and picture in step.
    const QList<guint> latencies = jitterBufferLatencies(*b.engine);
    for (guint latency : latencies)
        EXPECT_EQ(latency, latencies.first());
    EXPECT_LE(latencies.first(), guint(JitterBufferTuner::ceilingMs));
    gst_pad_remove_probe(a.videoSender->webrtcSinkPad(), probe);
}

} // namespace

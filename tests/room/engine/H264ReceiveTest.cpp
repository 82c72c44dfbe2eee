// H.264 from a peer: browsers and hardware send it, we send VP8 only. The
// peer here is a bare webrtcbin with x264; our side is a connection that
// sends nothing and shows what it receives.
#define GST_USE_UNSTABLE_API // webrtcbin's library, as in the engine

#include "EngineCall.h"
#include "room/engine/gst/GstSupport.h"
#include "testkit/Wait.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>
#include <nice/agent.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A sending-only webrtcbin in a pipeline of its own: colour bars,
// 320x240, encoded as H.264 (constrained baseline, packetization mode 1).
// Its own key frames are 20 s apart: after the first, a key frame comes
// only when we ask for one.
class H264Sender
{
public:
    H264Sender()
    {
        GError *error = nullptr;
        m_pipeline = gst_parse_launch(
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 "
            "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=600 "
            "! video/x-h264,profile=constrained-baseline ! h264parse "
            "! rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=102 "
            "! application/x-rtp,media=video,encoding-name=H264,payload=102,clock-rate=90000,"
            "rtcp-fb-nack-pli=(boolean)true "
            "! webrtcbin name=send bundle-policy=max-bundle",
            &error);
        if (error)
            ADD_FAILURE() << error->message;
        g_clear_error(&error);
        m_webrtcbin = gst_bin_get_by_name(GST_BIN(m_pipeline), "send");
        // Loopback only, and no UPnP announcements, as every agent of ours.
        GstWebRTCICE *ice = nullptr;
        g_object_get(m_webrtcbin, "ice-agent", &ice, nullptr);
        NiceAgent *agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        g_object_set(agent, "upnp", FALSE, nullptr);
        NiceAddress address;
        nice_address_init(&address);
        nice_address_set_from_string(&address, "127.0.0.1");
        nice_agent_add_local_address(agent, &address);
        g_object_unref(agent);
        gst_object_unref(ice);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }

    ~H264Sender()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_webrtcbin);
        gst_object_unref(m_pipeline);
    }

    // The offer with every candidate in it (gathering waited for).
    QString offer()
    {
        GstWebRTCSessionDescription *offer = nullptr;
        GstStructure *reply = wait(request("create-offer", nullptr));
        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        gst_structure_free(reply);
        if (!offer)
            return {};
        gst_structure_free(wait(request("set-local-description", offer)));
        gst_webrtc_session_description_free(offer);
        const bool gathered = waitUntil(
            [&] {
                GstWebRTCICEGatheringState state;
                g_object_get(m_webrtcbin, "ice-gathering-state", &state, nullptr);
                return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
            },
            10s);
        EXPECT_TRUE(gathered);
        GstWebRTCSessionDescription *local = nullptr;
        g_object_get(m_webrtcbin, "local-description", &local, nullptr);
        gchar *text = gst_sdp_message_as_text(local->sdp);
        const QString sdp = QString::fromUtf8(text);
        g_free(text);
        gst_webrtc_session_description_free(local);
        return sdp;
    }

    void applyAnswer(const QString &sdp)
    {
        GstSDPMessage *message = nullptr;
        gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message);
        GstWebRTCSessionDescription *answer =
            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
        gst_structure_free(wait(request("set-remote-description", answer)));
        gst_webrtc_session_description_free(answer);
    }

    void addCandidate(const IceCandidate &candidate)
    {
        g_signal_emit_by_name(m_webrtcbin, "add-ice-candidate", guint(candidate.sdpMLineIndex),
                              candidate.candidate.toUtf8().constData());
    }

private:
    GstPromise *request(const char *signal, GstWebRTCSessionDescription *description)
    {
        GstPromise *promise = gst_promise_new();
        g_signal_emit_by_name(m_webrtcbin, signal, description, promise);
        return promise;
    }

    // webrtcbin answers on its own thread; this thread only waits.
    static GstStructure *wait(GstPromise *promise)
    {
        gst_promise_wait(promise);
        const GstStructure *reply = gst_promise_get_reply(promise);
        GstStructure *copy = reply ? gst_structure_copy(reply) : gst_structure_new_empty("none");
        gst_promise_unref(promise);
        return copy;
    }

    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtcbin = nullptr;
};

} // namespace

TEST(EngineReceive, H264FromAPeerIsDecodedAndShown)
{
    CallSide receiver;
    ASSERT_TRUE(hasElementFactory("x264enc"))
        << "the peer's H.264 encoder (gstreamer1.0-plugins-ugly) is missing";
    H264Sender sender;
    QObject::connect(receiver.peer, &PeerConnection::iceCandidate, receiver.engine.get(),
                     [&](const IceCandidate &candidate) {
                         if (!candidate.isEndOfGathering())
                             sender.addCandidate(candidate);
                     });

    const QString offer = sender.offer();
    ASSERT_TRUE(offer.contains(u"H264"_s)) << offer.toStdString();
    awaitTask(receiver.peer->setRemoteDescription({u"offer"_s, offer}));
    const SessionDescription answer = awaitTask(receiver.peer->createAnswer());
    awaitTask(receiver.peer->setLocalDescription(answer));
    ASSERT_TRUE(receiver.peer->localDescription().sdp.contains(u"H264/90000"_s));
    sender.applyAnswer(receiver.peer->localDescription().sdp);

    ASSERT_TRUE(waitUntil(
        [&] { return receiver.remoteRenderer && receiver.remoteRenderer->frameCount() >= 30; },
        10s))
        << "frames: " << (receiver.remoteRenderer ? receiver.remoteRenderer->frameCount() : 0);
    // Counted as decoded, shown once the UI thread has taken a frame.
    EXPECT_TRUE(
        waitUntil([&] { return receiver.remoteRenderer->frameSize() == QSize(320, 240); }, 10s))
        << receiver.remoteRenderer->frameSize().width() << "x"
        << receiver.remoteRenderer->frameSize().height();
    EXPECT_GT(meanBrightness(receiver.remoteRenderer->frame()), 5.0) << "a picture, not black";
}

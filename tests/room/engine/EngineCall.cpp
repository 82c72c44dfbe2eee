/*
 * Helpers for tests that run two engines against each other in one process, and probes that look
 * at the media a track delivers. A call is built in a fixed order: capture and add tracks, link
 * the candidate signals, exchange offer and answer, then wait for ICE. The probes hang a fakesink
 * on a track's tap inside the engine's pipeline; their handlers run on streaming threads, so
 * TrackTap passes its results on through atomics.
 */
#include "EngineCall.h"

#include "testkit/Wait.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <cmath>
#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

CallSide::CallSide(std::shared_ptr<PatternCaptureSources> captureSources)
    : sources(std::move(captureSources))
{
    engine = std::make_unique<WebRtcEngine>(sources);
    engine->setLocalAddresses({u"127.0.0.1"_s});
    peer = engine->createPeerConnection(PeerConfiguration{});
    QObject::connect(peer, &PeerConnection::iceConnectionStateChanged, engine.get(),
                     [this](IceConnectionState state) { states.append(state); });
    // Every remote track is recorded, but only the first video track gets a renderer; later ones
    // leave it alone.
    QObject::connect(peer, &PeerConnection::track, engine.get(),
                     [this](MediaStream *stream, MediaTrack *track, const QString &mid) {
                         remoteTracks.append({stream, track, mid});
                         if (!remoteRenderer && track->kind() == TrackKind::Video) {
                             remoteRenderer = engine->createVideoRenderer();
                             remoteRenderer->setSource(stream);
                         }
                     });
}

CallSide::~CallSide() = default;

// Run this before negotiate(), so that the description already contains both tracks. They are
// added under the same stream id.
void CallSide::captureAndSend()
{
    Json constraints = {
        {"video", {{"frameRate", {{"min", 15}, {"max", 30}}}, {"facingMode", "user"}}},
        {"audio", {{"sampleRate", 44100}, {"echoCancellation", true}, {"noiseSuppression", true}}}};
    local = awaitTask(engine->captureUserMedia(constraints));
    videoSender = peer->addTrack(local->firstVideoTrack(), local->id());
    audioSender = peer->addTrack(local->firstAudioTrack(), local->id());
}

// The handlers keep references to both sides, so neither may be moved or destroyed while
// candidates can still arrive. Link before negotiating, or early candidates are missed.
void linkCandidates(CallSide &a, CallSide &b)
{
    auto forward = [](CallSide &from, CallSide &to) {
        QObject::connect(from.peer, &PeerConnection::iceCandidate, to.engine.get(),
                         [&from, &to](const IceCandidate &candidate) {
                             from.candidates.append(candidate);
                             // The end-of-gathering mark is recorded but not passed on.
                             if (!candidate.isEndOfGathering() && !to.peer->closed())
                                 to.peer->addIceCandidate(candidate);
                         });
    };
    forward(a, b);
    forward(b, a);
}

void negotiate(CallSide &offerer, CallSide &answerer)
{
    const SessionDescription offer = awaitTask(offerer.peer->createOffer());
    awaitTask(offerer.peer->setLocalDescription(offer));
    // Passes on the description the peer reports after applying it, not the text createOffer
    // returned.
    awaitTask(answerer.peer->setRemoteDescription(offerer.peer->localDescription()));
    const SessionDescription answer = awaitTask(answerer.peer->createAnswer());
    awaitTask(answerer.peer->setLocalDescription(answer));
    awaitTask(offerer.peer->setRemoteDescription(answerer.peer->localDescription()));
}

bool waitConnected(CallSide &a, CallSide &b)
{
    auto connected = [](CallSide &side) {
        return side.peer->iceConnectionState() == IceConnectionState::Connected ||
               side.peer->iceConnectionState() == IceConnectionState::Completed;
    };
    return waitUntil([&] { return connected(a) && connected(b); }, std::chrono::seconds(10));
}

bool startCallBothWays(CallSide &a, CallSide &b)
{
    a.captureAndSend();
    b.captureAndSend();
    linkCandidates(a, b);
    negotiate(a, b);
    return waitConnected(a, b);
}

double meanBrightness(const QImage &image)
{
    if (image.isNull())
        return -1;
    // Shrinking to 32x32 keeps the loop at 1024 pixels whatever the frame size; a half black, half
    // white image gives about 127.
    const QImage small = image.scaled(32, 32).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x)
            sum += small.constScanLine(y)[x];
    }
    return sum / (small.width() * small.height());
}

int threadCount()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int openFileCount()
{
    // QDir::System is needed because sockets and event fds are links to no existing file, which
    // QDir otherwise leaves out. The count may include the descriptor opened for this listing, so
    // compare counts rather than reading one alone.
    const QDir fds(u"/proc/self/fd"_s);
    return int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

TrackBufferSink::TrackBufferSink(WebRtcEngine &engine, MediaTrack *track, BufferHandler onBuffer)
    : m_engine(engine), m_track(track)
{
    m_pad = track->tap();
    m_sink = gst_element_factory_make("fakesink", nullptr);
    // Without a clock wait or preroll, the sink neither delays buffers nor holds up the pipeline's
    // state change.
    g_object_set(m_sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(engine.pipeline()), m_sink);
    GstPad *sinkPad = gst_element_get_static_pad(m_sink, "sink");
    // Added before the pads are linked, so the first buffer is seen too. The probe owns the heap
    // copy of the handler and deletes it when the probe goes away.
    gst_pad_add_probe(
        sinkPad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            (*static_cast<BufferHandler *>(data))(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        },
        new BufferHandler(std::move(onBuffer)),
        [](gpointer data) { delete static_cast<BufferHandler *>(data); });
    // The sink has to be running before it is linked; a pad that isn't active would refuse the
    // first buffer.
    gst_element_sync_state_with_parent(m_sink);
    gst_pad_link(m_pad, sinkPad);
    gst_object_unref(sinkPad);
}

TrackBufferSink::~TrackBufferSink()
{
    // Locking keeps a state change of the pipeline from restarting the sink while it is taken
    // down. The engine must still exist here.
    gst_element_set_locked_state(m_sink, TRUE);
    gst_element_set_state(m_sink, GST_STATE_NULL);
    // The track may be gone already; then only the pad reference is left to release.
    if (m_track)
        m_track->untap(m_pad);
    else
        gst_object_unref(m_pad);
    gst_bin_remove(GST_BIN(m_engine.pipeline()), m_sink);
}

// The handler shares ownership of the state, so a late buffer still finds it alive. m_state must
// stay declared before m_sink, whose handler copies it.
TrackTap::TrackTap(WebRtcEngine &engine, MediaTrack *track)
    : m_state(std::make_shared<State>(engine.pipeline())),
      m_sink(engine, track, [state = m_state](GstBuffer *buffer) { state->add(buffer); })
{
}

void TrackTap::State::add(GstBuffer *buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    GstClock *clock = gst_element_get_clock(pipeline);
    if (clock && GST_CLOCK_TIME_IS_VALID(pts)) {
        // Running time is clock time minus base time: clock 12.5 s and base 10 s give 2.5 s, so a
        // buffer stamped 2.48 s is 20 ms off. Without a clock or a valid timestamp the previous
        // offset stays.
        const GstClockTime running =
            gst_clock_get_time(clock) - gst_element_get_base_time(pipeline);
        offsetMs.store(qAbs(qint64(running) - qint64(pts)) / qint64(GST_MSECOND));
    }
    if (clock)
        gst_object_unref(clock);
    buffers.fetch_add(1);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *samples16 = reinterpret_cast<const gint16 *>(map.data);
        quint64 sum = 0;
        // Reads the bytes as 16-bit samples. A square is at most 2^30, so the 64-bit sum has ample
        // room.
        for (gsize i = 0; i < map.size / 2; ++i)
            sum += quint64(qint64(samples16[i]) * samples16[i]);
        gst_buffer_unmap(buffer, &map);
        sumSquares.fetch_add(sum);
        samples.fetch_add(map.size / 2);
    }
}

double TrackTap::levelDb() const
{
    const quint64 samples = m_state->samples.load();
    const double meanSquare = samples ? double(m_state->sumSquares.load()) / double(samples) : 0.0;
    // Full scale is 32768: a steady 16384 gives a ratio of 0.25, about -6 dB. With no samples the
    // mean is 0 and the result -inf.
    return 10.0 * std::log10(meanSquare / (32768.0 * 32768.0));
}

// Clears only the level; the buffer count and time offset carry on.
void TrackTap::resetLevel()
{
    m_state->sumSquares.store(0);
    m_state->samples.store(0);
}

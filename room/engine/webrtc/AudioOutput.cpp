#include "room/engine/webrtc/AudioOutput.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/MediaTrack.h"

#include <QTimer>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

AudioOutput::AudioOutput(GstElement *pipeline, GstElement *sink) : m_pipeline(pipeline)
{
    // The echo canceller finds its probe by name, process-wide.
    static std::atomic<int> counter{0};
    m_probeName = u"parlavo-echo-probe-%1"_s.arg(counter.fetch_add(1));

    m_mixer = makeElement("audiomixer");
    // Remote tracks come and go; a fixed small wait keeps the mix live.
    g_object_set(m_mixer, "latency", guint64(20 * GST_MSECOND), nullptr);
    GstElement *format = makeElement("capsfilter");
    setCaps(format, mixFormat);
    GstElement *probe = makeElement("webrtcechoprobe", m_probeName.toUtf8().constData());
    GstElement *convert = makeElement("audioconvert");
    GstElement *resample = makeElement("audioresample");
    renderWithoutPreroll(sink);
    m_chain = {m_mixer, format, probe, convert, resample, sink};
    addAndLink(m_pipeline, m_chain);
    syncWithParent(m_chain);
}

AudioOutput::~AudioOutput()
{
    stopTestTone();
    for (auto it = m_inputs.begin(); it != m_inputs.end(); ++it)
        release(it.value(), it.key());
    m_inputs.clear();
    removeFromBin(m_pipeline, m_chain);
}

void AudioOutput::play(MediaTrack *track)
{
    if (m_inputs.contains(track))
        return;
    GstPad *teePad = track->tap();
    if (!teePad)
        return;
    Input input;
    input.teePad = teePad;
    GstElement *queue = makeElement("queue");
    g_object_set(queue, "leaky", 2, "max-size-time", guint64(200 * GST_MSECOND), "max-size-buffers",
                 0, "max-size-bytes", 0, nullptr);
    GstElement *convert = makeElement("audioconvert");
    GstElement *resample = makeElement("audioresample");
    GstElement *format = makeElement("capsfilter");
    setCaps(format, mixFormat);
    input.chain = {queue, convert, resample, format};
    addAndLink(m_pipeline, input.chain);
    input.mixerPad = gst_element_request_pad_simple(m_mixer, "sink_%u");
    GstRef<GstPad> formatSrc(gst_element_get_static_pad(format, "src"));
    gst_pad_link(formatSrc.get(), input.mixerPad);
    syncWithParent(input.chain);
    GstRef<GstPad> queueSink(gst_element_get_static_pad(queue, "sink"));
    gst_pad_link(teePad, queueSink.get());
    m_inputs.insert(track, input);
}

void AudioOutput::stopPlaying(MediaTrack *track)
{
    auto it = m_inputs.find(track);
    if (it == m_inputs.end())
        return;
    release(it.value(), track);
    m_inputs.erase(it);
}

void AudioOutput::release(Input &input, MediaTrack *track)
{
    track->untap(input.teePad);
    input.teePad = nullptr;
    // The mixer's pad goes first: releasing it flushes it, which frees a
    // queue thread waiting inside the mixer for room, so the queue can stop.
    // The other order waited for that thread for good when the mixer was
    // not taking data any more.
    if (input.mixerPad) {
        gst_element_release_request_pad(m_mixer, input.mixerPad);
        gst_object_unref(input.mixerPad);
        input.mixerPad = nullptr;
    }
    removeFromBin(m_pipeline, input.chain);
}

namespace {

struct SinkSwap
{
    GstElement *pipeline;
    GstElement *upstream;
    GstElement *oldSink;
    GstElement *newSink;
};

// Runs once the pad before the sink is idle (at once, or after the buffer
// it pushes now), so no buffer meets an unlinked pad and stops the mixer.
GstPadProbeReturn swapSink(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *swap = static_cast<SinkSwap *>(data);
    gst_element_unlink(swap->upstream, swap->oldSink);
    gst_element_set_state(swap->oldSink, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(swap->pipeline), swap->oldSink);
    gst_element_link(swap->upstream, swap->newSink);
    gst_element_sync_state_with_parent(swap->newSink);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

void AudioOutput::replaceSink(GstElement *sink)
{
    renderWithoutPreroll(sink);
    gst_bin_add(GST_BIN(m_pipeline), sink);
    auto *swap = new SinkSwap{m_pipeline, m_chain[m_chain.size() - 2], m_chain.last(), sink};
    m_chain.last() = sink;
    GstRef<GstPad> pad(gst_element_get_static_pad(swap->upstream, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_IDLE, swapSink, swap,
                      [](gpointer data) { delete static_cast<SinkSwap *>(data); });
}

void AudioOutput::playTestTone()
{
    if (!m_tone.isEmpty())
        return; // one at a time; the one playing goes on
    GstElement *tone = makeElement("audiotestsrc");
    // A soft 660 Hz tone, timed by the clock like the remote tracks it joins.
    g_object_set(tone, "is-live", TRUE, "freq", 660.0, "volume", 0.3, nullptr);
    GstElement *format = makeElement("capsfilter");
    setCaps(format, mixFormat);
    m_tone = {tone, makeElement("audioconvert"), makeElement("audioresample"), format};
    addAndLink(m_pipeline, m_tone);
    m_tonePad = gst_element_request_pad_simple(m_mixer, "sink_%u");
    GstRef<GstPad> formatSrc(gst_element_get_static_pad(format, "src"));
    gst_pad_link(formatSrc.get(), m_tonePad);
    syncWithParent(m_tone);
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { stopTestTone(); });
    timer->start(toneLength);
    m_toneTimer.reset(timer);
}

void AudioOutput::stopTestTone()
{
    if (m_tonePad) {
        // As for a track: the mixer's pad first.
        gst_element_release_request_pad(m_mixer, m_tonePad);
        gst_object_unref(m_tonePad);
        m_tonePad = nullptr;
    }
    removeFromBin(m_pipeline, m_tone);
    m_tone.clear();
    if (m_toneTimer)
        m_toneTimer.release()->deleteLater();
}

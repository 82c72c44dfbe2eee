#include "room/engine/webrtc/AudioOutput.h"

#include "room/engine/gst/GstSupport.h"
#include "room/engine/webrtc/MediaTrack.h"

#include <atomic>

using namespace Qt::StringLiterals;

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

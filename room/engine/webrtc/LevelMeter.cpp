#include "room/engine/webrtc/LevelMeter.h"

#include "room/engine/webrtc/MediaTrack.h"

#include <atomic>
#include <cstdlib>
#include <gst/gst.h>

struct LevelMeter::Peak
{
    std::atomic<int> value{0};
};

namespace {

// The tap carries the mix format: 16-bit signed samples.
GstPadProbeReturn measure(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *peak = static_cast<std::shared_ptr<LevelMeter::Peak> *>(data)->get();
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *samples = reinterpret_cast<const gint16 *>(map.data);
        int loudest = 0;
        for (gsize i = 0; i < map.size / sizeof(gint16); ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        gst_buffer_unmap(buffer, &map);
        int known = peak->value.load();
        while (loudest > known && !peak->value.compare_exchange_weak(known, loudest)) {
        }
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

LevelMeter::LevelMeter(MediaTrack *track, QObject *parent)
    : QObject(parent), m_track(track), m_peak(std::make_shared<Peak>())
{
    m_pad = track ? track->tap() : nullptr;
    if (!m_pad)
        return;
    // The tee pushes into the unlinked pad too (it allows that), and the
    // probe sees every buffer on the way.
    gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, measure, new std::shared_ptr<Peak>(m_peak),
                      [](gpointer data) { delete static_cast<std::shared_ptr<Peak> *>(data); });
    connect(track, &MediaTrack::endedChanged, this, &LevelMeter::detach);
}

LevelMeter::~LevelMeter()
{
    detach();
}

double LevelMeter::takePeak()
{
    if (!m_pad)
        return 0;
    return m_peak->value.exchange(0) / 32768.0;
}

void LevelMeter::detach()
{
    if (!m_pad)
        return;
    if (m_track)
        m_track->untap(m_pad); // releases the pad and its probe
    else
        gst_object_unref(m_pad);
    m_pad = nullptr;
}

/*
 * Counts the buffers that pass a pad and compares the count on a 250 ms timer. The probe adds to
 * an atomic counter in the streaming thread, and check() reads it in the timer's thread. stop()
 * ends both for good.
 */
#include "room/engine/capture/CaptureWatchdog.h"

#include <gst/gst.h>

using namespace std::chrono_literals;

namespace {
using Counter = std::shared_ptr<std::atomic<quint64>>;
} // namespace

CaptureWatchdog::CaptureWatchdog(GstPad *pad, std::function<void()> restart, QObject *parent)
    : QObject(parent), m_counter(std::make_shared<std::atomic<quint64>>(0)),
      m_pad(GST_PAD(gst_object_ref(pad))), m_restart(std::move(restart))
{
    // The probe owns its own reference to the counter, freed by the destroy callback, so it never
    // touches the watchdog itself. A buffer list counts as one.
    m_probe = gst_pad_add_probe(
        m_pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *, gpointer data) {
            static_cast<Counter *>(data)->get()->fetch_add(1);
            return GST_PAD_PROBE_OK;
        },
        new Counter(m_counter), [](gpointer data) { delete static_cast<Counter *>(data); });
    m_sinceLastBuffer.start();
    m_timer.setInterval(250ms);
    connect(&m_timer, &QTimer::timeout, this, &CaptureWatchdog::check);
    m_timer.start();
}

CaptureWatchdog::~CaptureWatchdog()
{
    stop();
    gst_object_unref(m_pad);
}

void CaptureWatchdog::stop()
{
    m_timer.stop();
    if (m_probe) {
        gst_pad_remove_probe(m_pad, m_probe);
        m_probe = 0;
    }
}

void CaptureWatchdog::check()
{
    const quint64 count = m_counter->load();
    if (count != m_lastCount) {
        m_lastCount = count;
        m_sinceLastBuffer.restart();
        m_restartUsed = false;
        m_reported = false;
        return;
    }
    if (m_sinceLastBuffer.elapsed() < stallLimit.count())
        return;
    // Restarted here so the reopened device gets a full stallLimit too: with no buffers, restart
    // comes after about 2 s and failed() after about 4 s.
    m_sinceLastBuffer.restart();
    if (!m_restartUsed) {
        m_restartUsed = true;
        ++m_restarts;
        m_restart();
    } else if (!m_reported) {
        m_reported = true;
        Q_EMIT failed();
    }
}

#include "room/engine/webrtc/VideoLadder.h"

const QList<VideoLadder::Rung> &VideoLadder::rungs()
{
    // 640x360 (a camera's own size), 480x270, 320x180, 160x90, then 160x90
    // at half the frame rate.
    static const QList<Rung> ladder = {
        {0, 30, 400'000}, {270, 30, 200'000}, {180, 30, 110'000}, {90, 30, 60'000}, {90, 15, 0}};
    return ladder;
}

bool VideoLadder::onTarget(int encoderBps, qint64 atMs)
{
    const QList<Rung> &ladder = rungs();
    int index = m_index;
    while (index + 1 < ladder.size() && encoderBps < ladder.at(index).minBps * downMargin)
        ++index;
    if (index != m_index) {
        m_aboveSinceMs.reset();
    } else {
        int larger = index;
        while (larger > 0 && encoderBps >= ladder.at(larger - 1).minBps * upMargin)
            --larger;
        if (larger == index)
            m_aboveSinceMs.reset();
        else if (!m_aboveSinceMs)
            m_aboveSinceMs = atMs;
        // A rate that rises while it probes the path may fall back at the
        // next report: the larger picture waits until the rate has held.
        const bool held = m_aboveSinceMs && atMs - *m_aboveSinceMs >= aboveForMs;
        const bool settled = !m_changedMs || atMs - *m_changedMs >= holdBeforeUpMs;
        if (held && settled)
            index = larger;
    }
    if (index == m_index)
        return false;
    m_index = index;
    m_changedMs = atMs;
    m_aboveSinceMs.reset();
    return true;
}

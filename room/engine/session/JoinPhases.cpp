/*
 * Stores each phase's first mark in nanoseconds since start() and reports it in milliseconds.
 */
#include "room/engine/session/JoinPhases.h"

void JoinPhases::start()
{
    m_clock.start();
    // Zero is a possible time, so -1 marks a phase as not reached.
    m_at.fill(-1);
}

void JoinPhases::mark(Phase phase)
{
    if (m_clock.isValid() && m_at[phase] < 0)
        m_at[phase] = m_clock.nsecsElapsed();
}

double JoinPhases::at(Phase phase) const
{
    // 2500000 ns give 2.5. Before start() the array holds zeros, so the clock check is what yields
    // -1.
    return m_clock.isValid() && m_at[phase] >= 0 ? m_at[phase] / 1e6 : -1;
}

const char *JoinPhases::name(Phase phase)
{
    static constexpr const char *names[PhaseCount] = {"turn",   "capture",   "signalling", "offer",
                                                      "answer", "connected", "first frame"};
    return names[phase];
}

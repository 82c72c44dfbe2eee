#pragma once

#include <QElapsedTimer>
#include <array>

// When each step of joining a room first happened, in milliseconds since
// the start-up began. Read by benchmarks and tests; the room reads from it
// only whether ICE has connected yet.
class JoinPhases
{
public:
    enum Phase
    {
        Turn,       // TURN credential fetched (meeting SFU mode)
        Capture,    // camera and microphone captured
        Signalling, // signalling channel open: the call set-up starts
        Offer,      // first offer sent
        Answer,     // first answer applied
        Connected,  // ICE connected
        FirstFrame, // first remote video frame decoded and delivered
        PhaseCount
    };

    void start();
    // The first mark of a phase counts; later ones are ignored.
    void mark(Phase phase);
    // -1 when the phase has not happened (yet).
    double at(Phase phase) const;
    bool reached(Phase phase) const { return at(phase) >= 0; }
    static const char *name(Phase phase);

private:
    QElapsedTimer m_clock;
    std::array<qint64, PhaseCount> m_at{};
};

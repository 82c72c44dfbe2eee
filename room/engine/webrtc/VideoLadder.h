#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

// Chooses the picture the video encoder gets for its target rate. VP8 has a
// quality floor below which it spends more than its target at any
// quantizer, higher for a larger picture (about 590 kbit/s at 640x360, 200
// at 320x180 for a busy camera at 30 frames a second): a rate below a
// size's floor gets a smaller size, and below the smallest size's floor a
// lower frame rate. Steps down are at once, once the rate is well under the
// floor; a step up waits until the rate
// has stayed well above the larger rung's floor for a second and the
// picture has held for a moment, so that a rate moving around one floor, or
// probing the path, does not change the size (and cost a key frame) every
// report.
class VideoLadder
{
public:
    struct Rung
    {
        int maxHeight = 0; // 0: the source's own size
        int maxFrameRate = 30;
        int minBps = 0; // the encoder rate this rung needs
    };

    // From the largest picture down.
    static const QList<Rung> &rungs();

    // The rung for an encoder target at atMs; true when it changed.
    bool onTarget(int encoderBps, qint64 atMs);
    const Rung &current() const { return rungs().at(m_index); }
    int index() const { return m_index; }

    // A rung is left once the rate is this far under its floor (frame
    // dropping covers the rest), and a larger one taken this far above its.
    static constexpr double downMargin = 0.85;
    static constexpr double upMargin = 1.2;
    static constexpr qint64 holdBeforeUpMs = 2000;
    static constexpr qint64 aboveForMs = 1000;

private:
    int m_index = 0;
    std::optional<qint64> m_changedMs;
    std::optional<qint64> m_aboveSinceMs;
};

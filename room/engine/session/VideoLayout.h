#pragma once

#include "room/engine/session/RendererRow.h"

#include <QString>

class MediaStream;
class VideoRenderer;

// The large view and the row of small windows: which renderer shows whom.
// Keys are MemberIDs, "" the local preview. The local stream has exactly one
// renderer, under "": the large one while bigScreenKey is "", else the row's.
// Releasing a renderer releases its stream first.
//
// The room session owns the layout and makes every change inside one of its
// screen updates.
class VideoLayout
{
public:
    enum class ScreenFit
    {
        None,
        Cover,
        Contain
    };
    // What a removed member's window does with its stream. A member who left
    // takes it along; a demoted one keeps it, so that its audio plays on and a
    // new promotion can show its video again.
    enum class StreamFate
    {
        Dispose,
        Keep
    };

    QString bigScreenKey() const { return m_bigScreenKey; }
    VideoRenderer *bigScreenRenderer() const { return m_bigScreenRenderer; }
    const RendererRow &smallRenderers() const { return m_smallRenderers; }
    ScreenFit bigScreenFit() const { return m_bigScreenFit; }
    void setBigScreenFit(ScreenFit fit) { m_bigScreenFit = fit; }
    // The first renderer of the large view (the local preview at start-up).
    void setBigScreenRenderer(VideoRenderer *renderer) { m_bigScreenRenderer = renderer; }

    bool hasWindow(const QString &key) const;
    // True when the window of key shows stream already.
    bool shows(const QString &key, const MediaStream *stream) const;
    // A member's new renderer: it takes over the member's window, large or
    // small, or joins the row.
    void addRemoteRenderer(const QString &key, VideoRenderer *renderer);
    // Takes the member's window away; when it was the large view, the first
    // small window moves up.
    void removeMemberWindow(const QString &memberId, StreamFate fate);
    // Exchanges the large view with the small window of key.
    void swapIntoLargeView(const QString &key);
    // The local preview: release it (its entry stays in place), then put the
    // new one where it was.
    void releaseLocalPreview();
    void placeLocalPreview(VideoRenderer *preview);
    // Teardown: every renderer with its stream, the row first.
    void releaseAll();

    // Disposes the renderer's stream, then the renderer.
    static void releaseRenderer(VideoRenderer *renderer);

private:
    QString m_bigScreenKey;
    VideoRenderer *m_bigScreenRenderer = nullptr;
    RendererRow m_smallRenderers;
    ScreenFit m_bigScreenFit = ScreenFit::None;
};

/*
 * Keeps track of which renderer fills the large view and which sit in the row of small windows,
 * keyed by member id, with the empty key for the local participant. Adding, swapping and removing
 * members moves renderers between the two places and disposes those that drop out, together with
 * their stream unless it is still needed. A new local preview takes two calls in order:
 * releaseLocalPreview() disposes the old one, then placeLocalPreview() overwrites the pointer left
 * behind.
 */
#include "room/engine/session/VideoLayout.h"

#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/VideoRenderer.h"

bool VideoLayout::hasWindow(const QString &key) const
{
    return (m_bigScreenKey == key && m_bigScreenRenderer) || m_smallRenderers.contains(key);
}

bool VideoLayout::shows(const QString &key, const MediaStream *stream) const
{
    if (m_smallRenderers.value(key) && m_smallRenderers.value(key)->source() == stream)
        return true;
    return m_bigScreenKey == key && m_bigScreenRenderer && m_bigScreenRenderer->source() == stream;
}

void VideoLayout::addRemoteRenderer(const QString &key, VideoRenderer *renderer)
{
    if (m_bigScreenKey == key && m_bigScreenRenderer) {
        // The member is in the large view already: show the new stream there.
        VideoRenderer *previous = m_bigScreenRenderer;
        m_bigScreenRenderer = renderer;
        // When both renderers show the same stream, only the old renderer goes; disposing the
        // stream would end the new picture too.
        if (previous->source() != renderer->source())
            releaseRenderer(previous);
        else
            previous->dispose();
        return;
    }
    VideoRenderer *previous = m_smallRenderers.insert(key, renderer);
    if (previous) {
        if (previous->source() != renderer->source())
            releaseRenderer(previous);
        else
            previous->dispose();
    }
}

void VideoLayout::removeMemberWindow(const QString &memberId, StreamFate fate)
{
    // Any fate but Dispose leaves the stream alive, so a later window can show it again.
    auto release = [fate](VideoRenderer *renderer) {
        if (fate == StreamFate::Dispose)
            releaseRenderer(renderer);
        else if (renderer)
            renderer->dispose();
    };
    // With "a" large and "", "b" in the row, removing "a" moves "" up and leaves "b". An empty row
    // leaves the large view with no key and no renderer.
    if (m_bigScreenKey == memberId) {
        release(m_bigScreenRenderer);
        m_bigScreenRenderer = nullptr;
        m_bigScreenKey.clear();
        m_bigScreenFit = ScreenFit::None;
        // The local preview is in the row whenever a member is in the large view.
        if (std::optional<RendererRow::Entry> first = m_smallRenderers.takeFirst()) {
            m_bigScreenKey = first->key;
            m_bigScreenRenderer = first->renderer;
        }
    } else if (VideoRenderer *renderer = m_smallRenderers.take(memberId)) {
        release(renderer);
    }
}

void VideoLayout::swapIntoLargeView(const QString &key)
{
    // Without the row check, an unknown key would replace the large picture with nothing.
    if (key == m_bigScreenKey || !m_smallRenderers.contains(key))
        return;
    m_bigScreenFit = ScreenFit::None;
    const QString formerKey = m_bigScreenKey;
    VideoRenderer *formerRenderer = m_bigScreenRenderer;
    m_bigScreenKey = key;
    m_bigScreenRenderer = m_smallRenderers.take(key);
    if (formerRenderer)
        m_smallRenderers.insert(formerKey, formerRenderer);
}

void VideoLayout::releaseLocalPreview()
{
    // The stale entry stays in place until the new preview replaces it.
    releaseRenderer(m_bigScreenKey.isEmpty() ? m_bigScreenRenderer
                                             : m_smallRenderers.value(QString()));
}

void VideoLayout::placeLocalPreview(VideoRenderer *preview)
{
    if (m_smallRenderers.contains(QString())) {
        m_smallRenderers.insert(QString(), preview);
    } else if (m_bigScreenKey.isEmpty() && m_bigScreenRenderer) {
        m_bigScreenRenderer = preview;
    } else if (m_bigScreenKey.isEmpty()) {
        // Nowhere to show it (the preview was never placed): keep the invariant
        // that the local stream has exactly one renderer, in the large view.
        m_bigScreenRenderer = preview;
    } else {
        m_smallRenderers.insert(QString(), preview);
    }
}

// Entries and pointers are not cleared, so the layout must not be used afterwards.
void VideoLayout::releaseAll()
{
    for (const RendererRow::Entry &entry : m_smallRenderers.entries())
        releaseRenderer(entry.renderer);
    if (m_bigScreenRenderer)
        releaseRenderer(m_bigScreenRenderer);
}

void VideoLayout::releaseRenderer(VideoRenderer *renderer)
{
    if (!renderer)
        return;
    // The stream is reached through the renderer, so it is disposed first.
    if (MediaStream *stream = renderer->source())
        stream->dispose();
    renderer->dispose();
}

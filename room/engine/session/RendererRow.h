#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class VideoRenderer;

// The row of small windows: renderers keyed by MemberID ("" for the local
// preview), in insertion order. The order decides which window moves up when
// the large one goes; a replaced entry keeps its place.
class RendererRow
{
public:
    struct Entry
    {
        QString key;
        VideoRenderer *renderer = nullptr;
    };

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    QStringList keys() const
    {
        QStringList result;
        for (const Entry &entry : m_entries)
            result.append(entry.key);
        return result;
    }
    VideoRenderer *value(const QString &key) const
    {
        const qsizetype index = indexOf(key);
        return index < 0 ? nullptr : m_entries.at(index).renderer;
    }

    // Replaces in place, or appends a key new to the row. Returns the
    // renderer it replaced, if any.
    VideoRenderer *insert(const QString &key, VideoRenderer *renderer)
    {
        const qsizetype index = indexOf(key);
        if (index < 0) {
            m_entries.append({key, renderer});
            return nullptr;
        }
        VideoRenderer *previous = m_entries.at(index).renderer;
        m_entries[index].renderer = renderer;
        return previous;
    }
    // Removes the entry and returns its renderer (nullptr when absent).
    VideoRenderer *take(const QString &key)
    {
        const qsizetype index = indexOf(key);
        if (index < 0)
            return nullptr;
        return m_entries.takeAt(index).renderer;
    }
    std::optional<Entry> takeFirst()
    {
        if (m_entries.isEmpty())
            return std::nullopt;
        return m_entries.takeFirst();
    }

private:
    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).key == key)
                return i;
        }
        return -1;
    }

    QList<Entry> m_entries;
};

#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class QTextDocument;

// Builds the rendered document of a markdown text: Qt's GitHub dialect with
// raw HTML shown as text, emoji shortcodes, links in the given colour, and
// where each image sits. Touches no widget, so it may run on any thread; the
// document it returns has no parent and belongs to the calling thread.
class MarkdownDocumentBuilder
{
public:
    struct Result
    {
        std::unique_ptr<QTextDocument> document;
        // The character positions of each image URL.
        QHash<QUrl, QList<int>> imagePositions;
    };

    static Result build(const QString &text, const QFont &font, const QColor &linkColour);
};

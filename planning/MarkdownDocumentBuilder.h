#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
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
    enum class Images
    {
        Shown,       // left to the view, which fetches them
        AsAddresses, // each replaced by its address in plain text (chat lines)
    };

    struct Result
    {
        std::unique_ptr<QTextDocument> document;
        // The character positions of each image URL (none with AsAddresses).
        QHash<QUrl, QList<int>> imagePositions;
    };

    static Result build(const QString &text, const QFont &font, const QColor &linkColour,
                        Images images = Images::Shown);

    struct Piece
    {
        QString text;
        // The piece goes on with the previous one's last paragraph.
        bool continuesParagraph = false;
    };
    // Cuts a long text into pieces of about `target` characters that render
    // as the whole does: at a blank line outside fenced code, before a line
    // that starts a new block of its own (not a list item, a table row, a
    // quote or an indented continuation). A plain paragraph that grows past
    // twice `target` is cut too, at a line break or a blank; the pieces
    // that go on with it say so (Qt lays out a paragraph as one block, a
    // fifth of a second for 200 KB). Anything else stays one piece.
    static QList<Piece> splitIntoPieces(const QString &text, qsizetype target);

    // Builds into an existing, empty document (a subclass with its own
    // resource loading); returns the image positions.
    static QHash<QUrl, QList<int>> buildInto(QTextDocument *document, const QString &text,
                                             const QColor &linkColour, Images images);
};

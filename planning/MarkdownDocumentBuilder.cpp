#include "planning/MarkdownDocumentBuilder.h"

#include "planning/EmojiShortcodes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

MarkdownDocumentBuilder::Result
MarkdownDocumentBuilder::build(const QString &text, const QFont &font, const QColor &linkColour)
{
    Result result;
    result.document = std::make_unique<QTextDocument>();
    QTextDocument *doc = result.document.get();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(12);
    doc->setDefaultFont(font);
    // Qt's markdown importer inserts without an edit block, so every table
    // makes the document rescan all its frames: quadratic, about 30 s for a
    // 1 MB brief. In one edit block the frames are scanned once.
    QTextCursor batch(doc);
    batch.beginEditBlock();
    doc->setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                           QTextDocument::MarkdownNoHTML));
    EmojiShortcodes::replaceIn(doc);

    QList<QPair<int, int>> links;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat())
                result.imagePositions[QUrl(format.toImageFormat().name())].append(
                    fragment.position());
            else if (format.isAnchor() && !format.anchorHref().isEmpty())
                links.append({fragment.position(), fragment.length()});
        }
    }
    // Links look like links in either theme.
    QTextCharFormat link;
    link.setFontUnderline(true);
    link.setForeground(linkColour);
    QTextCursor cursor(doc);
    for (const auto &[position, length] : std::as_const(links)) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(link);
    }
    batch.endEditBlock();
    return result;
}

#include "planning/MarkdownDocumentBuilder.h"

#include "planning/EmojiShortcodes.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

struct Span
{
    int position;
    int length;
};

struct Image
{
    Span span;
    QString address;
};

// Qt's importer gives a heading its size and weight only for text outside
// any span: a link, or a heading that starts with one, comes out as body
// text. The whole heading gets them here, as the importer would have.
QTextCharFormat headingFormat(int level)
{
    QTextCharFormat format;
    format.setProperty(QTextFormat::FontSizeAdjustment, 4 - level);
    format.setFontWeight(QFont::Bold);
    return format;
}

void merge(QTextDocument *document, const Span &span, const QTextCharFormat &format)
{
    QTextCursor cursor(document);
    cursor.setPosition(span.position);
    cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

bool isFence(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// Whether a piece may start with this line and still render as it would
// inside the whole text.
bool startsOwnBlock(QStringView line)
{
    if (line.isEmpty())
        return false;
    const QChar first = line.front();
    if (first.isSpace() || first == u'|' || first == u'>' || first == u'[')
        return false;
    if ((first == u'-' || first == u'*' || first == u'+') && line.size() > 1 && line[1] == u' ')
        return false;
    qsizetype digits = 0;
    while (digits < line.size() && line[digits].isDigit())
        ++digits;
    return !(digits > 0 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')'));
}

} // namespace

QList<MarkdownDocumentBuilder::Piece> MarkdownDocumentBuilder::splitIntoPieces(const QString &text,
                                                                               qsizetype target)
{
    const qsizetype paragraphLimit = 2 * target;
    QList<Piece> pieces;
    qsizetype pieceStart = 0;
    bool pieceContinues = false;
    auto cut = [&](qsizetype at, bool continuesParagraph) {
        pieces.append({text.mid(pieceStart, at - pieceStart), pieceContinues});
        pieceStart = at;
        pieceContinues = continuesParagraph;
    };
    qsizetype lineStart = 0;
    bool inFence = false;
    bool previousBlank = true;
    bool inParagraph = false;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const bool blank = line.trimmed().isEmpty();
        if (!inFence && previousBlank && lineStart - pieceStart >= target && startsOwnBlock(line))
            cut(lineStart, false);
        const bool plainLine =
            !blank && startsOwnBlock(line) && !line.startsWith(u'#') && !isFence(line);
        // A line that is not plain text may start a list, a heading or a
        // quote inside the paragraph: no cut there, nor later in it.
        if (inParagraph && !blank && !plainLine && !line.front().isSpace())
            inParagraph = false;
        if (inParagraph && plainLine && lineStart - pieceStart >= paragraphLimit)
            cut(lineStart, true);
        if (previousBlank && !inFence)
            inParagraph = plainLine;
        else if (blank)
            inParagraph = false;
        // A paragraph line of its own past the limit: at blanks within it.
        while (inParagraph && lineEnd - pieceStart > paragraphLimit) {
            const qsizetype blankAt = text.lastIndexOf(u' ', pieceStart + paragraphLimit);
            if (blankAt <= pieceStart || blankAt < lineStart)
                break;
            cut(blankAt + 1, true);
        }
        if (isFence(line))
            inFence = !inFence;
        previousBlank = blank;
        lineStart = lineEnd + 1;
    }
    if (pieceStart < text.size() || pieces.isEmpty())
        cut(text.size(), false);
    return pieces;
}

MarkdownDocumentBuilder::Result MarkdownDocumentBuilder::build(const QString &text,
                                                               const QFont &font,
                                                               const QColor &linkColour,
                                                               Images images)
{
    Result result;
    result.document = std::make_unique<QTextDocument>();
    result.document->setDocumentMargin(12);
    result.document->setDefaultFont(font);
    result.imagePositions = buildInto(result.document.get(), text, linkColour, images);
    return result;
}

QHash<QUrl, QList<int>> MarkdownDocumentBuilder::buildInto(QTextDocument *doc, const QString &text,
                                                           const QColor &linkColour, Images images)
{
    doc->setUndoRedoEnabled(false);
    // Qt's markdown importer inserts without an edit block, so every table
    // makes the document rescan all its frames: quadratic, about 30 s for a
    // 1 MB brief. In one edit block the frames are scanned once.
    QTextCursor batch(doc);
    batch.beginEditBlock();
    doc->setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                           QTextDocument::MarkdownNoHTML));
    EmojiShortcodes::replaceIn(doc);

    QHash<QUrl, QList<int>> imagePositions;
    QList<QPair<Span, int>> headings;
    QList<Span> links;
    QList<Span> underlined;
    QList<Image> addresses;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (const int level = block.blockFormat().headingLevel(); level > 0 && block.length() > 1)
            headings.append({{block.position(), block.length() - 1}, level});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const Span span{fragment.position(), fragment.length()};
            if (format.isImageFormat()) {
                const QString name = format.toImageFormat().name();
                if (images == Images::AsAddresses)
                    addresses.append({span, name});
                else
                    imagePositions[QUrl(name)].append(span.position);
            } else if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                links.append(span);
            } else if (format.fontUnderline()) {
                underlined.append(span);
            }
        }
    }
    for (const auto &[span, level] : std::as_const(headings))
        merge(doc, span, headingFormat(level));
    // The GitHub dialect reads _x_ as underline, which looks like a link
    // here; it is emphasis, as *x* is.
    QTextCharFormat emphasis;
    emphasis.setFontUnderline(false);
    emphasis.setFontItalic(true);
    for (const Span &span : std::as_const(underlined))
        merge(doc, span, emphasis);
    // Links look like links in either theme.
    QTextCharFormat link;
    link.setFontUnderline(true);
    link.setForeground(linkColour);
    for (const Span &span : std::as_const(links))
        merge(doc, span, link);
    // From the end, so that earlier positions stay valid.
    QTextCursor cursor(doc);
    for (auto it = addresses.crbegin(); it != addresses.crend(); ++it) {
        cursor.setPosition(it->span.position);
        cursor.setPosition(it->span.position + it->span.length, QTextCursor::KeepAnchor);
        cursor.insertText(it->address, QTextCharFormat());
    }
    batch.endEditBlock();
    return imagePositions;
}

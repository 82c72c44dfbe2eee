/*
 * Replaces emoji shortcodes in a QTextDocument in two passes. The first walks the blocks, skips
 * code blocks and collects the position, length and emoji of each match without changing the text;
 * the second applies the list from back to front. Collecting first keeps the block and fragment
 * iterators valid while they are in use.
 */
#include "planning/EmojiShortcodes.h"

#include "planning/EmojiTable.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <string>
#include <vector>

namespace {

// Accepts ASCII only, which is why collect() can narrow these characters to char without loss.
bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'+' ||
           u == u'-';
}

// Either property is enough, so a fence without a language counts as code too.
bool isCodeBlock(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    return format.hasProperty(QTextFormat::BlockCodeFence) ||
           format.hasProperty(QTextFormat::BlockCodeLanguage);
}

// Inline code keeps its text as written.
bool isCodeAt(const QTextBlock &block, int offset)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Fragment positions count from the start of the document, while offset counts from the
        // start of the block.
        const int start = fragment.position() - block.position();
        if (offset >= start && offset < start + fragment.length())
            return fragment.charFormat().fontFixedPitch();
    }
    return false;
}

// Position is absolute in the document and length includes both colons.
struct Replacement
{
    int position;
    int length;
    QString emoji;
};

// Scans like an inline parser: at each ":" try ":name:"; an unknown name
// gives up only its first colon, so ":x:smile:" still finds ":smile:".
void collect(const QTextBlock &block, std::vector<Replacement> &out)
{
    const QString text = block.text();
    const qsizetype size = text.size();
    std::string name;
    qsizetype i = text.indexOf(u':');
    // A match needs at least one name character and a closing colon after position i.
    while (i >= 0 && i + 2 < size) {
        qsizetype end = i + 1;
        while (end < size && isNameCharacter(text[end]))
            ++end;
        if (end < size && end > i + 1 && text[end] == u':') {
            name.clear();
            for (qsizetype k = i + 1; k < end; ++k)
                name.push_back(char(text[k].unicode()));
            const std::string_view emoji = EmojiTable::lookup(name);
            if (!emoji.empty() && !isCodeAt(block, int(i))) {
                out.push_back({block.position() + int(i), int(end - i + 1),
                               QString::fromUtf8(emoji.data(), qsizetype(emoji.size()))});
                i = text.indexOf(u':', end + 1);
                continue;
            }
            // The closing colon may open the next name. In ":x:smile:" the unknown "x" ends at 2,
            // the scan resumes there, and "smile" is found with length 8 - 2 + 1 = 7.
            i = end;
            continue;
        }
        i = text.indexOf(u':', i + 1);
    }
}

} // namespace

namespace EmojiShortcodes {

void replaceIn(QTextDocument *document)
{
    std::vector<Replacement> replacements;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!isCodeBlock(block) && block.text().contains(u':'))
            collect(block, replacements);
    }
    // Returning here spares an unchanged document an empty edit.
    if (replacements.empty())
        return;
    // From the end, so that earlier positions stay valid; one edit block, so
    // the layout hears of one change.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->emoji);
    }
    cursor.endEditBlock();
}

} // namespace EmojiShortcodes

#pragma once

class QTextDocument;

// Turns ":name:" into its emoji throughout a rendered markdown document,
// for lower-case names of the emoji table only, and never inside code.
namespace EmojiShortcodes {
void replaceIn(QTextDocument *document);
} // namespace EmojiShortcodes

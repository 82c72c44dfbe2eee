// libFuzzer target: a brief, minutes or chat line as another user wrote it.
// Whatever the text, importing it the way the markdown view does (GitHub
// dialect, raw HTML as text, emoji shortcodes) and laying it out neither
// crashes nor reads out of bounds.
#include "planning/EmojiShortcodes.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

// Laying out text fills Qt's and fontconfig's font caches as new scripts
// appear; they live for the process by design, so leaks are not checked here
// (the sanitizer suite checks the view itself for leaks).
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Layout needs fonts, which need a GUI application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    QTextCursor batch(&document);
    batch.beginEditBlock();
    document.setMarkdown(text,
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                         QTextDocument::MarkdownNoHTML));
    EmojiShortcodes::replaceIn(&document);
    batch.endEditBlock();
    document.setTextWidth(600);
    document.documentLayout()->documentSize();
    return 0;
}

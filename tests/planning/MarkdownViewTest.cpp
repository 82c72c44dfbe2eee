/*
 * Drives the markdown view, its page and the image viewer as real widgets, and compares what they
 * show with expected text, sizes and scroll positions. Tests give markdown to a view, wait on its
 * rendered or imagesLaidOut signal and then inspect its QTextDocument; for long texts the
 * yardstick is one build of the whole text by MarkdownDocumentBuilder. Images travel from m_server
 * through the process-wide MarkdownImageCache, so the server's request count shows what was
 * shared. init() clears that shared state before each test, and cleanup() takes down whatever page
 * a test left in m_window and m_result.
 */
#include "MarkdownFixture.h"
#include "account/UrlRecorder.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "planning/BriefMarkdownView.h"
#include "planning/EmojiTable.h"
#include "planning/ImageViewerPage.h"
#include "planning/MarkdownDocumentBuilder.h"
#include "planning/MarkdownEditorPage.h"
#include "planning/MarkdownImageCache.h"
#include "planning/MarkdownViewPage.h"
#include "planning/ZoomableImageView.h"
#include "testkit/ApiPath.h"
#include "testkit/PageWindow.h"
#include "testkit/PendingCall.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QThreadPool>

using namespace TestKit;
using namespace MarkdownFixture;

namespace {

// Whether every character of `word` in the document is drawn struck out.
bool struckOut(QTextDocument *document, const QString &word)
{
    // A word that is not in the document counts as not struck out.
    const QTextCursor found = document->find(word);
    if (found.isNull())
        return false;
    // QTextCursor::charFormat() describes the character before the cursor, so the positions run
    // from one past the start up to and including the end. For "gone" at 0 to 4 the loop visits 1,
    // 2, 3 and 4, which reads all four letters.
    for (int position = found.selectionStart() + 1; position <= found.selectionEnd(); ++position) {
        QTextCursor at(document);
        at.setPosition(position);
        if (!at.charFormat().fontStrikeOut())
            return false;
    }
    return true;
}

// The format of the first `word` in `block`.
QTextCharFormat formatAt(QTextDocument *document, const QTextBlock &block, const QString &word)
{
    QTextCursor cursor(document);
    // The added 1 puts the cursor behind the word's first letter, since charFormat() looks at the
    // character to the left. The word has to occur in the block, because the result of indexOf is
    // used unchecked.
    cursor.setPosition(block.position() + int(block.text().indexOf(word)) + 1);
    return cursor.charFormat();
}

// The first image in the document and the height it is laid out with.
QTextImageFormat firstImage(QTextDocument *document)
{
    // Images are found as text fragments with an image format, so the search goes block by block
    // and then through the fragments of each block.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return it.fragment().charFormat().toImageFormat();
        }
    }
    // Without an image the caller gets a default format, whose name is empty.
    return {};
}

} // namespace

// The markdown view, its page and the image viewer, with images served by
// the test HTTPS server.
class MarkdownViewTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    // Receives the URLs that would otherwise go to the desktop; initTestCase() registers it as the
    // handler.
    UrlRecorder m_urls;
    std::unique_ptr<PageWindow> m_window;
    // Holds the pending result of the page pushed last. It is declared after m_window so that it
    // is also destroyed first, the same order cleanup() uses.
    std::optional<PendingCall<QVariant>> m_result;

    QString imageUrl(const QString &name) const
    {
        // The name comes without a slash: "tall.png" ends up as the path /tall.png, the key under
        // which initTestCase() registers the reply.
        return u"https://" % m_server.address() % u'/' % name;
    }

    // Shows a new window with one view page on its stack. The page pointer is for use until
    // cleanup(), which resets the pending result and the window.
    MarkdownViewPage *openView(const QString &markdown)
    {
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        auto *page = new MarkdownViewPage(u"Weekly planning"_qs, markdown);
        m_result.emplace(m_window->stack()->push(page));
        return page;
    }

    // Clicks the middle of the first occurrence of `text` in the view.
    static void clickText(BriefMarkdownView *view, const QString &text)
    {
        // The view must be shown and the text must lie in the visible part, since the click goes
        // to a viewport position. A failing QVERIFY here leaves only this helper; the calling test
        // runs on.
        const QTextCursor found = view->document()->find(text);
        QVERIFY(!found.isNull());
        QTextCursor middle(view->document());
        // Aiming at the middle keeps the click away from the edges of a link. In "Read the agenda
        // first" the words "the agenda" span 5 to 15, so the cursor goes to 10.
        middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(middle).center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The images have https addresses, so the test authority is trusted before any view asks
        // for one.
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        m_server.reply(u"/tall.png"_qs, {200, pngImage(120, 1500), "image/png"});
        m_server.reply(u"/small.png"_qs, {200, pngImage(80, 50), "image/png"});
        m_server.reply(u"/photo.png"_qs,
                       {200, pngImage(900, 700, QColor(0x10, 0xb9, 0x81)), "image/png"});
        // The file and parlavo schemes are captured too: if the view did pass on such a link, it
        // would show up in m_urls.opened instead of starting a program.
        for (const char *scheme : {"https", "http", "mailto", "file", "parlavo"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
        Fonts::install();
    }

    void cleanupTestCase()
    {
        // The handlers are process-wide and point at m_urls, so they are removed before this
        // object goes away.
        for (const char *scheme : {"https", "http", "mailto", "file", "parlavo"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    // Runs before each test and each data row. Replies registered on the server stay; only the
    // record of requests is emptied.
    void init()
    {
        TestEnvironment::useFreshSettings();
        useLanguage(false);
        m_server.clearRequests();
        m_urls.opened.clear();
        // The cache outlives the views. An image left from an earlier test would be served without
        // a request and upset the tests that count requests.
        MarkdownImageCache::instance().clear();
    }

    // Dialogs go first, then the pending result, then the window it belongs to. Resetting empty
    // members does nothing, so screenshotsOfEveryPage() can call this by hand and Qt Test can
    // still call it afterwards.
    void cleanup()
    {
        closeAllDialogs();
        m_result.reset();
        m_window.reset();
    }

    void rendersGithubMarkdown_data()
    {
        // The struck column lists words that must be struck out throughout; an empty list means
        // the text must not start struck out.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("plainText");
        QTest::addColumn<QStringList>("struck");
        QTest::newRow("known emoji")
            << u"Ship it :rocket: :+1:"_qs << u"Ship it 🚀 👍"_qs << QStringList();
        QTest::newRow("unknown and capitalised names stay")
            << u":not_an_emoji: :Smile: :SMILE:"_qs << u":not_an_emoji: :Smile: :SMILE:"_qs
            << QStringList();
        // After "10" the parser meets ":30:", which is no emoji name. Had it dropped both colons,
        // "smile:" would be left without its opening one; giving up just the first lets the second
        // open ":smile:".
        QTest::newRow("a failed name gives up only its first colon")
            << u"at 10:30:smile: sharp"_qs << u"at 10:30😄 sharp"_qs << QStringList();
        // Covers both an inline code span and a fenced block.
        QTest::newRow("no emoji in code")
            << u"`:smile:`\n\n```\n:smile:\n```"_qs << u":smile:\n:smile:"_qs << QStringList();
        QTest::newRow("one and two tildes")
            << u"~gone~ and ~~also gone~~ but not this"_qs << u"gone and also gone but not this"_qs
            << QStringList{u"gone"_qs, u"also gone"_qs};
        // The tag has to appear letter for letter, which also means that its file: source never
        // becomes an image.
        QTest::newRow("raw HTML is text")
            << u"<b>bold</b> <img src=\"file:///etc/hostname\">"_qs
            << u"<b>bold</b> <img src=\"file:///etc/hostname\">"_qs << QStringList();
        // The check marks are not part of the plain text. Each table cell is a line of its own,
        // and the last newline comes from the empty block that Qt keeps after a table.
        QTest::newRow("task list and table")
            << u"- [x] done\n- [ ] open\n\n| a | b |\n|---|---|\n| 1 | 2 |"_qs
            << u"done\nopen\na\nb\n1\n2\n"_qs << QStringList();
    }

    void rendersGithubMarkdown()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, plainText);
        QFETCH(QStringList, struck);
        BriefMarkdownView view;
        // A first text makes the second call a replacement, so leftovers of the old text or its
        // document would be noticed.
        view.setMarkdown(u"old text"_qs);
        view.setMarkdown(markdown);
        QCOMPARE(view.markdown(), markdown);
        // Each text gets a document of its own; the previous one is gone
        // once the event loop turns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only direct children are counted, so this is the document the view shows now and no
        // earlier one.
        QCOMPARE(view.findChildren<QTextDocument *>(Qt::FindDirectChildrenOnly).size(), 1);
        QCOMPARE(view.toPlainText(), plainText);
        for (const QString &word : struck)
            QVERIFY2(struckOut(view.document(), word), qPrintable(word));
        // The first three characters stand for the whole text here, such as "Shi" in the first
        // row.
        if (struck.isEmpty())
            QVERIFY(!struckOut(view.document(), plainText.left(3)));
    }

    // _x_ is emphasis, not an underline that passes for a link; a heading
    // that starts with or holds a link is a heading throughout.
    void emphasisAndHeadingsWithLinks()
    {
        BriefMarkdownView view;
        view.setMarkdown(u"an _odd_ word\n\n## [Agenda](https://example.org/a) for today\n\n"
                         "# Notes on [it](https://example.org/b)\n\nbody"_qs);
        // Hides the helper of the same name above and searches the whole document, so it finds the
        // first match. The sample text is worded so that "it" turns up first in the second
        // heading.
        auto formatAt = [&view](const QString &text) {
            QTextCursor cursor = view.document()->find(text);
            cursor.setPosition(cursor.selectionStart() + 1);
            return cursor.charFormat();
        };
        QVERIFY(formatAt(u"odd"_qs).fontItalic());
        QVERIFY(!formatAt(u"odd"_qs).fontUnderline());
        // Qt enlarges a first-level heading by 3 and a second-level one by 2. The words are picked
        // inside and outside the links, with one link at the start of its heading and one at the
        // end.
        const struct
        {
            QString text;
            int sizeAdjustment;
        } headings[] = {{u"Agenda"_qs, 2}, {u"today"_qs, 2}, {u"Notes"_qs, 3}, {u"it"_qs, 3}};
        for (const auto &heading : headings) {
            const QTextCharFormat format = formatAt(heading.text);
            QCOMPARE(format.fontWeight(), int(QFont::Bold));
            QCOMPARE(format.property(QTextFormat::FontSizeAdjustment).toInt(),
                     heading.sizeAdjustment);
        }
        QVERIFY(formatAt(u"Agenda"_qs).isAnchor());
        QVERIFY(formatAt(u"body"_qs).fontWeight() != int(QFont::Bold));
    }

    // A long brief goes into the view in pieces; the result is the document
    // that one build of the whole text gives, block by block.
    void aLongBriefInPiecesRendersAsAWhole()
    {
        QString text;
        // Each section holds constructs that a cut at a blank line could break: a list that goes
        // on after one, a fence with a heading-like line inside, a quote in two parts and indented
        // code.
        for (int section = 0; text.size() < 120'000; ++section) {
            text += u"## Part %1 with [a link](https://example.org/%1)\n\n"
                    "Some _text_ :rocket: here.\n\n"
                    "1. first\n2. second\n\n3. third, after a blank line\n\n"
                    "- [x] done\n- [ ] open\n\n"
                    "| a | b |\n|---|---|\n| %1 | [x](https://example.org/x) |\n\n"
                    "```\ncode line\n\n## not a heading %1\n```\n\n"
                    "> quoted\n\n> still quoted\n\n"
                    "    indented code\n\n"_qs.arg(section);
        }
        const auto pieces = MarkdownDocumentBuilder::splitIntoPieces(text, 8 * 1024);
        // 120,000 characters in pieces of about 8,192 come to roughly 15, so more than 10 leaves
        // room for pieces that run over to reach a good place to cut.
        QVERIFY(pieces.size() > 10);
        QString joined;
        for (const auto &piece : pieces) {
            // No paragraph in this text is anywhere near the piece size, so none may be cut in the
            // middle.
            QVERIFY(!piece.continuesParagraph);
            joined += piece.text;
        }
        // Joined again, the pieces must give the text exactly, with no character lost, added or
        // moved.
        QCOMPARE(joined, text);

        BriefMarkdownView view;
        view.resize(600, 400);
        view.show();
        // The spy exists before the text is set, so an early signal is not missed. One signal is
        // expected for the whole text, not one per piece.
        QSignalSpy rendered(&view, &BriefMarkdownView::rendered);
        view.setMarkdown(text);
        QTRY_COMPARE(rendered.count(), 1);
        // The blue is just the link colour the builder asks for; the comparisons below do not look
        // at colours.
        const auto whole = MarkdownDocumentBuilder::build(text, view.font(), QColor(Qt::blue));
        QTextDocument *shown = view.document();
        QCOMPARE(shown->toPlainText(), whole.document->toPlainText());
        QCOMPARE(shown->blockCount(), whole.document->blockCount());
        // Both documents are walked in step. The block counts were compared first, so neither walk
        // can end early and leave blocks unchecked.
        for (QTextBlock a = shown->begin(), b = whole.document->begin(); a.isValid() && b.isValid();
             a = a.next(), b = b.next()) {
            const QTextBlockFormat fa = a.blockFormat();
            const QTextBlockFormat fb = b.blockFormat();
            QVERIFY2(fa.headingLevel() == fb.headingLevel(), qPrintable(a.text()));
            // itemNumber() counts from 0, so "third" must give 2 in both documents; a list started
            // anew after the blank line would give 0. It is asked only when both blocks are in a
            // list, as the test before it makes sure.
            QVERIFY2(
                fa.hasProperty(QTextFormat::BlockCodeFence) ==
                        fb.hasProperty(QTextFormat::BlockCodeFence) &&
                    fa.indent() == fb.indent() && bool(a.textList()) == bool(b.textList()) &&
                    (!a.textList() || a.textList()->itemNumber(a) == b.textList()->itemNumber(b)),
                qPrintable(a.text()));
        }
    }

    // A paragraph is one block, laid out whole: a very long one goes in as
    // several blocks that follow on with no gap, the same words in order.
    void aVeryLongParagraphGoesInAsFlushBlocks()
    {
        // Bold words all along the paragraph mean that a cut between a pair of asterisks would
        // show as lost formatting.
        QString paragraph;
        for (int i = 0; paragraph.size() < 60'000; ++i)
            paragraph += u"word%1 and **bold** "_qs.arg(i);
        const QString text = u"# Title\n\n"_qs + paragraph + u"\n\nThe end."_qs;
        const auto pieces = MarkdownDocumentBuilder::splitIntoPieces(text, 8 * 1024);
        QString joined;
        int continuing = 0;
        for (const auto &piece : pieces) {
            joined += piece.text;
            // The flag adds 1 for each piece that carries on the paragraph before it. 60,000
            // characters at about 8,192 a piece give around seven pieces, well over the three
            // asked for below.
            continuing += piece.continuesParagraph;
        }
        QCOMPARE(joined, text);
        QVERIFY(continuing >= 3);

        BriefMarkdownView view;
        view.resize(600, 400);
        view.show();
        QSignalSpy rendered(&view, &BriefMarkdownView::rendered);
        view.setMarkdown(text);
        QTRY_COMPARE(rendered.count(), 1);
        const auto whole = MarkdownDocumentBuilder::build(text, view.font(), QColor(Qt::blue));
        // Where the paragraph was cut, the view has a line break and the whole build has none.
        // simplified() turns each run of white space into one space, so just the words and their
        // order are compared.
        QCOMPARE(view.document()->toPlainText().simplified(),
                 whole.document->toPlainText().simplified());
        QTextBlock block = view.document()->firstBlock().next(); // the paragraph's first
        QCOMPARE(block.blockFormat().headingLevel(), 0);
        int blocks = 0;
        for (; block.isValid() && block.text() != u"The end."_qs; block = block.next(), ++blocks) {
            // A block may reach twice the piece size, 16,384 characters; the extra 1 is the block
            // separator, which length() includes.
            QVERIFY(block.length() <= 2 * 8 * 1024 + 1);
            QVERIFY(formatAt(view.document(), block, u"bold"_qs).fontWeight() == QFont::Bold);
            // Only the last block of the paragraph may keep a gap below it, and only the first a
            // gap above. Any margin in between would show where the text was cut.
            if (block.next().text() != u"The end."_qs)
                QCOMPARE(block.blockFormat().bottomMargin(), 0.0);
            if (blocks > 0)
                QCOMPARE(block.blockFormat().topMargin(), 0.0);
        }
        // The first block starts the paragraph and each continuing piece adds one more, hence the
        // 1.
        QCOMPARE(blocks, continuing + 1);
    }

    // A long text in a view that fits its content ends as tall as its
    // document, filled in pieces and laid out by Qt in steps.
    void aLongTextInAFittingViewGrowsToItsHeight()
    {
        QString text;
        for (int i = 0; text.size() < 60'000; ++i)
            text += u"## Item %1\n\nA paragraph about item %1, long enough to wrap over more "
                    "than one line of a narrow view.\n\n"_qs.arg(i);
        QScrollArea column;
        // The scroll area takes ownership in setWidget(), so the view is created on the heap and
        // the reference holds as long as column lives.
        auto &view = *new BriefMarkdownView;
        view.setFitToContent(true);
        column.setWidgetResizable(true);
        column.setWidget(&view);
        column.resize(500, 400);
        column.show();
        QSignalSpy rendered(&view, &BriefMarkdownView::rendered);
        view.setMarkdown(text);
        QTRY_COMPARE(rendered.count(), 1);
        // The same text laid out whole at the view's width.
        auto whole = MarkdownDocumentBuilder::build(text, view.font(), QColor(Qt::blue));
        // Set after rendering, when the column has its scroll bar and the view its real width;
        // another width would wrap the lines differently and change the height.
        whole.document->setTextWidth(view.viewport()->width());
        const int expected = qCeil(whole.document->size().height());
        // Retried because the layout may go on after the rendered signal. Two pixels of difference
        // are allowed for rounding.
        QTRY_VERIFY2(qAbs(view.height() - expected) <= 2,
                     qPrintable(u"%1 vs %2"_qs.arg(view.height()).arg(expected)));
    }

    // At a new width a long text is filled in again, and the reader stays
    // at the paragraph they were reading.
    void aLongTextKeepsItsPlaceAtANewWidth()
    {
        QString text;
        for (int i = 0; text.size() < 120'000; ++i)
            text += u"## Item %1\n\nParagraph %1, long enough to wrap over more than one line "
                    "of a narrow view, and then some more words.\n\n"_qs.arg(i);
        BriefMarkdownView view;
        view.resize(600, 400);
        view.show();
        QSignalSpy rendered(&view, &BriefMarkdownView::rendered);
        view.setMarkdown(text);
        QTRY_COMPARE(rendered.count(), 1);
        const QString last = view.document()->lastBlock().text();
        // Halfway down, so that there is plenty of text both above and below the reading position.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        // Position (0, 0) of the viewport is its top left corner, so this is the block at the top
        // edge of what the reader sees.
        auto topBlock = [&view] {
            return view.document()->findBlock(view.cursorForPosition(QPoint(0, 0)).position());
        };
        // Each heading and paragraph carries its number, so equal text later means the very same
        // block.
        const QString reading = topBlock().text();
        QVERIFY(reading.startsWith(u"Paragraph"_qs) || reading.startsWith(u"Item"_qs));

        view.resize(420, 400);
        // The last paragraph has a number of its own, so a document that ends with it has been
        // filled to the end.
        QTRY_COMPARE(view.document()->lastBlock().text(), last);
        QCOMPARE(view.document()->toPlainText(),
                 MarkdownDocumentBuilder::build(text, view.font(), QColor(Qt::blue))
                     .document->toPlainText());
        QCOMPARE(topBlock().text(), reading);
        // Filling in again for a new width is not a new text and must not be announced as one.
        QCOMPARE(rendered.count(), 1);
    }

    void emojiTableIsGithubs()
    {
        QVERIFY(EmojiTable::size() > 1500);
        // The emoji is four bytes long in UTF-8, which is the length given here. Names are matched
        // with their case, so "Tada" yields an empty result.
        QCOMPARE(QString::fromUtf8(EmojiTable::lookup("tada").data(), 4), u"🎉"_qs);
        QVERIFY(EmojiTable::lookup("Tada").empty());
    }

    // A tall image is capped at 600 high and keeps its shape; a URL shown
    // twice, or by two views, is fetched once; file: images never load.
    void imagesLoadInTheBackgroundCappedAndShared()
    {
        // A local image Qt would read by itself unless the view refuses it.
        QTemporaryDir folder;
        const QString localPath = folder.filePath(u"local.png"_qs);
        QFile local(localPath);
        QVERIFY(local.open(QIODevice::WriteOnly) && local.write(pngImage(30, 30)) > 0);
        local.close();
        const QUrl localUrl = QUrl::fromLocalFile(localPath);
        // The tall image appears twice in one text, which must still lead to a single request.
        const QString markdown = u"![tall](" % imageUrl(u"tall.png"_qs) %
                                 u")\n\nand again ![tall](" % imageUrl(u"tall.png"_qs) %
                                 u")\n\n![local](" % localUrl.toString() % u")";
        QScrollArea column;
        auto &first = *new BriefMarkdownView;
        first.setFitToContent(true);
        column.setWidgetResizable(true);
        column.setWidget(&first);
        column.resize(500, 400);
        column.show();
        first.setMarkdown(markdown);
        // Taken before the event loop has run, so the images have not added their height yet.
        const int heightBefore = first.height();

        QSignalSpy laidOut(&first, &BriefMarkdownView::imagesLaidOut);
        QTRY_VERIFY(laidOut.count() > 0);
        const QUrl tall(imageUrl(u"tall.png"_qs));
        const QImage image =
            first.document()->resource(QTextDocument::ImageResource, tall).value<QImage>();
        // 600 of 1500 is a factor of 0.4, and 0.4 times 120 gives the width of 48. The size is
        // compared in device-independent pixels, so the display's scale does not matter.
        QCOMPARE(image.deviceIndependentSize().toSize(), QSize(48, 600));
        // A resource may be held as an image or as a pixmap, so both are ruled out.
        const QVariant localResource =
            first.document()->resource(QTextDocument::ImageResource, localUrl);
        QVERIFY(localResource.value<QImage>().isNull() && localResource.value<QPixmap>().isNull());

        // The view grows with its document (two 600 px images now) and never scrolls itself.
        QTRY_VERIFY(first.height() > heightBefore + 1100);
        QCOMPARE(first.viewport()->height(), qCeil(first.document()->size().height()));
        // The fitting view has nothing to scroll; the surrounding column does the scrolling
        // instead.
        QCOMPARE(first.verticalScrollBar()->maximum(), 0);
        QVERIFY(column.verticalScrollBar()->maximum() > 0);

        BriefMarkdownView second;
        second.setMarkdown(markdown);
        second.resize(400, 300);
        second.show();
        // Leaves time for a second request to reach the server, since its absence can only be
        // judged after a wait.
        QTest::qWait(100);
        QCOMPARE(m_server.requestsTo(u"/tall.png"_qs).size(), 1);
        // The total is 1 as well, so nothing besides the tall image was asked for.
        QCOMPARE(m_server.requests().size(), 1);
        QCOMPARE(firstImage(second.document()).name(), tall.toString());
        QVERIFY(second.document()->resource(QTextDocument::ImageResource, tall).isValid());
    }

    void noImagesWhenDisabled()
    {
        BriefMarkdownView view;
        // Switched off before the text is set, so the view has no chance to start a download.
        view.setImagesEnabled(false);
        view.setMarkdown(u"![small](" % imageUrl(u"small.png"_qs) % u") hi :wave:");
        view.resize(300, 200);
        view.show();
        QTest::qWait(150);
        QCOMPARE(m_server.requests().size(), 0);
        // Just the end is compared, as the image may leave a placeholder character in front. The
        // emoji shows that the rest is still rendered.
        QVERIFY(view.toPlainText().endsWith(u"hi 👋"_qs));
    }

    // A text long enough to be built on a worker: paragraphs with a link and
    // an emoji, a table, and an image at the end.
    QString longText(const QString &tag) const
    {
        // The image is added after the loop, so it occurs once, in the last piece of text. Qt Test
        // does not run this function as a test because it takes a parameter.
        QString text;
        while (text.size() < 48 * 1024)
            text += tag %
                    u" paragraph :tada: with a [link](https://example.org/) and more words.\n\n"
                    u"| a | b |\n|---|---|\n| 1 | 2 |\n\n";
        return text % u"![small](" % imageUrl(u"small.png"_qs) % u")\n";
    }

    void longTextIsBuiltInTheBackground()
    {
        BriefMarkdownView view;
        view.resize(500, 400);
        view.show();
        view.setMarkdown(u"Short text"_qs);
        // A short text is in place as soon as setMarkdown() returns, without a turn of the event
        // loop.
        QCOMPARE(view.toPlainText(), u"Short text"_qs);
        QSignalSpy rendered(&view, &BriefMarkdownView::rendered);
        QSignalSpy laidOut(&view, &BriefMarkdownView::imagesLaidOut);

        view.setMarkdown(longText(u"Long"_qs));
        // The previous text stays until the new one is built.
        QCOMPARE(view.toPlainText(), u"Short text"_qs);
        // markdown() already gives the new text while the view still shows the old one.
        QCOMPARE(view.markdown(), longText(u"Long"_qs));
        QTRY_COMPARE(rendered.count(), 1);
        QTextDocument *doc = view.document();
        // A QObject and its parent must live in the same thread, so a document built on a worker
        // has to end up on the view's thread before it can be its child.
        QCOMPARE(doc->thread(), view.thread());
        QCOMPARE(doc->parent(), &view);
        QVERIFY(view.toPlainText().startsWith(u"Long paragraph 🎉 with a link"_qs));
        const QTextCursor link = doc->find(u"link"_qs);
        QVERIFY(link.charFormat().fontUnderline());
        QCOMPARE(link.charFormat().foreground().color(), view.palette().color(QPalette::Link));
        // Its image is still asked for and served on the UI thread.
        QTRY_VERIFY(laidOut.count() > 0);
        const QUrl small(imageUrl(u"small.png"_qs));
        // At 50 high the image is below the cap and keeps its size.
        QCOMPARE(doc->resource(QTextDocument::ImageResource, small).value<QImage>().size(),
                 QSize(80, 50));
    }

    void lastTextWinsOverABuildInFlight_data()
    {
        // The two rows differ in whether the second text is shown at once or goes through a
        // background build like the first.
        QTest::addColumn<bool>("secondIsLong");
        QTest::newRow("then a short text") << false;
        QTest::newRow("then another long text") << true;
    }

    void lastTextWinsOverABuildInFlight()
    {
        QFETCH(bool, secondIsLong);
        BriefMarkdownView view;
        view.resize(500, 400);
        view.show();
        QSignalSpy rendered(&view, &BriefMarkdownView::rendered);
        const QString second = secondIsLong ? longText(u"Second"_qs) : u"Second text"_qs;
        view.setMarkdown(longText(u"First"_qs));
        view.setMarkdown(second);
        QTRY_VERIFY(rendered.count() > 0);
        // Every build has finished and handed its result over.
        QThreadPool::globalInstance()->waitForDone();
        // If the replaced build still delivered its document, it would do so here, and the count
        // below would be 2.
        QCoreApplication::processEvents();
        QCOMPARE(rendered.count(), 1);
        QVERIFY(view.toPlainText().startsWith(u"Second"_qs));
        QCOMPARE(view.markdown(), second);
    }

    void viewDestroyedDuringABuild()
    {
        auto *view = new BriefMarkdownView;
        view->show();
        // A QPointer turns null when its object is destroyed, which proves that the shown document
        // goes together with the view.
        QPointer<QTextDocument> shown(view->document());
        view->setMarkdown(longText(u"Gone"_qs));
        delete view;
        QVERIFY(shown.isNull());
        // Keeps the unfinished build within this test, so that its result is handed over here and
        // not during a later one.
        QThreadPool::globalInstance()->waitForDone();
        // The finished build finds no view and drops its document.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void linksOpenOnlyForWebAndMail_data()
    {
        // Three schemes are allowed; local files, the custom scheme and an address without a
        // scheme must not open.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://example.org/agenda"_qs << true;
        QTest::newRow("http") << u"http://example.org/"_qs << true;
        QTest::newRow("mailto") << u"mailto:ada@example.org"_qs << true;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        QTest::newRow("custom scheme") << u"parlavo://join/123"_qs << false;
        QTest::newRow("relative") << u"notes.html"_qs << false;
    }

    void linksOpenOnlyForWebAndMail()
    {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        MarkdownViewPage *page = openView(u"Read [the agenda](" % target % u") first");
        QTRY_VERIFY(page->view()->isVisible());
        clickText(page->view(), u"the agenda"_qs);
        // Gives a link that should stay closed the time to show up in m_urls.
        QTest::qWait(50);
        if (opens)
            QCOMPARE(m_urls.opened, QList<QUrl>{QUrl(target)});
        else
            QVERIFY(m_urls.opened.isEmpty());
    }

    // Tapping an image opens the viewer at scale 1; keys, wheel and buttons
    // zoom and pan; back returns to the view.
    void tappedImageOpensTheViewer()
    {
        MarkdownViewPage *page =
            openView(u"Photo:\n\n![photo](" % imageUrl(u"photo.png"_qs) % u")");
        BriefMarkdownView *view = page->view();
        QSignalSpy laidOut(view, &BriefMarkdownView::imagesLaidOut);
        QTRY_VERIFY(laidOut.count() > 0);
        // One past the end of "Photo:" is the next block: the word spans 0 to 6, the block
        // separator sits at 6, and the image's block starts at 7.
        const QTextBlock imageBlock =
            view->document()->findBlock(view->document()->find(u"Photo:"_qs).selectionEnd() + 1);
        const QRectF box = view->document()->documentLayout()->blockBoundingRect(imageBlock);
        // The rectangle is in document coordinates. They serve as viewport coordinates here
        // because the view has not been scrolled.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          box.topLeft().toPoint() + QPoint(100, 100));
        auto *viewer = qobject_cast<ImageViewerPage *>(m_window->top());
        // The stack is asked again on each try, as the viewer need not be on top the moment the
        // click returns.
        QTRY_VERIFY((viewer = qobject_cast<ImageViewerPage *>(m_window->top())));
        QCOMPARE(viewer->title(), u"Preview"_qs);
        QCOMPARE(viewer->url(), QUrl(imageUrl(u"photo.png"_qs)));
        QTRY_VERIFY(!viewer->isLoading());
        ZoomableImageView *image = viewer->imageView();
        // The viewer has the full picture, not the copy capped at 600 high that the text shows.
        QCOMPARE(image->image().size(), QSize(900, 700));
        QCOMPARE(image->scale(), 1.0);

        // The test never sets the focus itself, so this checks that the keys work without a click
        // on the image first.
        QTRY_VERIFY(image->hasFocus());
        QTest::keyClick(image, Qt::Key_Plus);
        QCOMPARE(image->scale(), ZoomableImageView::zoomStep);
        QTest::keyClick(image, Qt::Key_Minus);
        QTest::keyClick(image, Qt::Key_Minus);
        // One step in and two steps out leave the scale one step below 1.
        QCOMPARE(image->scale(), 1.0 / ZoomableImageView::zoomStep);
        QTest::keyClick(image, Qt::Key_Right);
        QTest::keyClick(image, Qt::Key_Down);
        // The arrow keys move the viewport over the image, so Right and Down shift the image left
        // and up, which makes both offsets negative.
        QCOMPARE(image->offset(),
                 QPointF(-ZoomableImageView::panStep, -ZoomableImageView::panStep));
        QTest::keyClick(image, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(image->scale(), 1.0);
        QCOMPARE(image->offset(), QPointF());

        // The wheel zooms about the pointer: the point under it stays put.
        const QPointF pointer = QRectF(image->rect()).center() + QPointF(100, 50);
        // An angle of 120 is one notch of an ordinary wheel and counts as one zoom step.
        QWheelEvent wheel(pointer, image->mapToGlobal(pointer), {}, {0, 120}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(image, &wheel);
        QCOMPARE(image->scale(), ZoomableImageView::zoomStep);
        // The offset is measured from the centre. A point p away from it moves to p times s after
        // zooming by s, so an offset of p times (1 - s) brings it back under the pointer. With a
        // step of 1.25, say, (100, 50) would give (-25, -12.5).
        QCOMPARE(image->offset(), QPointF(100, 50) * (1 - ZoomableImageView::zoomStep));

        QTest::mousePress(image, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(image, QPoint(130, 90));
        QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(130, 90));
        // The drag from (100, 100) to (130, 90) adds (30, -10) to the offset as it is, not
        // multiplied by the scale.
        QCOMPARE(image->offset(),
                 QPointF(100, 50) * (1 - ZoomableImageView::zoomStep) + QPointF(30, -10));

        QTest::mouseClick(child<QWidget>(viewer, "resetZoomButton"), Qt::LeftButton);
        QCOMPARE(image->scale(), 1.0);
        QTest::keyClick(image, Qt::Key_Escape);
        QTRY_COMPARE(m_window->top(), page);
    }

    // The viewer decodes (on a worker) no more pixels than its limit.
    void viewerDecodesWithinItsLimit()
    {
        // Far higher than wide, so the limit on the longer side takes effect. The height must come
        // out at the limit itself and the width must shrink with it.
        m_server.reply(u"/long.png"_qs, {200, pngImage(60, 9000), "image/png"});
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        auto *viewer = new ImageViewerPage(QUrl(imageUrl(u"long.png"_qs)));
        m_result.emplace(m_window->stack()->push(viewer));
        QTRY_VERIFY(!viewer->isLoading());
        const QImage image = viewer->imageView()->image();
        QCOMPARE(image.height(), MarkdownImageCache::maxViewerSide);
        QVERIFY(image.width() > 0 && image.width() < 60);
    }

    void viewerShowsAFailedImage()
    {
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        // No reply is registered for this name, so the image cannot be loaded; the viewer has to
        // report an error and keep an empty picture.
        auto *viewer = new ImageViewerPage(QUrl(imageUrl(u"missing.png"_qs)));
        m_result.emplace(m_window->stack()->push(viewer));
        QTRY_VERIFY(!errorMessage().isEmpty());
        QVERIFY(viewer->imageView()->image().isNull());
    }

    void screenshotsOfEveryPage()
    {
        const QString directory = TestEnvironment::screenshotDirectory();
        // The editor page looks up its file server first. The address, the token and the GetFS
        // reply let that lookup end at the test server, which the loop below waits for.
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        m_server.reply(path("GetFS"), ScriptedReply::text(m_server.address().toUtf8()));
        const QString brief = u"# Weekly planning 每周计划 :calendar:\n\n"
                              u"Agenda for **Monday**, ~~Tuesday~~ moved :tada:\n\n"
                              u"- [x] Review the budget\n- [ ] Pick the venue 选择场地\n\n"
                              u"| Who | Topic |\n|---|---|\n| Ada | Roadmap |\n| 李雷 | 预算 |\n\n"
                              u"```\nnext = begin + 7 * day;\n```\n\n"
                              u"<b>raw HTML stays text</b> and a [link](https://example.org)\n\n"
                              u"![photo](" %
                              imageUrl(u"photo.png"_qs) % u")\n";
        // Two themes times two languages give four rounds of four pictures, 16 files in all.
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            for (const bool chinese : {false, true}) {
                useLanguage(chinese);
                Theme::apply(scheme);
                // Makes the file names distinct, such as planning-editor-edit-zh-dark.png.
                const QString suffix =
                    (chinese ? u"-zh-"_qs : u"-en-"_qs) +
                    (scheme == Theme::Scheme::Dark ? u"dark.png"_qs : u"light.png"_qs);
                // Works on whichever window m_window holds when it is called, so each page must be
                // in place before its shot. The short wait lets the page settle.
                auto shoot = [&](const QString &name) {
                    QTest::qWait(120);
                    QVERIFY(m_window->grab().save(QDir(directory).filePath(name + suffix)));
                };
                m_window = std::make_unique<PageWindow>();
                m_window->show();
                auto *editor =
                    new MarkdownEditorPage(chinese ? u"会议预知"_qs : u"Meeting Brief"_qs, brief);
                m_result.emplace(m_window->stack()->push(editor));
                QTRY_VERIFY(!editor->isLoadingFileServer());
                shoot(u"planning-editor-edit"_qs);
                QTest::mouseClick(child<QWidget>(editor, "modeButton"), Qt::LeftButton);
                QSignalSpy laidOut(editor->preview(), &BriefMarkdownView::imagesLaidOut);
                // The first round fetches the image; later rounds find it cached.
                if (scheme == Theme::Scheme::Light && !chinese)
                    QVERIFY(laidOut.count() > 0 || laidOut.wait(3000));
                shoot(u"planning-editor-preview"_qs);
                // Closes the editor before the next window opens; each page in the round starts
                // from an empty m_window and m_result.
                cleanup();

                // The image comes from the shared cache now.
                MarkdownViewPage *page = openView(brief);
                QTRY_VERIFY(page->view()->isVisible());
                shoot(u"planning-markdown-view"_qs);
                cleanup();

                m_window = std::make_unique<PageWindow>();
                m_window->show();
                auto *viewer = new ImageViewerPage(QUrl(imageUrl(u"photo.png"_qs)));
                m_result.emplace(m_window->stack()->push(viewer));
                QTRY_VERIFY(!viewer->isLoading());
                viewer->imageView()->zoomOut();
                shoot(u"planning-image-viewer"_qs);
                cleanup();
            }
        }
        // The theme applies to the whole process and init() does not reset it, so it is put back
        // for tests that might follow.
        Theme::apply(Theme::Scheme::Light);
        useLanguage(false);
    }
};

// Creates the application, which widgets need, and runs the slots. The moc file is included below
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(MarkdownViewTest)
#include "MarkdownViewTest.moc"

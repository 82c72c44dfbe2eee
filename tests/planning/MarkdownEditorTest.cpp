/*
 * Drives a MarkdownEditorPage with simulated clicks, key presses and file picker answers, then
 * checks its text, the requests that reach the server and the value the page returns. Qt Test runs
 * init before and cleanup after every data row, so settings, scripted replies and the window start
 * afresh, while the server and the temporary directory last for the whole run. A test that needs
 * special replies or another language sets them before calling open, because the page asks for the
 * file server address as soon as it is opened. Slots ending in _data supply the rows that the test
 * of the same name reads with QFETCH.
 */
#include "MarkdownFixture.h"
#include "api/ServerAddress.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Theme.h"
#include "planning/BriefMarkdownView.h"
#include "planning/MarkdownEditorPage.h"
#include "planning/UploadProgressRow.h"
#include "testkit/ApiPath.h"
#include "testkit/PageWindow.h"
#include "testkit/PendingCall.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"

#include <QAccessible>
#include <QDir>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>

using namespace TestKit;
using namespace MarkdownFixture;

namespace {

// The body with which the scripted file server answers an upload; the page is expected to put it
// between the parentheses of the inserted link.
const QString fileUrl = u"https://files.example.org/f/1/report.pdf"_qs;

// How a data row positions the text cursor before the upload: no click at all, a single click at a
// character, or a double click that selects a word.
enum class Cursor
{
    None,
    At,
    SelectWord
};

} // namespace

// Lets Cursor travel through QVariant, which addColumn and QFETCH rely on. The macro has to stand
// at global scope, so it follows the closed namespace.
Q_DECLARE_METATYPE(Cursor)

// The markdown editor against the test HTTPS server, which plays both the
// API server (GetFS) and the file server (PUT).
class MarkdownEditorTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    // Shared by all tests of the run, so a later test that writes the same file name replaces the
    // earlier content.
    QTemporaryDir m_files;
    std::unique_ptr<PageWindow> m_window;
    // The value the page will hand back when it is left. Empty until open() fills it, and emplaced
    // anew for each page.
    std::optional<PendingCall<QVariant>> m_result;
    // Not owned here: the page goes away with the window, or earlier when the user leaves it.
    // After leaving, the pointer dangles until cleanup() clears it, so tests must not use it past
    // that point.
    MarkdownEditorPage *m_page = nullptr;

    // Writes a file for the picker to choose and returns its full path. A short write aborts the
    // whole run, since a truncated file would make later body comparisons misleading.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path;
    }

    // Shows a fresh window, pushes the editor page and keeps its pending result. By default it
    // then waits up to five seconds for the file server address, because uploads do not start
    // before it has arrived. Pass false when the address is scripted to fail: the page then stays
    // in its loading state and the wait would run to its limit.
    MarkdownEditorPage *open(const QString &text, bool waitForFileServer = true)
    {
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        m_page = new MarkdownEditorPage(u"Meeting Brief"_qs, text);
        m_result.emplace(m_window->stack()->push(m_page));
        // A timeout only warns, because the QVERIFY macros expand to a plain return and cannot be
        // used in a function that returns a value. The test's own checks then fail.
        if (waitForFileServer &&
            !QTest::qWaitFor([this] { return !m_page->isLoadingFileServer(); }, 5000))
            qWarning("the file server address did not arrive");
        return m_page;
    }

    IconButton *button(const char *name) const { return child<IconButton>(m_page, name); }

    QPlainTextEdit *editor() const { return m_page->editor(); }

    // Clicks into the text, at a character or on a word, as a user would.
    void placeCursor(Cursor how, int position)
    {
        if (how == Cursor::None)
            return;
        QTextCursor at(editor()->document());
        at.setPosition(position);
        // Two pixels to the right of the caret position, so that the double click lands on the
        // character after it and not on the boundary between two characters.
        const QPoint point = editor()->cursorRect(at).center() + QPoint(2, 0);
        if (how == Cursor::At)
            QTest::mouseClick(editor()->viewport(), Qt::LeftButton, {},
                              editor()->cursorRect(at).center());
        else
            QTest::mouseDClick(editor()->viewport(), Qt::LeftButton, {}, point);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The page talks HTTPS to the test server, whose certificates come from this authority, so
        // it has to be trusted before the first request.
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        QVERIFY(m_files.isValid());
        Fonts::install();
        Theme::apply(Theme::Scheme::Light);
    }

    void init()
    {
        // Comes first, since the address and token written next must land in the fresh settings.
        TestEnvironment::useFreshSettings();
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        // English is the default for every test, which also undoes the Chinese row of the keyboard
        // test.
        useLanguage(false);
        // The server outlives a single test, so old requests are dropped; otherwise checks such as
        // "no request to /" would count uploads of earlier tests.
        m_server.clearRequests();
        // The address given out for the file server is the test server's own, which brings the PUT
        // back here, to the path "/".
        m_server.reply(path("GetFS"), ScriptedReply::text(m_server.address().toUtf8()));
        m_server.reply(u"/"_qs, ScriptedReply::text(fileUrl.toUtf8()));
    }

    void cleanup()
    {
        closeAllDialogs();
        // The pending result refers to a page shown in the window, so it is dropped before the
        // window is destroyed.
        m_result.reset();
        m_window.reset();
        m_page = nullptr;
    }

    void fileServerFailureKeepsUploadsOff()
    {
        // Replaces the reply scripted in init(); the page shows the body of the 503 as its error
        // text.
        m_server.reply(path("GetFS"), ScriptedReply::text("file server unavailable", 503));
        open(u""_qs, false);
        QCOMPARE(editor()->placeholderText(), u"Enjoy markdown."_qs);
        QTRY_COMPARE(errorMessage(), u"file server unavailable"_qs);
        closeErrorDialog();

        // The failure does not end the loading state, and that state is what keeps the upload
        // buttons from opening a picker.
        QVERIFY(m_page->isLoadingFileServer());
        QVERIFY(child<BusyIndicator>(m_page, "busyIndicator")->isVisible());
        for (const char *name : {"uploadImageButton", "uploadFileButton"}) {
            QTest::mouseClick(button(name), Qt::LeftButton);
            // A picker that opened with a small delay would be missed by an immediate check, so
            // the event loop runs for a moment first.
            QTest::qWait(50);
            QVERIFY(!openDialog(u"filePickerDialog"_qs) && !openDialog(u"imagePickerDialog"_qs));
        }
        QCOMPARE(m_server.requestsTo(u"/"_qs).size(), 0);

        // Editing, preview and saving still work.
        QTest::keyClicks(editor(), u"# Notes"_qs);
        QTest::mouseClick(button("modeButton"), Qt::LeftButton);
        QVERIFY(m_page->isPreviewing());
        QCOMPARE(m_page->preview()->toPlainText(), u"Notes"_qs);
        QTest::mouseClick(button("saveDraftButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        QCOMPARE(m_result->value().toString(), u"# Notes"_qs);
    }

    void uploadInsertsLink_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Cursor>("cursor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursorAfter");
        const QString link = u"[report.pdf](" % fileUrl % u')';
        const QString image = u"![report.pdf](" % fileUrl % u')';
        // Without a click the link goes to the end of the text. The position 0 is not used in this
        // row. "Agenda" has 6 characters and the link 54, so the cursor ends at 60.
        QTest::newRow("file, no cursor: at the end")
            << false << u"Agenda"_qs << Cursor::None << 0 << u"Agenda" % link
            << int((u"Agenda" % link).size());
        // The image form has one more character, the leading "!", so it is 55 long. Inserted at 1
        // between "a" and "b", it leaves the cursor at 56, before the "b".
        QTest::newRow("image at the cursor")
            << true << u"ab"_qs << Cursor::At << 1 << u"a" % image % u"b" << int(1 + image.size());
        // Position 5 lies inside "draft", which spans 4 to 9, so the double click selects the
        // whole word. The link goes in at the start of the selection, 4, without replacing it, and
        // the cursor ends at 4 + 54 = 58.
        QTest::newRow("file before a selected word, word kept")
            << false << u"see draft now"_qs << Cursor::SelectWord << 5
            << u"see " % link % u"draft now" << int(4 + link.size());
    }

    void uploadInsertsLink()
    {
        QFETCH(bool, image);
        QFETCH(QString, text);
        QFETCH(Cursor, cursor);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QFETCH(int, cursorAfter);
        const QByteArray bytes = QByteArray("%PDF-1.4 test\n").repeated(100);
        const QString picked = file(u"report.pdf"_qs, bytes);
        open(text);
        placeCursor(cursor, position);
        // Guards the setup: if the double click missed the word, the row would fail here and not
        // with a puzzling text difference later.
        if (cursor == Cursor::SelectWord)
            QCOMPARE(editor()->textCursor().selectedText(), u"draft"_qs);

        QTest::mouseClick(button(image ? "uploadImageButton" : "uploadFileButton"), Qt::LeftButton);
        // The page counts as uploading from the click on, while the picker is still open and no
        // file has been chosen.
        QVERIFY(m_page->isUploading(image ? MarkdownEditorPage::UploadKind::Image
                                          : MarkdownEditorPage::UploadKind::File));
        QVERIFY(answerFilePicker(image ? u"imagePickerDialog"_qs : u"filePickerDialog"_qs, picked));
        QTRY_COMPARE(m_page->markdownText(), expected);

        const QTextCursor after = editor()->textCursor();
        // The word that was selected stays in the text but is no longer selected, so typing on
        // does not overwrite it.
        QVERIFY(!after.hasSelection());
        QCOMPARE(after.position(), cursorAfter);
        QTRY_VERIFY(button(image ? "uploadImageButton" : "uploadFileButton")->isVisible());

        // The GetFS request came earlier, while the page was opening, so the last recorded request
        // is the upload.
        const RecordedRequest put = m_server.lastRequest();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.path, u"/"_qs);
        // Comparing the whole key list pins the order as well, and fails on any additional
        // parameter.
        QCOMPARE(put.queryKeys(), (QStringList{u"Token"_qs, u"Kind"_qs, u"name"_qs}));
        QCOMPARE(put.queryValue(u"Token"_qs), u"ab12"_qs);
        QCOMPARE(put.queryValue(u"Kind"_qs), u"parlavo"_qs);
        QCOMPARE(put.queryValue(u"name"_qs), u"report.pdf"_qs);
        QCOMPARE(put.headers.value("user-agent"), QByteArray("Parlavo"));
        QVERIFY(!put.headers.contains("content-type"));
        // The file travels as the raw request body, here 14 bytes repeated 100 times, with no
        // multipart wrapping around it.
        QCOMPARE(put.body, bytes);
    }

    void uploadNameIsTheLastPathComponent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("slashes") << u"/home/ada/docs/report.pdf"_qs << u"report.pdf"_qs;
        // A Windows path must be cut at its backslashes on every platform the test runs on, so the
        // expected name is the same as for slashes.
        QTest::newRow("backslashes") << u"C:\\Users\\ada\\report.pdf"_qs << u"report.pdf"_qs;
        QTest::newRow("a bare name") << u"report.pdf"_qs << u"report.pdf"_qs;
    }

    void uploadNameIsTheLastPathComponent()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(MarkdownEditorPage::uploadName(path), name);
    }

    // An empty fileServer keeps the address from init(). An empty message means that the exact
    // error text is not fixed by the row, and the test then settles for any non-empty error.
    void failedUploadInsertsNothing_data()
    {
        QTest::addColumn<QString>("fileServer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closeConnection");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused by the file server") << QString() << 507 << false << u"disk full"_qs;
        QTest::newRow("connection closed") << QString() << 200 << true << QString();
        // The failure comes from the address itself, which has no port, so the status of 200 plays
        // no part in it.
        QTest::newRow("file server without a port")
            << u"files.example.org"_qs << 200 << false << QString();
    }

    void failedUploadInsertsNothing()
    {
        QFETCH(QString, fileServer);
        QFETCH(int, status);
        QFETCH(bool, closeConnection);
        QFETCH(QString, message);
        // Has to happen before open(), which fetches the address.
        if (!fileServer.isEmpty())
            m_server.reply(path("GetFS"), ScriptedReply::text(fileServer.toUtf8()));
        ScriptedReply reply = ScriptedReply::text(message.toUtf8(), status);
        reply.close = closeConnection;
        m_server.reply(u"/"_qs, reply);
        const QString picked = file(u"notes.txt"_qs, "hello");
        open(u"unchanged"_qs);

        QTest::mouseClick(button("uploadFileButton"), Qt::LeftButton);
        QVERIFY(answerFilePicker(u"filePickerDialog"_qs, picked));
        QTRY_VERIFY(!errorMessage().isEmpty());
        if (!message.isEmpty())
            QCOMPARE(errorMessage(), message);
        if (!fileServer.isEmpty()) {
            // Takes the expected text from the parser's own exception, so the test does not repeat
            // the wording. Should parse() stop throwing, expected stays empty and the comparison
            // fails, since the shown error is already known not to be empty.
            QString expected;
            try {
                ServerAddress::parse(fileServer);
            } catch (const AppError &error) {
                expected = error.text();
            }
            QCOMPARE(errorMessage(), expected);
        }
        QCOMPARE(m_page->markdownText(), u"unchanged"_qs);
        // The button must come back after a failure, so that the user can try again.
        QVERIFY(button("uploadFileButton")->isVisible());
        QVERIFY(!m_page->isUploading(MarkdownEditorPage::UploadKind::File));
    }

    void cancellingThePickerChangesNothing()
    {
        open(u"unchanged"_qs);
        QTest::mouseClick(button("uploadImageButton"), Qt::LeftButton);
        // The busy indicator stands in for the button while the picker is open, and the two swap
        // back once the picker is cancelled.
        QVERIFY(child<BusyIndicator>(m_page, "uploadImageBusy")->isVisible());
        // An empty path stands for dismissing the picker.
        QVERIFY(answerFilePicker(u"imagePickerDialog"_qs, QString()));
        QTRY_VERIFY(button("uploadImageButton")->isVisible());
        QVERIFY(!child<BusyIndicator>(m_page, "uploadImageBusy")->isVisible());
        QCOMPARE(m_page->markdownText(), u"unchanged"_qs);
        QVERIFY(errorMessage().isEmpty());
        QCOMPARE(m_server.requestsTo(u"/"_qs).size(), 0);
    }

    // A slow upload shows its progress; cancelling it reports nothing and
    // inserts nothing, and the other kind of upload runs beside it.
    void slowUploadShowsProgressAndCancels()
    {
        ScriptedReply stalled;
        // Without an answer the upload stays pending, which gives the test time to look at the
        // progress row and to cancel.
        stalled.stall = true;
        m_server.reply(u"/"_qs, stalled);
        const QString picked = file(u"big.bin"_qs, QByteArray(256 * 1024, 'x'));
        open(u"unchanged"_qs);

        QTest::mouseClick(button("uploadFileButton"), Qt::LeftButton);
        QVERIFY(answerFilePicker(u"filePickerDialog"_qs, picked));
        UploadProgressRow *row = nullptr;
        // The row is created some time after the picker is answered, so the search is repeated
        // until it is found and visible.
        QTRY_VERIFY((row = m_page->findChild<UploadProgressRow *>()) && row->isVisible());
        // The bar fills once the whole 262144 byte body is sent, even though the server has not
        // answered yet.
        QTRY_COMPARE(row->progressBar()->value(), row->progressBar()->maximum());
        QVERIFY(button("uploadImageButton")->isEnabled() &&
                button("uploadImageButton")->isVisible());
        QVERIFY(m_window->grab().save(QDir(TestEnvironment::screenshotDirectory())
                                          .filePath(u"planning-editor-uploading-en-light.png"_qs)));

        QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
        // From the cancel click on the row may be deleted at any moment, so the pointer must not
        // be used again; the next check looks it up anew.
        QTRY_VERIFY(button("uploadFileButton")->isVisible());
        QTRY_VERIFY(!m_page->findChild<UploadProgressRow *>());
        // Leaves time for an error from the aborted request to show up before its absence is
        // checked.
        QTest::qWait(50);
        QVERIFY(errorMessage().isEmpty());
        QCOMPARE(m_page->markdownText(), u"unchanged"_qs);
    }

    // Leaving during an upload: nothing is returned, the upload is dropped,
    // and its late end touches nothing that is gone.
    void leavingDuringAnUploadDropsIt()
    {
        ScriptedReply slow = ScriptedReply::text(fileUrl.toUtf8());
        // Long enough for the test to leave the page while the answer is still outstanding.
        slow.delay = std::chrono::milliseconds(400);
        m_server.reply(u"/"_qs, slow);
        const QString picked = file(u"late.txt"_qs, "late");
        open(u"text"_qs);
        QTest::mouseClick(button("uploadFileButton"), Qt::LeftButton);
        QVERIFY(answerFilePicker(u"filePickerDialog"_qs, picked));
        // Makes sure the upload has really reached the server; leaving earlier would not exercise
        // a transfer in progress.
        QTRY_COMPARE(m_server.requestsTo(u"/"_qs).size(), 1);
        // Turns null when the page is deleted, which m_page does not, so the deletion can be
        // observed without touching freed memory.
        QPointer<MarkdownEditorPage> page(m_page);
        QTest::mouseClick(child<QToolButton>(m_page, "backButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        QVERIFY(!m_result->value().isValid());
        QTRY_VERIFY(!page);
        // Outlasts the 400 ms delay, so the late answer would have arrived and shown an error by
        // now if it were still handled.
        QTest::qWait(600);
        QVERIFY(errorMessage().isEmpty());
    }

    void previewKeepsTextAndSelection()
    {
        open(u"Use ~~old~~ plan :rocket:"_qs);
        QTextCursor selection = editor()->textCursor();
        selection.setPosition(4);
        // Selects from 4 up to but not including 11, the seven characters "~~old~~". The markers
        // are part of the selection, so a round trip through the rendered text would lose them.
        selection.setPosition(11, QTextCursor::KeepAnchor);
        editor()->setTextCursor(selection);

        QCOMPARE(button("modeButton")->toolTip(), u"Preview"_qs);
        QTest::mouseClick(button("modeButton"), Qt::LeftButton);
        QVERIFY(m_page->preview()->isVisible());
        QCOMPARE(m_page->preview()->toPlainText(), u"Use old plan 🚀"_qs);
        QCOMPARE(button("modeButton")->toolTip(), u"Edit"_qs);
        QCOMPARE(button("modeButton")->accessibleName(), u"Edit"_qs);

        QTest::mouseClick(button("modeButton"), Qt::LeftButton);
        QVERIFY(editor()->isVisible());
        // The editor keeps its own cursor and raw text while the preview is shown; nothing is
        // converted back from the preview.
        QCOMPARE(editor()->textCursor().selectedText(), u"~~old~~"_qs);
        QCOMPARE(m_page->markdownText(), u"Use ~~old~~ plan :rocket:"_qs);
    }

    void saveDraftReturnsTextAndBackReturnsNothing_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Save Draft") << true;
        QTest::newRow("back") << false;
    }

    void saveDraftReturnsTextAndBackReturnsNothing()
    {
        QFETCH(bool, save);
        open(u"old"_qs);
        // The typed text then replaces "old" and is not added to it.
        editor()->selectAll();
        QTest::keyClicks(editor(), u"new text"_qs);
        // The cast gives both branches of the conditional a common pointer type.
        QTest::mouseClick(save ? static_cast<QWidget *>(button("saveDraftButton"))
                               : child<QToolButton>(m_page, "backButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        if (save)
            QCOMPARE(m_result->value(), QVariant(u"new text"_qs));
        else
            QVERIFY(!m_result->value().isValid());
    }

    // Every app-bar control: reached by Tab, named for a screen reader in
    // the screen's language, pressed with Enter.
    void controlsWorkByKeyboardInBothLanguages_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }

    void controlsWorkByKeyboardInBothLanguages()
    {
        QFETCH(bool, chinese);
        // Set before the page is created, so that its labels are built in the chosen language.
        useLanguage(chinese);
        open(u"text"_qs);
        const QStringList expected =
            chinese ? QStringList{u"上传图片"_qs, u"上传文件"_qs, u"预览"_qs, u"保存草稿"_qs}
                    : QStringList{u"Upload image"_qs, u"Upload file"_qs, u"Preview"_qs,
                                  u"Save Draft"_qs};
        QStringList names;
        for (const char *name :
             {"uploadImageButton", "uploadFileButton", "modeButton", "saveDraftButton"}) {
            IconButton *control = button(name);
            QCOMPARE(control->toolTip(), control->accessibleName());
            // Asks the accessibility layer itself, which is what a screen reader sees, and not
            // just the widget property compared above.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            names << accessible->text(QAccessible::Name);
        }
        QCOMPARE(names, expected);
        // Nothing focusable is nameless, in either mode.
        for (int mode = 0; mode < 2; ++mode) {
            // Hidden, disabled and unfocusable widgets are skipped because Tab cannot reach them.
            // A failure prints the object name and class, since the widget may have no other
            // identification.
            for (QWidget *widget : m_page->findChildren<QWidget *>()) {
                if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus &&
                    widget->isEnabled()) {
                    QAccessibleInterface *accessible =
                        QAccessible::queryAccessibleInterface(widget);
                    QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                             qPrintable(widget->objectName() + u' ' +
                                        QLatin1String(widget->metaObject()->className())));
                }
            }
            // Runs at the end of both rounds: the first click opens the preview, the second
            // returns to the editor, where the Tab walk below starts.
            QTest::mouseClick(button("modeButton"), Qt::LeftButton);
        }

        // Tab from the editor walks the app bar; Enter on "Save Draft" saves.
        QTRY_VERIFY(editor()->hasFocus());
        QStringList reached;
        // The limit of 12 ends the loop if focus never gets to the button, for example when it
        // circles among other widgets; the comparison below then fails.
        for (int i = 0; i < 12 && !button("saveDraftButton")->hasFocus(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Focus stops that are not an IconButton are passed over without being recorded.
            if (auto *focused = qobject_cast<IconButton *>(QApplication::focusWidget()))
                reached << focused->objectName();
        }
        // Drops whatever icon buttons were visited before the upload buttons, then demands the
        // exact order of the four controls.
        QCOMPARE(reached.mid(reached.indexOf(u"uploadImageButton"_qs)),
                 (QStringList{u"uploadImageButton"_qs, u"uploadFileButton"_qs, u"modeButton"_qs,
                              u"saveDraftButton"_qs}));
        QTest::keyClick(button("saveDraftButton"), Qt::Key_Return);
        QTRY_VERIFY(m_result->finished());
        QCOMPARE(m_result->value(), QVariant(u"text"_qs));
    }
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after the class
// definition for the test to link.
QTEST_MAIN(MarkdownEditorTest)
#include "MarkdownEditorTest.moc"

// What other participants type, drawn in a real chat panel: which links open,
// the markdown that must come out right, and a message too large to draw.
// Messages arrive as "message" signals handed to a room session, as the
// signalling channel hands them; no server is needed.
#include "account/UrlRecorder.h"
#include "app/base/DisplayName.h"
#include "app/base/Json.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/Fonts.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/screen/ChatEntry.h"
#include "room/screen/ChatPanel.h"
#include "testkit/PendingCall.h"
#include "testkit/WidgetTestKit.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace TestKit;

namespace {

class QuietNotices : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &message) override
    {
        errors.append(message);
        co_return;
    }
    void showNotice(const QString &text) override { notices.append(text); }
    QStringList errors;
    QStringList notices;
};

// Every scheme a message could name goes to the recorder, so that nothing
// reaches the desktop even when the check fails.
constexpr const char *recordedSchemes[] = {"http", "https", "mailto", "file", "javascript", "smb"};

// Where the middle of the first `text` in the entry's card is drawn.
QPoint pointOf(const ChatEntry *entry, const QString &text)
{
    const QTextDocument *document = entry->document();
    const QTextCursor found = document->find(text);
    if (found.isNull())
        return {};
    const int position = (found.selectionStart() + found.selectionEnd()) / 2;
    const QTextBlock block = document->findBlock(position);
    const QRectF blockRect = document->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF inBlock(line.cursorToX(position - block.position()),
                          line.y() + line.height() / 2);
    return entry->cardRect().topLeft() + (blockRect.topLeft() + inBlock).toPoint();
}

QTextCharFormat formatAt(const ChatEntry *entry, const QString &text)
{
    QTextCursor cursor = entry->document()->find(text);
    cursor.setPosition(cursor.selectionStart() + 1);
    return cursor.charFormat();
}

} // namespace

class ChatTextsTest : public QObject
{
    Q_OBJECT

    UrlRecorder m_urls;
    QuietNotices m_notices;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<RoomSession> m_session;
    std::unique_ptr<ChatPanel> m_panel;

    void openPanel()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 720);
        const Json meeting{{"ID", 7}, {"UserID", 1}, {"MinutesUserID", 1}, {"SFU", "127.0.0.1:9"}};
        m_session =
            std::make_unique<RoomSession>(meeting, Json{{"ID", 1}, {"Name", "Ada"}}, &m_notices);
        m_panel = std::make_unique<ChatPanel>(*m_session, &m_notices, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel->open();
    }

    // A message from Mallory arrives and is drawn; returns its entry.
    ChatEntry *receive(const QString &text)
    {
        const Json line{{"Name", "Mallory"},
                        {"CreatedAt", QDateTime::currentSecsSinceEpoch()},
                        {"Text", toStd(text)}};
        const qsizetype before = m_panel->entries().size();
        waitForTask(m_session->handleSignal(
            QString::fromStdString(Json{{"Kind", "message"}, {"Payload", line.dump()}}.dump())));
        if (!QTest::qWaitFor([&] { return m_panel->entries().size() > before; }))
            return nullptr;
        ChatEntry *entry = m_panel->entries().last();
        return QTest::qWaitFor([entry] { return entry->isVisible(); }) ? entry : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fonts::install();
        for (const char *scheme : recordedSchemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
    }

    void cleanupTestCase()
    {
        // The session prepares its certificate on a thread; it must be done
        // before the process exits.
        DtlsCertificate::waitUntilPrepared();
        for (const char *scheme : recordedSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init()
    {
        useLanguage(false);
        m_urls.opened.clear();
        m_notices.errors.clear();
        m_notices.notices.clear();
    }

    void cleanup()
    {
        m_panel.reset();
        m_session.reset();
        m_window.reset();
    }

    void linksOpenOnlyForWebAndMail_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("opened"); // "" when nothing may open
        QTest::newRow("https") << u"see [the agenda](https://example.org/a)"_s << u"the agenda"_s
                               << u"https://example.org/a"_s;
        QTest::newRow("http") << u"see [the agenda](http://example.org/a)"_s << u"the agenda"_s
                              << u"http://example.org/a"_s;
        QTest::newRow("mailto") << u"write to [Ada](mailto:ada@example.org)"_s << u"Ada"_s
                                << u"mailto:ada@example.org"_s;
        QTest::newRow("autolink") << u"at <https://example.org/b> now"_s << u"example.org"_s
                                  << u"https://example.org/b"_s;
        QTest::newRow("file") << u"see [the agenda](file:///etc/passwd)"_s << u"the agenda"_s
                              << QString();
        QTest::newRow("javascript")
            << u"see [the agenda](javascript:alert(1))"_s << u"the agenda"_s << QString();
        QTest::newRow("smb") << u"see [the agenda](smb://fileserver/share)"_s << u"the agenda"_s
                             << QString();
        QTest::newRow("HTML anchor") << u"see <a href=\"file:///etc/shadow\">the agenda</a>"_s
                                     << u"the agenda"_s << QString();
    }

    void linksOpenOnlyForWebAndMail()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, linkText);
        QFETCH(QString, opened);
        openPanel();
        ChatEntry *entry = receive(markdown);
        QVERIFY(entry);
        QSignalSpy tapped(entry, &ChatEntry::linkActivated);
        const QPoint at = pointOf(entry, linkText);
        QVERIFY(!at.isNull());
        QTest::mouseClick(entry, Qt::LeftButton, {}, at);
        QTest::qWait(20);
        if (markdown.contains(u"<a "_s)) {
            // HTML is text in chat: no anchor to tap, the tag is shown as typed.
            QVERIFY(entry->renderedText().contains(u"<a href=\"file:///etc/shadow\">"_s));
            QCOMPARE(tapped.size(), 0);
        } else {
            QCOMPARE(tapped.size(), 1); // the click landed on the link
        }
        if (opened.isEmpty())
            QVERIFY2(m_urls.opened.isEmpty(), qPrintable(m_urls.opened.value(0).toString()));
        else
            QCOMPARE(m_urls.opened, QList<QUrl>{QUrl(opened)});
    }

    // _x_ is emphasis as in a brief, an emoji name becomes its emoji, and a
    // heading that starts with a link is still a heading.
    void markdownComesOutAsInABrief()
    {
        openPanel();
        ChatEntry *emphasis = receive(u"an _odd_ word and a **bold** one"_s);
        QVERIFY(emphasis);
        QVERIFY(formatAt(emphasis, u"odd"_s).fontItalic());
        QVERIFY(!formatAt(emphasis, u"odd"_s).fontUnderline());
        QVERIFY(!formatAt(emphasis, u"word"_s).fontItalic());

        ChatEntry *emoji = receive(u"done :smile: :not_an_emoji:"_s);
        QVERIFY(emoji);
        QCOMPARE(emoji->renderedText(), u"done 😄 :not_an_emoji:"_s);

        ChatEntry *heading = receive(u"# [Agenda](https://example.org/a) for today\n\nbody"_s);
        QVERIFY(heading);
        const QTextCharFormat link = formatAt(heading, u"Agenda"_s);
        const QTextCharFormat rest = formatAt(heading, u"today"_s);
        const QTextCharFormat body = formatAt(heading, u"body"_s);
        QVERIFY(link.isAnchor());
        for (const QTextCharFormat &format : {link, rest}) {
            QCOMPARE(format.fontWeight(), int(QFont::Bold));
            QCOMPARE(format.property(QTextFormat::FontSizeAdjustment).toInt(), 3);
        }
        QVERIFY(body.fontWeight() != int(QFont::Bold));
        // The heading is drawn taller than the body line below it.
        const QTextDocument *document = heading->document();
        QVERIFY(document->firstBlock().layout()->boundingRect().height() >
                document->lastBlock().layout()->boundingRect().height());
    }

    // Past the limit only the start is markdown; "Show all" shows the rest
    // as plain text, and the lines below make room for it.
    void aHugeMessageShowsItsStartAndShowAll_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("label");
        QTest::newRow("English") << false << u"Show all"_s;
        QTest::newRow("Chinese") << true << u"显示全部"_s;
    }

    void aHugeMessageShowsItsStartAndShowAll()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, label);
        useLanguage(chinese);
        openPanel();
        QString huge;
        for (int row = 0; huge.size() < 300'000; ++row)
            huge +=
                u"| [cell %1](https://example.com/%1) | <https://example.org/%1> |\n"_s.arg(row);
        huge = u"| a | b |\n|---|---|\n"_s + huge + u"\nthe very end"_s;
        ChatEntry *entry = receive(huge);
        QVERIFY(entry);
        ChatEntry *below = receive(u"next line"_s);
        QVERIFY(below);

        QTRY_VERIFY(entry->isMarkdownShown());
        QVERIFY(formatAt(entry, u"cell 0"_s).isAnchor());
        QVERIFY(!entry->renderedText().contains(u"the very end"_s));
        QVERIFY(entry->restText().endsWith(u"the very end"_s));
        QVERIFY(huge.size() - entry->restText().size() <= ChatEntry::markdownLimit);

        QPushButton *showAll = entry->showAllButton();
        QVERIFY(showAll);
        QVERIFY(showAll->isVisible());
        QCOMPARE(showAll->text(), label);
        QCOMPARE(showAll->accessibleName(), label);
        QCOMPARE(showAll->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QVERIFY(entry->restView() == nullptr);

        const int belowTop = below->y();
        showAll->setFocus();
        QTest::keyClick(showAll, Qt::Key_Space);
        QTRY_VERIFY(entry->restView() && entry->restView()->isVisible());
        QPlainTextEdit *rest = entry->restView();
        QVERIFY(rest->isReadOnly());
        QVERIFY(!rest->accessibleName().isEmpty());
        QVERIFY(rest->hasFocus());
        // Tab order is reading order: the entry, the box, the line below.
        QCOMPARE(entry->nextInFocusChain(), showAll);
        QWidget *afterRest = rest->nextInFocusChain();
        while (afterRest && afterRest != below && entry->isAncestorOf(afterRest))
            afterRest = afterRest->nextInFocusChain();
        QCOMPARE(afterRest, below);
        QVERIFY(!showAll->isVisible());
        // Plain text: the markdown as typed, in lines of bounded length.
        QString shown = rest->toPlainText();
        QVERIFY(shown.contains(u"<https://example.org/"_s));
        QCOMPARE(shown.remove(u'\n'), QString(entry->restText()).remove(u'\n'));
        QVERIFY(rest->height() <= 320);
        QVERIFY(rest->geometry().top() > entry->cardRect().bottom());
        // The entry holds the box, and the line below moved down past it.
        QVERIFY(rest->geometry().bottom() < entry->height());
        QTRY_VERIFY(below->y() > belowTop);
        QCOMPARE(below->y(), entry->geometry().bottom() + 1);
    }

    // With the panel closed a message is also a notice: of a huge one,
    // only its start.
    void aHugeMessageIsANoticeOfItsStart()
    {
        openPanel();
        m_panel->close();
        QTRY_VERIFY(!m_session->chatPanelOpen());
        const QString huge = u"start "_s + QString(500'000, u'x');
        QVERIFY(receive(huge));
        QTRY_COMPARE(m_notices.notices.size(), 1);
        const QString notice = m_notices.notices.first();
        const QString mallory = DisplayName::display(u"Mallory"_s, u"Guest"_s);
        QVERIFY(notice.startsWith(mallory + u": start xxx"_s));
        QVERIFY(notice.endsWith(u'…'));
        QVERIFY(notice.size() < 400);
        QVERIFY(receive(u"short one"_s));
        QTRY_COMPARE(m_notices.notices.value(1), mallory + u": short one"_s);
    }

    // Qt's import is quadratic in the spans of a paragraph: a long one is
    // shown as typed at once and as markdown once a worker has built it.
    void aLongParagraphIsBuiltOffTheUiThread()
    {
        openPanel();
        QString emphasis;
        while (emphasis.size() < 10'000)
            emphasis += u"*a* "_s;
        ChatEntry *entry = receive(emphasis);
        QVERIFY(entry);
        if (!entry->isMarkdownShown())
            QVERIFY(entry->renderedText().startsWith(u"*a* *a*"_s));
        QTRY_VERIFY(entry->isMarkdownShown());
        QVERIFY(entry->renderedText().startsWith(u"a a a"_s));
        QVERIFY(formatAt(entry, u"a"_s).fontItalic());
        // Placed again for the height of the built text.
        QTRY_COMPARE(entry->height(), entry->heightForWidth(entry->width()));
        QVERIFY(entry->accessibleName().contains(u"a a a"_s));
    }

    void aMessageWithinTheLimitHasNoShowAll()
    {
        openPanel();
        ChatEntry *entry = receive(QString(ChatEntry::markdownLimit, u'x'));
        QVERIFY(entry);
        QVERIFY(entry->showAllButton() == nullptr);
        QVERIFY(entry->restText().isEmpty());
        QCOMPARE(entry->renderedText().size(), ChatEntry::markdownLimit);
    }
};

QTEST_MAIN(ChatTextsTest)
#include "ChatTextsTest.moc"

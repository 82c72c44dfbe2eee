/*
 * Drives the account pages with simulated keys and clicks against a scripted HTTPS server, then
 * checks the requests sent, the dialogs shown and the value each page finishes with. open() pushes
 * a page onto a fresh window and keeps its pending result in m_result, which stays unfinished
 * while the page is up. init() stores the test server's address and a token before each row, and
 * cleanup() takes down dialogs, result and window in that order. Links meant for a browser end up
 * in m_urls, the https handler for the whole run. The last test compares nothing: it renders the
 * pages to PNG files.
 */
#include "AccountFixture.h"
#include "UrlRecorder.h"
#include "account/AboutPage.h"
#include "account/EditNamePage.h"
#include "account/HomePage.h"
#include "account/JoinMeetingPage.h"
#include "account/ListEntry.h"
#include "account/SignInPage.h"
#include "api/ServerAddress.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "testkit/AccessibilityAudit.h"
#include "testkit/PendingCall.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

using namespace AccountFixture;

// The join page, the about page, and screenshots of every account screen.
class JoinAndScreensTest : public QObject
{
    Q_OBJECT

    ScriptedNavigator m_navigator;

    TestHttpsServer m_server;
    // Handed by pointer to QDesktopServices in initTestCase(), so it must stay alive until
    // cleanupTestCase() removes the handler.
    UrlRecorder m_urls;
    std::unique_ptr<PageWindow> m_window;
    // Finishes when the pushed page does: with a Json object after a successful join, with an
    // invalid QVariant after Escape. It is optional so that each open() can build a new one and
    // cleanup() can drop it.
    std::optional<PendingCall<QVariant>> m_result;

    // Returns the page with its concrete type, so a test can call its methods directly. The old
    // window is replaced before the old result, so a test that opens several pages calls cleanup()
    // in between to drop them in the other order.
    template <typename T> T *open(T *page)
    {
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        m_result.emplace(m_window->stack()->push(page));
        return page;
    }

private Q_SLOTS:
    // The certificate authority has to be trusted before a page makes its first TLS connection,
    // and the server must be listening before init() stores its address. A failed QVERIFY here
    // makes Qt Test skip all the tests.
    void initTestCase()
    {
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        Fonts::install();
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Qt Test calls this before each data row, not just once per test function. Fresh settings
    // come first, since the two values written next would otherwise go into the previous row's
    // store.
    void init()
    {
        TestEnvironment::useFreshSettings();
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        useLanguage(false);
        // The server and the recorder outlive a row, so what they recorded is dropped here;
        // otherwise checks such as "no link was opened" would see earlier rows.
        m_server.clearRequests();
        m_urls.opened.clear();
    }

    // Runs after a failed row too, so a dialog left open by a failure can't be taken for the next
    // row's dialog. screenshotsOfEveryPage() also calls it by hand between pages.
    void cleanup()
    {
        closeAllDialogs();
        m_result.reset();
        m_window.reset();
    }

    // A personal code is a number, a dash and a dashed UUID in either case. The third group's
    // first digit is the version: 469f (4) passes, 969f (9) does not. The fourth group's first
    // digit is the variant: a165 passes, c165 does not. The nil UUID passes although its version
    // digit is 0.
    void codesAreClassifiedAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("personal");
        QTest::newRow("version 4, lower case")
            << u"12-0f8fad5b-d9cb-469f-a165-70867728950e"_qs << true;
        QTest::newRow("version 4, capitals")
            << u"12-0F8FAD5B-D9CB-469F-A165-70867728950E"_qs << true;
        QTest::newRow("nil UUID") << u"12-00000000-0000-0000-0000-000000000000"_qs << true;
        QTest::newRow("32 digits, no dashes") << u"12-0f8fad5bd9cb469fa16570867728950e"_qs << false;
        // Classification looks at the text before trimming: the blank makes this an ordinary code,
        // yet the request carries it trimmed, so a well-formed personal code goes to JoinMeeting.
        QTest::newRow("trailing blank") << u"12-0f8fad5b-d9cb-469f-a165-70867728950e "_qs << false;
        QTest::newRow("version 9") << u"12-0f8fad5b-d9cb-969f-a165-70867728950e"_qs << false;
        QTest::newRow("variant c") << u"12-0f8fad5b-d9cb-469f-c165-70867728950e"_qs << false;
        QTest::newRow("no dash") << u"1234abc"_qs << false;
        QTest::newRow("meeting code") << u"77-k3j4h5"_qs << false;
    }

    // Typing key by key lets the page reclassify the text as a user would see it, and the button's
    // label has to agree with personalCode().
    void codesAreClassifiedAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, personal);
        auto *page = open(new JoinMeetingPage);
        QTest::keyClicks(child<QLineEdit>(page, "codeInput"), typed);
        QCOMPARE(page->personalCode(), personal);
        QCOMPARE(child<QPushButton>(page, "actionButton")->text(),
                 personal ? u"Add"_qs : u"Confirm Attendance"_qs);

        // Either way the trimmed text goes out, to the operation the form chose.
        m_server.reply(path("JoinMeeting"), ScriptedReply::json(R"({"ID":77,"Topic":"T"})"));
        // Both operations get a reply in every row, so a wrong choice shows up as a wrong path
        // below and not as a failed request.
        m_server.reply(path("GetUserMeeting"), ScriptedReply::json(R"({"ID":12,"Name":"Ada"})"));
        QTest::mouseClick(child<QPushButton>(page, "actionButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        const RecordedRequest sent = m_server.lastRequest();
        QCOMPARE(sent.path, personal ? path("GetUserMeeting") : path("JoinMeeting"));
        // The list comparison also fixes the order of the keys. The same code goes out as Code and
        // as UserMeetingCode whichever operation was chosen. The extra parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        QCOMPARE(sent.queryKeys(), (QStringList{u"Token"_qs, u"Code"_qs, u"UserMeetingCode"_qs}));
        QCOMPARE(sent.queryValue(u"Code"_qs), typed.trimmed());
        QCOMPARE(sent.queryValue(u"UserMeetingCode"_qs), typed.trimmed());
        QVERIFY(m_result->value().value<Json>().is_object());
    }

    // Two blanks count as no code, just like typing nothing. In the refused row the expected
    // message is the server's reply text itself.
    void joinErrors_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty en") << false << u"  "_qs << u"You forgot code"_qs;
        QTest::newRow("empty zh") << true << QString() << u"你忘记输入会议码了"_qs;
        QTest::newRow("refused") << false << u"77-wrong"_qs << u"meeting not found"_qs;
    }

    // The 404 is scripted for the empty rows as well: had the page sent a request for them, the
    // dialog would say "meeting not found" and not the page's own message.
    void joinErrors()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        useLanguage(chinese);
        m_server.reply(path("JoinMeeting"), ScriptedReply::text("meeting not found", 404));
        auto *page = open(new JoinMeetingPage);
        QTest::keyClicks(child<QLineEdit>(page, "codeInput"), typed);
        QTest::keyClick(child<QLineEdit>(page, "codeInput"), Qt::Key_Return);
        QTRY_COMPARE(errorMessage(), message);
        // Busy until the dialog is closed; the page keeps its text.
        QVERIFY(!child<QPushButton>(page, "actionButton")->isVisible());
        closeErrorDialog();
        QTRY_VERIFY(child<QPushButton>(page, "actionButton")->isVisible());
        // The text is compared untrimmed: the row with two blanks must still hold two blanks. For
        // the QString() row an empty field compares equal.
        QCOMPARE(child<QLineEdit>(page, "codeInput")->text(), typed);
        // A failure leaves the page open and its result pending, so the user can correct the code
        // and try again.
        QVERIFY(!m_result->finished());
    }

    // init() stores the test server's address, which makes every row a custom-server case.
    // Deleting the account has its own message; privacy and terms share theirs.
    void aboutPageEntriesForACustomServer_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::newRow("delete en")
            << false << u"deleteAccountEntry"_qs << u"No need to this for custom Server"_qs;
        QTest::newRow("delete zh")
            << true << u"deleteAccountEntry"_qs << u"自定义 Server 无需删除"_qs;
        QTest::newRow("privacy") << false << u"privacyEntry"_qs
                                 << u"No need to read this for custom Server"_qs;
        QTest::newRow("terms zh") << true << u"termsEntry"_qs << u"自定义 Server 无需再阅读此"_qs;
    }

    void aboutPageEntriesForACustomServer()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        useLanguage(chinese);
        auto *page = open(new AboutPage);
        QCOMPARE(child<QLabel>(page, "versionText")->text(), u"v20250621"_qs);
        QCOMPARE(page->findChildren<ListEntry *>().size(), 6);
        auto *target = page->findChild<ListEntry *>(entry);
        // mouseClick() aims at the widget's centre, which means nothing until the layout has given
        // the entry a size.
        QTRY_VERIFY(target->width() > 0);
        QTest::mouseClick(target, Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), message);
        QVERIFY(m_urls.opened.isEmpty());
    }

    // Overwrites the address from init() before the page opens, so the entries refused for a
    // custom server now open links. Five of the page's six entries are clicked, hence five
    // recorded URLs and no error dialog.
    void aboutPageOpensPagesOnTheDefaultServer()
    {
        writeSetting(SettingsStore::apiServerKey, ServerAddress::defaultApiServerText());
        auto *page = open(new AboutPage);
        for (const char *name : {"websiteEntry", "licensesEntry", "deleteAccountEntry",
                                 "privacyEntry", "termsEntry"}) {
            auto *target = child<ListEntry>(page, name);
            QTRY_VERIFY(target->width() > 0);
            QTest::mouseClick(target, Qt::LeftButton);
        }
        QTRY_COMPARE(m_urls.opened.size(), 5);
        QVERIFY(!openDialog(u"errorDialog"_qs));
        QCOMPARE(child<ListEntry>(page, "licensesEntry")->title(), u"Open Source Licenses"_qs);
    }

    // Every pushed account screen, in both languages: each control is
    // announced by a name in the screen's language, Tab walks them in
    // reading order, and Escape leaves the screen as the back control does.
    void everyScreenIsNamedWalkedInOrderAndLeftWithEscape_data()
    {
        // Five screens in two languages give ten rows, with tags such as "join zh".
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("chinese");
        for (const bool chinese : {false, true}) {
            for (const QString &screen :
                 {u"sign-in"_qs, u"sign-in code"_qs, u"join"_qs, u"name"_qs, u"about"_qs})
                QTest::newRow(qPrintable(screen + (chinese ? u" zh"_qs : u" en"_qs)))
                    << screen << chinese;
        }
    }

    void everyScreenIsNamedWalkedInOrderAndLeftWithEscape()
    {
        QFETCH(QString, screen);
        QFETCH(bool, chinese);
        useLanguage(chinese);
        // Only the "sign-in code" row uses this reply; without it the page could not reach its
        // second step.
        m_server.reply(path("SigninSendCode"), ScriptedReply::text("ct"));
        Page *page = nullptr;
        if (screen.startsWith(u"sign-in"_qs)) {
            auto *signIn = open(new SignInPage);
            page = signIn;
            if (screen == u"sign-in code"_qs) {
                // The stored address appears some time after the page opens. Pressing Return
                // before that would not send the request to the test server.
                QTRY_COMPARE(child<QLineEdit>(page, "serverInput")->text(), m_server.address());
                child<QLineEdit>(page, "emailInput")->setText(u"ada@example.com"_qs);
                QTest::keyClick(child<QLineEdit>(page, "emailInput"), Qt::Key_Return);
                QTRY_VERIFY(signIn->codeStep());
            }
        } else if (screen == u"join"_qs) {
            page = open(new JoinMeetingPage);
        } else if (screen == u"name"_qs) {
            page =
                open(new EditNamePage(Json::parse(userJson(12, u"Ada"_qs, u"x"_qs).toStdString())));
        } else {
            page = open(new AboutPage);
        }
        // The audits look at a window that is really on screen, with a short pause for pending
        // events to settle.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::qWait(50);
        const QStringList unnamed = AccessibilityAudit::unnamedControls(m_window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_qs)));
        const QStringList breaks = AccessibilityAudit::tabOrderBreaks(page);
        QVERIFY2(breaks.isEmpty(), qPrintable(breaks.join(u"; "_qs)));
        QCOMPARE(child<QToolButton>(page, "backButton")->accessibleName(),
                 chinese ? u"返回"_qs : u"Back"_qs);

        // Escape goes where a real key press would go, to the focused control, and has to work
        // from there. focusWidget() is null when nothing in the application has focus; the page
        // then gets the key itself.
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : page, Qt::Key_Escape);
        QTRY_VERIFY(m_result->finished());
        // An invalid QVariant tells the caller that the screen was left without a result.
        QVERIFY(!m_result->value().isValid());
    }

    void screenshotsOfEveryPage()
    {
        const QString directory = TestEnvironment::screenshotDirectory();
        m_server.reply(path("GetUser"),
                       ScriptedReply::json(userJson(12, u"Ada Lovelace"_qs,
                                                    u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs)));
        // One timestamp serves all three meetings: one starts in an hour and lasts an hour, one
        // ended an hour ago, and one ran from 25 to 24 hours ago (90000 s and 86400 s).
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        Json meetings =
            Json::array({meeting(3, u"Weekly planning"_qs, now + 3600, now + 7200, 2),
                         meeting(2, u"Design review 设计评审"_qs, now - 7200, now - 3600),
                         meeting(1, u"Retrospective"_qs, now - 90000, now - 86400)});
        serveOnePageOfMeetings(m_server, QByteArray::fromStdString(meetings.dump()));
        // The personal codes are stored as JSON text, a list of Name and Code pairs, with Code in
        // the number-dash-UUID form.
        writeSetting(
            SettingsStore::personalCodesKey,
            u"[{\"Name\":\"Bob\",\"Code\":\"5-6ba7b810-9dad-11d1-80b4-00c04fd430c8\"}]"_qs);
        const Json user = Json::parse(userJson(12, u"Ada Lovelace"_qs, u"x"_qs).toStdString());
        // Two schemes, two languages and seven pictures a round make 28 files, named like
        // "account-join-zh-dark.png". Language and scheme are set before each page is built.
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            for (const bool chinese : {false, true}) {
                useLanguage(chinese);
                Theme::apply(scheme);
                const QString suffix =
                    (chinese ? u"-zh-"_qs : u"-en-"_qs) +
                    (scheme == Theme::Scheme::Dark ? u"dark.png"_qs : u"light.png"_qs);
                // QVERIFY inside a lambda returns only from the lambda: a failed save marks the
                // test as failed, but the remaining pictures are still taken. m_window is captured
                // by reference, so each call grabs the current window.
                auto shoot = [&](const QString &name) {
                    QTest::qWait(80);
                    QVERIFY(m_window->grab().save(QDir(directory).filePath(name + suffix)));
                };
                // The home page is given to the window as its first page and not pushed, so there
                // is no pending result and resetting the window is enough afterwards.
                auto *home = new HomePage(m_navigator);
                m_window = std::make_unique<PageWindow>(home);
                m_window->show();
                // Without this wait the first picture could show the page before its meetings have
                // arrived.
                QTRY_VERIFY(!home->loading());
                shoot(u"account-home-meetings"_qs);
                home->selectTab(HomePage::InstantTabIndex);
                shoot(u"account-home-instant"_qs);
                home->selectTab(HomePage::AccountTabIndex);
                shoot(u"account-home-account"_qs);
                m_window.reset();

                auto *signIn = open(new SignInPage);
                shoot(u"account-sign-in"_qs);
                cleanup();
                open(new JoinMeetingPage);
                shoot(u"account-join"_qs);
                cleanup();
                open(new EditNamePage(user));
                shoot(u"account-name"_qs);
                cleanup();
                open(new AboutPage);
                shoot(u"account-about"_qs);
                cleanup();
                Q_UNUSED(signIn);
            }
        }
        // The scheme outlives the windows, so it is set back to light for whatever runs next.
        Theme::apply(Theme::Scheme::Light);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(JoinAndScreensTest)
#include "JoinAndScreensTest.moc"

/*
 * Takes the sign-in page through its two steps, e-mail and then code, and checks the requests, the
 * stored settings and the dialogs along the way. The reply to SigninSendCode is a code token that
 * the page sends back in Signin; the reply to Signin is stored as the login token, and the page
 * then finishes with true. init() scripts a success for both operations, and a test that needs a
 * refusal or a delay scripts its own reply over it. Tests that store a server address wait for it
 * to appear in serverInput before they submit, because the page reads it only after it is shown.
 */
#include "account/SignInPage.h"

#include "AccountFixture.h"
#include "UrlRecorder.h"
#include "api/ServerAddress.h"
#include "testkit/PendingCall.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>

using namespace AccountFixture;

// The server and the URL recorder serve the whole run and are emptied by init(); the window and
// the pending result belong to one open() and go in cleanup().
class SignInPageTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    // QDesktopServices holds a plain pointer to it from initTestCase() to cleanupTestCase().
    UrlRecorder m_urls;
    std::unique_ptr<PageWindow> m_window;
    // Holds true after a sign-in and an invalid QVariant when the page was left. While it is
    // unfinished, the page is still open.
    std::optional<PendingCall<QVariant>> m_result;

    // Returns at once, before the stored server has been read. Callers that stored an address must
    // wait for serverInput to show it, or the first click may act on another server.
    SignInPage *open()
    {
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        auto *page = new SignInPage;
        m_result.emplace(m_window->stack()->push(page));
        return page;
    }
    // Looks on the page that is on top of the stack now, so it is of use only while the sign-in
    // page is open. Controls of dialogs are looked up on the dialog itself.
    QLineEdit *input(const char *name) { return child<QLineEdit>(m_window->top(), name); }
    QPushButton *button(const char *name) { return child<QPushButton>(m_window->top(), name); }

private Q_SLOTS:
    void initTestCase()
    {
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    }

    // No server address is stored here, unlike the token and address that the join tests start
    // with: each test stores its own, and the unlocking tests rely on seeing the default one.
    // Scripting both replies again also replaces a slow or refusing reply left by the test before.
    void init()
    {
        TestEnvironment::useFreshSettings();
        useLanguage(false);
        m_server.clearRequests();
        m_urls.opened.clear();
        m_server.reply(path("SigninSendCode"), ScriptedReply::text("code-token-1"));
        m_server.reply(path("Signin"), ScriptedReply::text("a1b2c3"));
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Drops the pending result before its window. privacyAndTermsOpenOnlyForTheDefaultServer()
    // also calls it by hand between its two pages.
    void cleanup()
    {
        closeAllDialogs();
        m_result.reset();
        m_window.reset();
    }

    void signsInWithTheStoredServerAndStoresTheToken()
    {
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        auto *page = open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        // The address can be seen but not edited until it is unlocked through the confirmation
        // dialog.
        QVERIFY(!input("serverInput")->isEnabled());
        QCOMPARE(button("actionButton")->text(), u"Get code"_qs);

        QTest::keyClicks(input("emailInput"), u"  ada@example.com "_qs);
        QTest::keyClick(input("emailInput"), Qt::Key_Return);
        QTRY_VERIFY(page->codeStep());
        QCOMPARE(m_server.requestsTo(path("SigninSendCode")).size(), 1);
        const RecordedRequest sendCode = m_server.requestsTo(path("SigninSendCode")).first();
        // The e-mail address is all that this request carries in its query.
        QCOMPARE(sendCode.queryKeys(), QStringList{u"Email"_qs});
        QCOMPARE(sendCode.queryValue(u"Email"_qs), u"ada@example.com"_qs);
        QVERIFY(input("codeInput")->isVisible());
        QVERIFY(!input("emailInput")->isVisible());
        // One button serves both steps; its label and what a click does change with the step.
        QCOMPARE(button("actionButton")->text(), u"Signin / Signup"_qs);

        QTest::keyClicks(input("codeInput"), u" 123456 "_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        QCOMPARE(m_result->value().toBool(), true);
        const RecordedRequest signin = m_server.requestsTo(path("Signin")).first();
        QCOMPARE(signin.queryKeys(), (QStringList{u"Email"_qs, u"Code"_qs, u"CodeToken"_qs}));
        QCOMPARE(signin.queryValue(u"Code"_qs), u"123456"_qs);
        // The token is the body of the SigninSendCode reply from init(), passed back unchanged.
        QCOMPARE(signin.queryValue(u"CodeToken"_qs), u"code-token-1"_qs);
        QCOMPARE(signin.headers.value("user-agent"), QByteArray("nubo"));
        // Read without waiting: the token must already be stored when the page finishes, since
        // whoever opened the page may use it at once.
        QCOMPARE(readSetting(SettingsStore::tokenKey), u"a1b2c3"_qs);
        QCOMPARE(readSetting(SettingsStore::apiServerKey), m_server.address());
    }

    void emptyInputsAreRejected_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("codeError");
        QTest::newRow("en") << false << u"You forgot email"_qs << u"You forgot code"_qs;
        QTest::newRow("zh") << true << u"你忘记输入邮箱了"_qs << u"你忘记输入验证码了"_qs;
    }

    // Three blanks count as an empty e-mail, and the page stays on its first step. With an address
    // filled in, the next click moves on, and the click after that finds the code missing before
    // anything is sent to Signin.
    void emptyInputsAreRejected()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, emailError);
        QFETCH(QString, codeError);
        useLanguage(chinese);
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        auto *page = open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        QTest::keyClicks(input("emailInput"), u"   "_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), emailError);
        closeErrorDialog();
        QVERIFY(!page->codeStep());

        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(page->codeStep());
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), codeError);
        QVERIFY(m_server.requestsTo(path("Signin")).isEmpty());
    }

    // Replaces the successful Signin reply from init() with a 403, whose text must appear in the
    // dialog as it is. After that the page must allow another attempt: same step, same code,
    // button back, result pending and no token stored.
    void refusedCodeKeepsTheSecondStepAndTheCode()
    {
        m_server.reply(path("Signin"), ScriptedReply::text("wrong code", 403));
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        auto *page = open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(page->codeStep());
        input("codeInput")->setText(u"999"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), u"wrong code"_qs);
        closeErrorDialog();
        QVERIFY(page->codeStep());
        QCOMPARE(input("codeInput")->text(), u"999"_qs);
        QVERIFY(button("actionButton")->isVisible());
        QVERIFY(!m_result->finished());
        QCOMPARE(readSetting(SettingsStore::tokenKey), QString());
    }

    void busyReplacesTheButtonUntilTheReplyArrives()
    {
        // The delay of 600 ms leaves time to look at the busy state, and is well below the default
        // timeout of the QTRY macros.
        ScriptedReply slow = ScriptedReply::text("code-token-1");
        slow.delay = std::chrono::milliseconds(600);
        m_server.reply(path("SigninSendCode"), slow);
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        auto *page = open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        // Plain QVERIFY and not QTRY: the button must be gone by the time the click returns, or a
        // quick second click could send the request twice.
        QVERIFY(!button("actionButton")->isVisible());
        QVERIFY(child<QWidget>(page, "actionBusy")->isVisible());
        // Enter while busy does not send a second request.
        QTest::keyClick(input("emailInput"), Qt::Key_Return);
        QTRY_VERIFY(page->codeStep());
        QVERIFY(button("actionButton")->isVisible());
        // Counted after the reply has moved the page on, so that a second request would have had
        // time to arrive.
        QCOMPARE(m_server.requestsTo(path("SigninSendCode")).size(), 1);
    }

    // Escape while the Signin reply is on its way does not leave the page:
    // the token would be stored after the home page had opened a second
    // sign-in page. Once the request has ended, Escape leaves as back does.
    void escapeWaitsWhileSigningIn()
    {
        // Keeps the Signin reply away long enough for both ways out, Escape and the back button,
        // to be tried while the request is running.
        ScriptedReply slow = ScriptedReply::text("a1b2c3");
        slow.delay = std::chrono::milliseconds(600);
        m_server.reply(path("Signin"), slow);
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        auto *page = open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::keyClick(input("emailInput"), Qt::Key_Return);
        QTRY_VERIFY(page->codeStep());
        QTest::keyClicks(input("codeInput"), u"42"_qs);
        QTest::keyClick(input("codeInput"), Qt::Key_Return);
        QTest::keyClick(input("codeInput"), Qt::Key_Escape);
        QTest::mouseClick(child<QToolButton>(page, "backButton"), Qt::LeftButton);
        // Checked straight after the two attempts, well within the delay.
        QVERIFY(!page->isFinished());
        QTRY_VERIFY(m_result->finished());
        // The value true, and not an invalid one, shows that the two attempts were ignored and not
        // merely put off until the reply came.
        QCOMPARE(m_result->value().toBool(), true);
        QCOMPARE(readSetting(SettingsStore::tokenKey), u"a1b2c3"_qs);

        // open() builds a new window and a new pending result, so finished() below speaks of the
        // second page. It has no request running, and Escape therefore leaves it.
        auto *second = open();
        QTest::keyClick(child<QLineEdit>(second, "emailInput"), Qt::Key_Escape);
        QTRY_VERIFY(m_result->finished());
        QVERIFY(!m_result->value().isValid());
    }

    // The page's opening read of the stored server starts after its first
    // frame: a failure is shown over the drawn page, never while it is
    // being built.
    void aFailedOpeningReadIsShownAfterTheFirstFrame()
    {
        // Nothing can create a folder under /proc, even with root rights, so opening the settings
        // there is bound to fail.
        SettingsStore::setStorageForTesting(u"/proc/parlavo-no-such-folder"_qs, QString());
        // A page without a window draws no frame. The event loop runs for 100 ms, and still no
        // error may appear, which shows that the read isn't started by the constructor.
        std::unique_ptr<SignInPage> unshown = std::make_unique<SignInPage>();
        QTest::qWait(100);
        QVERIFY(!openDialog(u"errorDialog"_qs));
        unshown.reset();
        open();
        // Only the start of the message is compared; the rest may depend on the system.
        QTRY_VERIFY(errorMessage().startsWith(u"cannot open settings"_qs));
        // Gives the process a working store again. If the check above fails, this line is skipped,
        // but init() does the same before the next test.
        TestEnvironment::useFreshSettings();
    }

    void previousStepAsksForANewCodeToken()
    {
        // The queue answers the first request with first-token and the second with second-token,
        // so the CodeToken in Signin tells which of the two the page kept.
        m_server.replyQueue(path("SigninSendCode"), {ScriptedReply::text("first-token"),
                                                     ScriptedReply::text("second-token")});
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        auto *page = open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(page->codeStep());
        input("codeInput")->setText(u"111"_qs);
        QTest::mouseClick(button("previousStepButton"), Qt::LeftButton);
        QVERIFY(!page->codeStep());
        // Going back loses neither input: the e-mail address is still there, and the code 111 is
        // there again once the second step returns.
        QCOMPARE(input("emailInput")->text(), u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(page->codeStep());
        QCOMPARE(input("codeInput")->text(), u"111"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        // The code token of the latest request replaces the earlier one; sending first-token here
        // would pair the code with a request that is out of date.
        QCOMPARE(m_server.requestsTo(path("Signin")).first().queryValue(u"CodeToken"_qs),
                 u"second-token"_qs);
    }

    // With no address stored, the page shows the default server. Cancelling must leave the field
    // locked and the unlock button in place, so the question can be asked again; confirming
    // enables the field and hides the button.
    void unlockingTheServerNeedsConfirmation()
    {
        auto *page = open();
        QCOMPARE(input("serverInput")->text(), ServerAddress::defaultApiServerText());
        auto *unlock = child<QToolButton>(page, "unlockServerButton");
        QTest::mouseClick(unlock, Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QDialog *dialog = openDialog(u"confirmDialog"_qs);
        QCOMPARE(dialog->windowTitle(), u"Do you want to use the self-hosted server?"_qs);
        QCOMPARE(child<QPushButton>(dialog, "cancelButton")->text(), u"Cancel"_qs);
        QCOMPARE(child<QPushButton>(dialog, "confirmButton")->text(), u"I know what I am doing"_qs);
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!openDialog(u"confirmDialog"_qs));
        QVERIFY(!input("serverInput")->isEnabled());
        QVERIFY(unlock->isVisible());

        QTest::mouseClick(unlock, Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        // The dialog is looked up again, because the pointer from the first round belongs to the
        // dialog that was cancelled.
        QTest::mouseClick(child<QPushButton>(openDialog(u"confirmDialog"_qs), "confirmButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(input("serverInput")->isEnabled());
        QVERIFY(!unlock->isVisible());
    }

    void unlockedServerIsUsedAndStored()
    {
        auto *page = open();
        QTest::mouseClick(child<QToolButton>(page, "unlockServerButton"), Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QTest::mouseClick(child<QPushButton>(openDialog(u"confirmDialog"_qs), "confirmButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(input("serverInput")->isEnabled());

        // Emptied: the address error, and nothing is sent.
        input("serverInput")->clear();
        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        // Only the presence of a message is checked here; the wording of address errors is covered
        // by aMalformedServerIsToldInTheScreensLanguage().
        QTRY_VERIFY(!errorMessage().isEmpty());
        closeErrorDialog();
        QVERIFY(m_server.requests().isEmpty());
        QVERIFY(!page->codeStep());

        // The typed server (not yet stored) receives both requests, and is stored trimmed.
        QTest::keyClicks(input("serverInput"), u" "_qs + m_server.address() + u' ');
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(page->codeStep());
        input("codeInput")->setText(u"1"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        // The Signin request arriving at this server shows that the second step used the typed
        // address too, and not the default one.
        QCOMPARE(m_server.requestsTo(path("Signin")).size(), 1);
        QCOMPARE(readSetting(SettingsStore::apiServerKey), m_server.address());
    }

    // The client's own address check speaks the screen's language, as the
    // server's replies and the other input errors do; nothing is sent.
    void aMalformedServerIsToldInTheScreensLanguage_data()
    {
        // "example.com" has no colon, so the message asks for host:port. "example.com:80x" does
        // have one, and the message quotes the part after it, "80x", as not being a port number.
        // The Chinese texts use their own quotation marks and colon.
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        QTest::newRow("no port en")
            << false << u"example.com"_qs
            << u"Invalid server address \"example.com\": expected host:port"_qs;
        QTest::newRow("no port zh")
            << true << u"example.com"_qs << u"服务器地址无效“example.com”：应为 主机:端口"_qs;
        QTest::newRow("bad port en")
            << false << u"example.com:80x"_qs
            << u"Invalid server address \"example.com:80x\": \"80x\" is not a port number"_qs;
        QTest::newRow("bad port zh") << true << u"example.com:80x"_qs
                                     << u"服务器地址无效“example.com:80x”：“80x”不是端口号"_qs;
    }

    void aMalformedServerIsToldInTheScreensLanguage()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, server);
        QFETCH(QString, message);
        useLanguage(chinese);
        // The malformed address is stored as it is, and the page shows it unchanged: it is checked
        // when the button is clicked, not when it is read.
        writeSetting(SettingsStore::apiServerKey, server);
        open();
        QTRY_COMPARE(input("serverInput")->text(), server);
        input("emailInput")->setText(u"ada@example.com"_qs);
        QTest::mouseClick(button("actionButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), message);
        QVERIFY(m_server.requests().isEmpty());
    }

    // Each row pairs one button with one language, so two rows cover both buttons and both
    // languages, though not every combination.
    void privacyAndTermsOpenOnlyForTheDefaultServer_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("button");
        QTest::newRow("privacy en") << false << u"privacyButton"_qs;
        QTest::newRow("terms zh") << true << u"termsButton"_qs;
    }

    void privacyAndTermsOpenOnlyForTheDefaultServer()
    {
        QFETCH(bool, chinese);
        // Hides the helper button() within this function, which is why the links are looked up
        // with findChild() below.
        QFETCH(QString, button);
        useLanguage(chinese);
        writeSetting(SettingsStore::apiServerKey,
                     QString()); // opens the store before the page reads it
        open();
        auto *link = m_window->top()->findChild<QPushButton *>(button);
        QTest::mouseClick(link, Qt::LeftButton);
        // No waiting is needed: the handler has been called by the time the click returns.
        QCOMPARE(m_urls.opened.size(), 1);

        // Closes the first page before the second opens. It leaves the recorded URLs alone, so the
        // first link still counts at the end.
        cleanup();
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        open();
        QTRY_COMPARE(input("serverInput")->text(), m_server.address());
        QTest::mouseClick(m_window->top()->findChild<QPushButton *>(button), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), chinese ? u"自定义 Server 无需再阅读此"_qs
                                             : u"No need to read this for custom Server"_qs);
        // Still one, the link from the default server: the click with a custom server brought up
        // the message and opened nothing.
        QCOMPARE(m_urls.opened.size(), 1);
    }
};

// The include below brings in the moc output for the class, which has Q_OBJECT and is defined in a
// .cpp file.
QTEST_MAIN(SignInPageTest)
#include "SignInPageTest.moc"

/*
 * Drives a real home page in a window against a scripted HTTPS server, a recording navigator and
 * freshly emptied settings. A test first stores settings and scripts replies, then starts the
 * page, acts through clicks and keys, and checks three things: what the widgets show, which
 * requests the server received and which screens the navigator was asked to open. Settings and
 * replies have to be in place before the page is started, because start-up already reads them. The
 * server lives for the whole run, while window, page and settings are renewed around each test.
 * Fixed waits are used to show that something does not happen, and retrying checks wait for what
 * should happen.
 */
#include "account/HomePage.h"

#include "AccountFixture.h"
#include "account/AboutPage.h"
#include "account/AccountTab.h"
#include "account/EditNamePage.h"
#include "account/InstantTab.h"
#include "account/JoinMeetingPage.h"
#include "account/ListEntry.h"
#include "account/MeetingListItem.h"
#include "account/MeetingsTab.h"
#include "account/SignInPage.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/Theme.h"
#include "testkit/AccessibilityAudit.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using namespace AccountFixture;

namespace {

// UUID of user 12, whose personal code is therefore "12-" followed by this text.
// ownPersonalMeetingOpensTheRoomOnce() spells the same code out in its expected JSON, so the two
// have to change together.
const QString uuid12 = u"0f8fad5b-d9cb-469f-a165-70867728950e"_qs;

} // namespace

// One object runs all the tests, so its members outlast a single test: init() and cleanup() have
// to bring back every state that a test leaves behind.
class HomePageTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    // Holds the page that start() hands over. It is rebuilt for each test, and m_home is only a
    // shortcut to the page in it, valid from start() until cleanup().
    std::unique_ptr<PageWindow> m_window;
    HomePage *m_home = nullptr;
    ScriptedNavigator m_navigator;
    // Declared after m_navigator because members are initialised in order of declaration and this
    // reference binds to a list inside it. It remains valid through m_navigator.reset(), which
    // works on the same object.
    QList<ScriptedNavigator::Opened> &m_opened = m_navigator.opened;

    // Puts the store in the state of a user who has signed in before, so that start-up goes
    // straight to GetUser. Call it before start(). A test that needs a different GetUser reply
    // either passes the user in or scripts the reply again afterwards.
    void signedIn(const QByteArray &user = userJson(12, u"Ada"_qs, uuid12))
    {
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        m_server.reply(path("GetUser"), ScriptedReply::json(user));
    }

    void start()
    {
        // Start-up begins with the page, and it may run into a sign-in page, a name page or an
        // error dialog. That is why this helper does not wait for loading to end; startLoaded()
        // does, for tests in which start-up succeeds.
        m_home = new HomePage(m_navigator);
        m_window = std::make_unique<PageWindow>(m_home);
        m_window->show();
    }

    void startLoaded()
    {
        // Usable only where start-up can finish without input, that is with stored credentials and
        // a user who has a name.
        start();
        QTRY_VERIFY(!m_home->loading());
    }

    // Clicks a list entry once the layout has given it its place.
    static void clickEntry(QWidget *entry)
    {
        // A click without a position goes to the centre of the widget, so the entry needs its
        // final size first; freshly built entries get it only when the event loop runs.
        QTRY_VERIFY(entry->isVisible() && entry->width() > 0 && entry->height() > 0);
        QTest::mouseClick(entry, Qt::LeftButton);
    }

    // Looked up by type on every call, so there is no cached pointer to go stale between tests.
    // Both need m_home, so they work only after start().
    MeetingsTab *meetings() const { return m_home->findChild<MeetingsTab *>(); }
    InstantTab *instant() const { return m_home->findChild<InstantTab *>(); }

    void scrollListToEnd()
    {
        // The maximum stays 0 until the layout is done and the content is taller than the
        // viewport, so the list needs more entries than fit in the window. Setting a scroll bar to
        // the value it already has emits no signal; to reach the end a second time, move it away
        // first.
        auto *bar = child<QScrollArea>(meetings(), "meetingList")->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
    }

    // Opens a date chip's picker and picks `date`, or cancels when it is null.
    void pickDate(const char *chip, QDate date)
    {
        // The date has to lie within the calendar's range, from 365 days ago to today, as
        // datePickerOffersTheLastYearOnly() checks.
        QTest::mouseClick(child<QPushButton>(meetings(), chip), Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"datePickerDialog"_qs));
        QDialog *dialog = openDialog(u"datePickerDialog"_qs);
        if (date.isNull()) {
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        } else {
            child<QCalendarWidget>(dialog, "calendar")->setSelectedDate(date);
            QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        }
        // Waiting for the dialog to go matters when two dates are picked in a row: the next call
        // looks for a dialog of the same name and could otherwise find this one.
        QTRY_VERIFY(!openDialog(u"datePickerDialog"_qs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs this once, before the first test. The process has to accept the test
        // certificates before any page connects, and the server listens only once, so its address
        // is the same for all tests.
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
    }

    void init()
    {
        // Qt Test runs this before every test and again before every data row. Clearing the
        // requests lets tests count from zero, and English is the language the expected texts
        // assume unless a test switches it. The empty meeting list is the default for tests that
        // don't script one, and it replaces what the previous test set up.
        TestEnvironment::useFreshSettings();
        useLanguage(false);
        m_server.clearRequests();
        m_navigator.reset();
        m_server.reply(path("GetMeetingList"), ScriptedReply::json("[]"));
    }

    void cleanup()
    {
        // Runs after a failed test too. Dialogs are closed while the window still exists, then the
        // window goes, and m_home is cleared last because it would otherwise point to a page of
        // the window just destroyed.
        closeAllDialogs();
        m_window.reset();
        m_home = nullptr;
    }

    void emptyStoreAsksForSignInUntilSignedIn()
    {
        // signedIn() is left out on purpose: with fresh settings there is neither a server address
        // nor a token, so the page has to ask for both. The address reaches the page only when it
        // is typed into the sign-in form below.
        m_server.reply(path("SigninSendCode"), ScriptedReply::text("ct"));
        m_server.reply(path("Signin"), ScriptedReply::text("feed01"));
        m_server.reply(path("GetUser"), ScriptedReply::json(userJson(12, u"Ada"_qs, uuid12)));
        serveOnePageOfMeetings(m_server, meetingPage(40, 2));
        start();
        QTRY_VERIFY(m_window->topAs<SignInPage>());
        // Leaving the sign-in page brings it back at once.
        QPointer<Page> left = m_window->top();
        // The replacement page has the same type as the one being left, so the type alone would
        // prove nothing. The QPointer becomes null when the old page is deleted, and only then is
        // the page on top known to be a new one.
        QTest::keyClick(left, Qt::Key_Escape);
        QTRY_VERIFY(!left);
        QTRY_VERIFY(m_window->topAs<SignInPage>());
        // Home is still loading and has not asked for the user, since without a token there is
        // nothing to ask with.
        QVERIFY(m_home->loading());
        QVERIFY(m_server.requestsTo(path("GetUser")).isEmpty());

        auto *page = m_window->topAs<SignInPage>();
        child<QLineEdit>(page, "serverInput")->setText(m_server.address());
        child<QLineEdit>(page, "emailInput")->setText(u"ada@example.com"_qs);
        QTest::keyClick(child<QLineEdit>(page, "emailInput"), Qt::Key_Return);
        // The code field is used only after the page has moved on to its second step, which
        // follows the server's answer to SigninSendCode.
        QTRY_VERIFY(page->codeStep());
        QTest::keyClicks(child<QLineEdit>(page, "codeInput"), u"42"_qs);
        QTest::keyClick(child<QLineEdit>(page, "codeInput"), Qt::Key_Return);

        QTRY_VERIFY(!m_home->loading());
        QCOMPARE(m_window->top(), m_home);
        // "feed01" is the text that Signin replied, so this shows that the token just received is
        // the one used for the next request.
        QCOMPARE(m_server.requestsTo(path("GetUser")).first().queryValue(u"Token"_qs),
                 u"feed01"_qs);
        const RecordedRequest first = m_server.requestsTo(path("GetMeetingList")).first();
        // A first page is asked for with LastMeetingID present but empty, and without the two date
        // bounds. Requests for further pages carry all four keys.
        QCOMPARE(first.queryKeys(), (QStringList{u"Token"_qs, u"LastMeetingID"_qs}));
        QCOMPARE(first.queryValue(u"LastMeetingID"_qs), QString());
        QCOMPARE(meetings()->meetingCount(), 2);
        QCOMPARE(meetings()->entryAt(0)->title(), u"Meeting 40"_qs);
        QCOMPARE(m_home->currentTab(), int(HomePage::MeetingsTabIndex));
    }

    void namelessAccountIsNamedAndLandsOnInstant()
    {
        // The stored credentials are good but the user has an empty name, which holds start-up at
        // the name page. GetUser keeps giving this reply, so leaving the page leads back to it.
        signedIn(userJson(12, QString(), uuid12));
        m_server.reply(path("UpdateUser"),
                       ScriptedReply::json(userJson(12, u"Ada Lovelace"_qs, uuid12)));
        start();
        QTRY_VERIFY(m_window->topAs<EditNamePage>());
        // Leaving without a name asks GetUser again and shows the page again.
        QPointer<Page> left = m_window->top();
        QTest::keyClick(left, Qt::Key_Escape);
        QTRY_VERIFY(!left);
        // One request from start-up and one from leaving the page. Waiting for the second before
        // looking for the page makes sure the page found belongs to the new round.
        QTRY_COMPARE(m_server.requestsTo(path("GetUser")).size(), 2);
        QTRY_VERIFY(m_window->topAs<EditNamePage>());

        auto *name = child<QLineEdit>(m_window->top(), "nameInput");
        QTest::keyClicks(name, u"  Ada Lovelace "_qs);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(!m_home->loading());
        // Typed with two spaces in front and one behind, sent without them: the page trims the
        // name before the request.
        QCOMPARE(m_server.requestsTo(path("UpdateUser")).first().queryValue(u"Name"_qs),
                 u"Ada Lovelace"_qs);
        // An account that has just been named lands on the instant tab, whereas an ordinary start
        // ends on the meetings tab.
        QCOMPARE(m_home->currentTab(), int(HomePage::InstantTabIndex));
        QCOMPARE(instant()->ownEntry()->title(), u"Ada Lovelace"_qs);
        QCOMPARE(instant()->ownEntry()->subtitle(), u"12-"_qs + uuid12);
    }

    void emptyNameIsRejected_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << false << u"You forgot name"_qs;
        QTest::newRow("zh") << true << u"你忘记输入姓名了"_qs;
    }

    void emptyNameIsRejected()
    {
        // Three spaces count as no name, because the text is trimmed before it is checked. The
        // message appears without any UpdateUser request, and the page stays open so that the user
        // can correct the entry.
        QFETCH(bool, chinese);
        QFETCH(QString, message);
        useLanguage(chinese);
        signedIn(userJson(12, QString(), uuid12));
        start();
        QTRY_VERIFY(m_window->topAs<EditNamePage>());
        QTest::keyClicks(child<QLineEdit>(m_window->top(), "nameInput"), u"   "_qs);
        QTest::mouseClick(child<QPushButton>(m_window->top(), "updateButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), message);
        QVERIFY(m_server.requestsTo(path("UpdateUser")).isEmpty());
        QVERIFY(m_window->topAs<EditNamePage>());
    }

    void startupRetryDelayIsFiveSeconds()
    {
        // The delay is a static value shared by the whole process, so it is reset first; the
        // result then doesn't depend on which tests ran before.
        HomePage::resetRetryDelayForTesting();
        QCOMPARE(HomePage::retryDelay(), std::chrono::milliseconds(5000));
    }

    // On a retry delay of 1 s in place of the product's 5 s.
    void failedStartupIsRetriedAfterTheDialogCloses()
    {
        HomePage::setRetryDelayForTesting(std::chrono::milliseconds(1000));
        // A failing check returns from the test at once. The guard runs on that path too, so the
        // short delay can't leak into later tests.
        const auto restore = qScopeGuard([] { HomePage::resetRetryDelayForTesting(); });
        signedIn();
        // The queue is used up in order: the first 401 opens the dialog, the second is the
        // repeated failure, and the third reply lets start-up finish.
        const ScriptedReply expired = ScriptedReply::text("token expired", 401);
        m_server.replyQueue(
            path("GetUser"),
            {expired, expired, ScriptedReply::json(userJson(12, u"Ada"_qs, uuid12))});
        start();
        QTRY_COMPARE(errorMessage(), u"token expired"_qs);
        // Nothing is retried while the dialog is open.
        QTest::qWait(1500);
        QCOMPARE(m_server.requestsTo(path("GetUser")).size(), 1);
        QVERIFY(m_home->loading());
        closeErrorDialog();
        // Shorter than the delay of 1000 ms. Still one request here shows that the delay counts
        // from the closing of the dialog and not from the failure, which is more than 1500 ms
        // past.
        QTest::qWait(700);
        QCOMPARE(m_server.requestsTo(path("GetUser")).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsTo(path("GetUser")).size(), 2, 3000);
        // The same failure again is retried without a second dialog.
        QTest::qWait(200);
        QVERIFY(!openDialog(u"errorDialog"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->loading(), 4000);
        QCOMPARE(m_server.requestsTo(path("GetUser")).size(), 3);
    }

    // A full page (or more than a page: the rest is dropped with a warning
    // and comes again after the last entry kept) is followed by a further
    // page once the list is scrolled to its end; a shorter page is the last.
    void aFurtherPageIsAskedForOnlyWhileTheLastPageWasFull_data()
    {
        QTest::addColumn<int>("firstPage");
        QTest::newRow("a full page") << 30;
        QTest::newRow("5,000 entries") << 5000;
    }

    void aFurtherPageIsAskedForOnlyWhileTheLastPageWasFull()
    {
        QFETCH(int, firstPage);
        signedIn();
        // With 30 entries the first reply holds IDs 10000 down to 9971; with 5000 it goes down to
        // 5001, of which the page keeps the first 30 and drops 4970. Either way the last entry
        // kept is 9971, so the same second reply, 9970 to 9968, fits both rows.
        m_server.replyQueue(path("GetMeetingList"),
                            {ScriptedReply::json(meetingPage(10000, firstPage)),
                             ScriptedReply::json(meetingPage(9970, 3))});
        // Besides keeping the warning out of the log, ignoreMessage() makes the test fail if the
        // warning never comes, so the number of dropped meetings is checked as well.
        if (firstPage > 30)
            QTest::ignoreMessage(QtWarningMsg,
                                 "GetMeetingList: 4970 meetings beyond a page of 30 dropped");
        startLoaded();
        QCOMPARE(meetings()->meetingCount(), 30);
        // Gives an unwanted request time to arrive: a full page alone must not fetch the next one
        // before the list is scrolled.
        QTest::qWait(300);
        QCOMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 1);
        scrollListToEnd();
        QTRY_COMPARE(meetings()->meetingCount(), 33);
        const auto pages = m_server.requestsTo(path("GetMeetingList"));
        QCOMPARE(pages[1].queryKeys(),
                 (QStringList{u"Token"_qs, u"LastMeetingID"_qs, u"BeginAtGreaterThan"_qs,
                              u"BeginAtLessThan"_qs}));
        // The ID of the last entry kept, not of the last one received. For the row of 5000 that is
        // the difference between 9971 and 5001, and with 5001 the dropped meetings would never be
        // shown.
        QCOMPARE(pages[1].queryValue(u"LastMeetingID"_qs), u"9971"_qs);
        QCOMPARE(meetings()->entryAt(30)->title(), u"Meeting 9970"_qs);
        // The short page ends paging: the end reached again asks nothing.
        auto *bar = child<QScrollArea>(meetings(), "meetingList")->verticalScrollBar();
        // Moving to the top first makes the following jump to the end a real change of value, so
        // the list is told about reaching its end again.
        bar->setValue(0);
        scrollListToEnd();
        QTest::qWait(300);
        QCOMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 2);
        QCOMPARE(meetings()->meetingCount(), 33);
    }

    // Seven meetings are the whole list: neither start-up nor Refresh asks
    // for a page after them.
    void aShortListIsOneRequest()
    {
        signedIn();
        // This handler gives the same seven meetings to every request without a LastMeetingID and
        // an empty list to the others. A superfluous further request would thus leave the count at
        // 7, which is why the requests are counted too: one for start-up, one for Refresh.
        serveOnePageOfMeetings(m_server, meetingPage(10, 7));
        startLoaded();
        QCOMPARE(meetings()->meetingCount(), 7);
        QTest::mouseClick(child<QPushButton>(meetings(), "refreshChip"), Qt::LeftButton);
        QTRY_COMPARE(meetings()->meetingCount(), 7);
        QTest::qWait(300);
        QCOMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 2);
        QCOMPARE(m_server.lastRequest().queryValue(u"LastMeetingID"_qs), QString());
    }

    // Refresh while a further page is on its way: that page belongs to the
    // list that was emptied and must not be appended to the new one.
    void refreshDuringAPageLoadDropsTheStalePage()
    {
        signedIn();
        // Holds meetings 70 and 69, which would follow 71, the last of the first page. The delay
        // of 800 ms leaves room to press Refresh while this reply is still outstanding.
        ScriptedReply stale = ScriptedReply::json(meetingPage(70, 2));
        stale.delay = std::chrono::milliseconds(800);
        // Replies go out in the order in which requests arrive: start-up, the further page, then
        // the refreshed list. The first one has to be a full 30 entries, or scrolling to the end
        // would ask for nothing.
        m_server.replyQueue(path("GetMeetingList"),
                            {ScriptedReply::json(meetingPage(100, 30)), stale,
                             ScriptedReply::json(meetingPage(200, 2))});
        startLoaded();
        scrollListToEnd();
        QTRY_COMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 2); // the further page
        QTest::mouseClick(child<QPushButton>(meetings(), "refreshChip"), Qt::LeftButton);
        // Checked without waiting: Refresh empties the list at once, before the new reply is
        // there.
        QCOMPARE(meetings()->meetingCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestsTo(path("GetMeetingList")).size(), 3, 4000);
        QTRY_COMPARE(meetings()->meetingCount(), 2);
        QTest::qWait(200);
        const auto pages = m_server.requestsTo(path("GetMeetingList"));
        QCOMPARE(pages.size(), 3); // the new list's page is short: the last
        QCOMPARE(pages[2].queryValue(u"LastMeetingID"_qs), QString()); // the new list's first page
        QCOMPARE(meetings()->meetingCount(), 2);
        // With only 200 and 199 in the list, neither the old list nor the late page with 70 and 69
        // has found its way in.
        QCOMPARE(meetings()->entryAt(0)->title(), u"Meeting 200"_qs);
        QCOMPARE(meetings()->entryAt(1)->title(), u"Meeting 199"_qs);
    }

    // A topic far wider than the window: the row keeps the window's width,
    // the topic ends in an ellipsis, the recurring icon stays in sight, and
    // the whole topic is in the tooltip and the accessible name. Scrolled to
    // its end, the list's last entry is clear of the floating join button.
    void longTopicsElideAndTheLastEntryIsClearOfTheJoinButton_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << false;
        QTest::newRow("zh") << true;
    }

    void longTopicsElideAndTheLastEntryIsClearOfTheJoinButton()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        signedIn();
        const QString topic =
            chinese ? u"季度规划与预算评审会议，"_qs.repeated(12) + u"结束"_qs
                    : u"Quarterly planning and budget review with every team, "_qs.repeated(8) +
                          u"end"_qs;
        // The meeting begins an hour from now, so it is an upcoming one, and its last argument
        // makes it recurring, which gives the row the icon that a long topic could push out of
        // sight.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        Json list = Json::array({meeting(50, topic, now + 3600, now + 7200, 1)});
        // Adds IDs 49 to 36, which makes 15 entries: enough to scroll, yet below the 30 of a full
        // page, so reaching the end fetches nothing and entry 14 stays the last one.
        for (const Json &other : Json::parse(meetingPage(49, 14).toStdString()))
            list.push_back(other);
        serveOnePageOfMeetings(m_server, QByteArray::fromStdString(list.dump()));
        startLoaded();
        QTRY_COMPARE(meetings()->meetingCount(), 15);
        MeetingListItem *entry = meetings()->entryAt(0);
        auto *scroll = child<QScrollArea>(meetings(), "meetingList");
        QTRY_VERIFY(entry->width() > 0);
        QTest::qWait(50);
        QVERIFY2(entry->width() <= scroll->viewport()->width(),
                 qPrintable(u"%1 > %2"_qs.arg(entry->width()).arg(scroll->viewport()->width())));
        auto *title = child<QLabel>(entry, "entryTitle");
        QVERIFY(title->text().endsWith(u'…'));
        // title() gives the whole topic while the label shows a shortened one, so code that needs
        // the topic has to ask the entry and not its label.
        QCOMPARE(entry->title(), topic);
        QVERIFY(entry->toolTip().startsWith(topic));
        QVERIFY(entry->accessibleName().startsWith(topic));
        auto *info = child<QLabel>(entry, "recurringInfo");
        // Mapped into the viewport's coordinates, because the icon's own position is relative to
        // its parent and says nothing about what is visible.
        const QRect infoInView(info->mapTo(scroll->viewport(), QPoint(0, 0)), info->size());
        QVERIFY(scroll->viewport()->rect().contains(infoInView));

        QVERIFY(QDir().mkpath(TestEnvironment::screenshotDirectory()));
        // The pictures are for people to look at; the test itself checks only that they could be
        // saved. The wait lets the window repaint in the new scheme before it is grabbed.
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            Theme::apply(scheme);
            QTest::qWait(80);
            QVERIFY(m_window->grab().save(
                QDir(TestEnvironment::screenshotDirectory())
                    .filePath(u"home-long-topic-%1-%2.png"_qs.arg(
                        chinese ? u"zh"_qs : u"en"_qs,
                        scheme == Theme::Scheme::Dark ? u"dark"_qs : u"light"_qs))));
        }
        // The scheme applies beyond this window and init() doesn't set one, so it is put back here
        // for the tests that follow.
        Theme::apply(Theme::Scheme::Light);

        scrollListToEnd();
        QTest::qWait(50);
        MeetingListItem *last = meetings()->entryAt(14);
        auto *join = child<QToolButton>(m_home, "joinMeetingButton");
        // Both rectangles have to be in the same coordinates. The entry is mapped to the home
        // page, while geometry() is relative to the button's parent, so the comparison relies on
        // the button being placed directly on the home page.
        const QRect lastOnHome(last->mapTo(m_home, QPoint(0, 0)), last->size());
        QVERIFY2(!lastOnHome.intersects(join->geometry()), "the join button covers the last entry");
    }

    // Every control of the three tabs is announced by name, in the screen's
    // language, and Tab walks them in reading order.
    void everyControlOfTheHomeTabsIsNamed_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << false;
        QTest::newRow("zh") << true;
    }

    void everyControlOfTheHomeTabsIsNamed()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        signedIn();
        // A saved code gives the instant tab a further entry with its own buttons, and these are
        // then part of the audit too.
        writeSetting(SettingsStore::personalCodesKey, u"[{\"Name\":\"Bob\",\"Code\":\"5-x\"}]"_qs);
        serveOnePageOfMeetings(m_server, meetingPage(10, 3));
        startLoaded();
        for (int tab :
             {HomePage::MeetingsTabIndex, HomePage::InstantTabIndex, HomePage::AccountTabIndex}) {
            m_home->selectTab(tab);
            QTest::qWait(50);
            // Repeated for each tab after it is selected and given time to settle. The tab number
            // goes into the failure text, since all three share these checks.
            const QStringList unnamed = AccessibilityAudit::unnamedControls(m_window.get());
            QVERIFY2(unnamed.isEmpty(),
                     qPrintable(u"tab %1: "_qs.arg(tab) + unnamed.join(u"; "_qs)));
            const QStringList breaks = AccessibilityAudit::tabOrderBreaks(m_home);
            QVERIFY2(breaks.isEmpty(), qPrintable(u"tab %1: "_qs.arg(tab) + breaks.join(u"; "_qs)));
        }
        auto *join = child<QToolButton>(m_home, "joinMeetingButton");
        m_home->selectTab(HomePage::MeetingsTabIndex);
        QCOMPARE(join->accessibleName(), chinese ? u"加入会议"_qs : u"Join Meeting"_qs);
        QCOMPARE(child<QToolButton>(m_home, "copyButton")->accessibleName(),
                 chinese ? u"复制"_qs : u"Copy"_qs);
    }

    // After a further page, with the list scrolled down, Tab goes from the
    // create button to the date chips and Refresh, then through the meetings
    // top to bottom; the first meeting, reached by Tab wrapping round from
    // the tab bar, is scrolled into view. A meeting put at the top is the
    // list's first entry on the accessibility bus and in the Tab order.
    void tabFollowsReadingOrderAfterPaging()
    {
        signedIn();
        // The record the scripted navigator hands back when the create screen is opened later in
        // this test, standing for a meeting the user has just made.
        m_navigator.createResult = meeting(500, u"Planned"_qs, 1, 2);
        m_server.replyQueue(path("GetMeetingList"), {ScriptedReply::json(meetingPage(100, 30)),
                                                     ScriptedReply::json(meetingPage(70, 5))});
        startLoaded();
        // Keyboard focus exists only in an active window. Without it focusWidget() would be null,
        // and the walk below sends its keys to that widget.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        scrollListToEnd();
        QTRY_COMPARE(meetings()->meetingCount(), 35);
        // The further page made the list longer, so the former end is no longer the end. Scrolling
        // again takes the first meeting well out of view, which the later check needs.
        scrollListToEnd();
        QTest::qWait(50);

        QStringList expected{u"fromDateChip"_qs, u"toDateChip"_qs, u"refreshChip"_qs};
        // IDs 100 down to 66 are the 35 meetings of both pages. With three chips before them and
        // two controls after them, the walk has 40 steps.
        for (int id = 100; id > 65; --id)
            expected << u"Meeting %1"_qs.arg(id);
        expected << u"joinMeetingButton"_qs << u"homeTabs"_qs;
        // Presses Tab the given number of times and notes where the focus lands after each press:
        // list entries by title, other widgets by object name. The starting widget itself is not
        // part of the result.
        const auto walk = [&](int steps) {
            QStringList walked;
            for (int i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget *now = QApplication::focusWidget();
                auto *entry = qobject_cast<ListEntry *>(now);
                walked << (entry ? entry->title() : now->objectName());
            }
            return walked;
        };
        child<QToolButton>(m_home, "createMeetingButton")->setFocus(Qt::TabFocusReason);
        QCOMPARE(walk(int(expected.size())), expected);

        // Round from the tab bar to the first meeting, which comes into view.
        auto *scroll = child<QScrollArea>(meetings(), "meetingList");
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        child<QToolButton>(m_home, "createMeetingButton")->setFocus(Qt::TabFocusReason);
        // Four steps from the create button pass the three chips and end on the first meeting. The
        // list was scrolled down before, so the entry can be in view only if taking the focus
        // scrolled it there.
        walk(4);
        MeetingListItem *first = meetings()->entryAt(0);
        QCOMPARE(QApplication::focusWidget(), first);
        QTRY_VERIFY(scroll->viewport()->rect().contains(
            QRect(first->mapTo(scroll->viewport(), QPoint(0, 0)), first->size())));

        QTest::mouseClick(child<QToolButton>(m_home, "createMeetingButton"), Qt::LeftButton);
        QTRY_COMPARE(meetings()->entryAt(0)->title(), u"Planned"_qs);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(
            meetings()->findChild<QWidget *>(u"meetingListContent"_qs));
        // The 35 loaded meetings and the new one. Since the accessibility tree could keep the
        // order of creation, the first two children are compared with the entries as shown.
        QVERIFY(list && list->childCount() == 36);
        QCOMPARE(list->child(0)->text(QAccessible::Name), meetings()->entryAt(0)->accessibleName());
        QCOMPARE(list->child(1)->text(QAccessible::Name), meetings()->entryAt(1)->accessibleName());
        QTRY_COMPARE(m_opened.size(), 2); // the new meeting's detail opened and closed
        QTest::qWait(50);
        // Wait until the screens that opened are gone before setting the focus, as they would
        // otherwise take it away again.
        child<QToolButton>(m_home, "createMeetingButton")->setFocus(Qt::TabFocusReason);
        QCOMPARE(walk(4).last(), u"Planned"_qs);
    }

    void refreshSendsTheChosenDatesAsLocalMidnight()
    {
        signedIn();
        m_server.replyQueue(path("GetMeetingList"),
                            {ScriptedReply::json(meetingPage(10, 3)), ScriptedReply::json("[]")});
        startLoaded();
        // The short first page is the whole list.
        QTRY_COMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 1);
        // Both days lie within the year the picker offers, and they differ, so mixing up the two
        // bounds would show.
        const QDate from = QDate::currentDate().addDays(-30);
        const QDate to = QDate::currentDate().addDays(-1);
        pickDate("fromDateChip", from);
        pickDate("toDateChip", to);
        QTRY_COMPARE(child<QPushButton>(meetings(), "toDateChip")->text(),
                     to.toString(Qt::ISODate));
        auto *fromChip = child<QPushButton>(meetings(), "fromDateChip");
        QTRY_COMPARE(fromChip->text(), from.toString(Qt::ISODate));
        // A chip with a chosen date is bold; without one it goes back to its plain caption, as
        // checked further down.
        QCOMPARE(fromChip->property("bold").toBool(), true);
        // The list changes only on Refresh.
        QCOMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 1);

        // Takes over from the first queue, whose second reply was never asked for: the next
        // Refresh gets meetings 5 and 4, and the one after that gets the empty list.
        m_server.replyQueue(path("GetMeetingList"),
                            {ScriptedReply::json(meetingPage(5, 2)), ScriptedReply::json("[]")});
        QTest::mouseClick(child<QPushButton>(meetings(), "refreshChip"), Qt::LeftButton);
        QTRY_COMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 2);
        RecordedRequest refresh = m_server.requestsTo(path("GetMeetingList"))[1];
        QCOMPARE(refresh.queryValue(u"LastMeetingID"_qs), QString());
        // The bounds are seconds since the epoch at local midnight. In a zone eight hours ahead of
        // UTC, for example, 10 June becomes 9 June 16:00 UTC. The expected value is built in local
        // time as well, so the test holds in any zone.
        QCOMPARE(refresh.queryValue(u"BeginAtGreaterThan"_qs),
                 QString::number(QDateTime(from, QTime(0, 0)).toSecsSinceEpoch()));
        QCOMPARE(refresh.queryValue(u"BeginAtLessThan"_qs),
                 QString::number(QDateTime(to, QTime(0, 0)).toSecsSinceEpoch()));
        QTRY_COMPARE(meetings()->meetingCount(), 2);
        QCOMPARE(meetings()->entryAt(0)->title(), u"Meeting 5"_qs);

        // Cancelling the picker clears the bound.
        pickDate("fromDateChip", QDate());
        QTRY_COMPARE(fromChip->text(), u"Start date"_qs);
        QCOMPARE(fromChip->property("bold").toBool(), false);
        QTest::mouseClick(child<QPushButton>(meetings(), "refreshChip"), Qt::LeftButton);
        QTRY_COMPARE(m_server.requestsTo(path("GetMeetingList")).size(), 3);
        QCOMPARE(m_server.lastRequest().queryValue(u"BeginAtGreaterThan"_qs), QString());
        QVERIFY(!m_server.lastRequest().queryValue(u"BeginAtLessThan"_qs).isEmpty());
    }

    void datePickerOffersTheLastYearOnly()
    {
        signedIn();
        startLoaded();
        QTest::mouseClick(child<QPushButton>(meetings(), "toDateChip"), Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"datePickerDialog"_qs));
        auto *calendar = child<QCalendarWidget>(openDialog(u"datePickerDialog"_qs), "calendar");
        // The limits are counted in days, so the earliest date is 365 days back even across a leap
        // year.
        QCOMPARE(calendar->minimumDate(), QDate::currentDate().addDays(-365));
        QCOMPARE(calendar->maximumDate(), QDate::currentDate());
        const QStringList unnamed =
            AccessibilityAudit::unnamedControls(openDialog(u"datePickerDialog"_qs));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; "_qs)));
    }

    void entriesShowPastUpcomingAndRecurring()
    {
        // A fixed time passed to the items keeps the result independent of the clock. No home page
        // is needed, as the entries can be built on their own.
        const qint64 now = 1750000000;
        MeetingListItem ended(meeting(1, u"a"_qs, now - 3600, now - 1), false, now);
        MeetingListItem endingNow(meeting(2, u"b"_qs, now - 3600, now, 2), true, now);
        QVERIFY(ended.isPast());
        // A meeting that ends exactly now is not past yet, while one that ended a second ago is.
        // The comparison is strict, and these two items stand on either side of it.
        QVERIFY(!endingNow.isPast());
        QVERIFY(!ended.findChild<QLabel *>(u"recurringInfo"_qs));
        auto *info = endingNow.findChild<QLabel *>(u"recurringInfo"_qs);
        QVERIFY(info);
        // The text is Chinese although init() chose English: the item goes by the flag given to
        // its constructor.
        QVERIFY(
            info->toolTip().startsWith(u"周期性会议会在主持人进入会议后自动创建下一期会议。"_qs));
        QCOMPARE(ended.subtitle(), TimeDisplay::meetingTimeText(now - 3600) + u" - "_qs +
                                       TimeDisplay::meetingTimeText(now - 1));
    }

    void joinedMeetingGoesOnTopAndOpensItsDetail()
    {
        signedIn();
        m_server.replyQueue(path("GetMeetingList"),
                            {ScriptedReply::json(meetingPage(10, 2)), ScriptedReply::json("[]")});
        // The joined meeting begins at second 1, long before the two in the list, so its place at
        // the top doesn't come from a sort that puts late meetings first.
        m_server.reply(path("JoinMeeting"), ScriptedReply::json(QByteArray::fromStdString(
                                                meeting(77, u"Joined"_qs, 1, 2).dump())));
        startLoaded();
        QTest::mouseClick(child<QToolButton>(m_home, "joinMeetingButton"), Qt::LeftButton);
        QTRY_VERIFY(m_window->topAs<JoinMeetingPage>());
        QTest::keyClicks(child<QLineEdit>(m_window->top(), "codeInput"), u" 77-abc "_qs);
        QTest::keyClick(child<QLineEdit>(m_window->top(), "codeInput"), Qt::Key_Return);
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened[0].screen, u"detail"_qs);
        QCOMPARE(m_opened[0].meetingId, 77);
        // Details opened right after joining or creating don't offer duplication, whereas those
        // opened by clicking a list entry do.
        QCOMPARE(m_opened[0].allowDuplicate, false);
        QCOMPARE(meetings()->entryAt(0)->title(), u"Joined"_qs);
        // The two loaded meetings and the joined one, which is inserted without fetching the list
        // again.
        QCOMPARE(meetings()->meetingCount(), 3);
        QCOMPARE(m_home->currentTab(), int(HomePage::MeetingsTabIndex));
        QTRY_COMPARE(m_server.requestsTo(path("GetUser")).size(), 2); // reloaded after the join
    }

    void joinedPersonalCodeIsSavedOnTopEvenTwice()
    {
        signedIn();
        const QString theirUuid = u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"_qs;
        m_server.reply(path("GetUserMeeting"),
                       ScriptedReply::json(userJson(5, u"Bob"_qs, theirUuid)));
        startLoaded();
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(child<QToolButton>(m_home, "joinMeetingButton"), Qt::LeftButton);
            QTRY_VERIFY(m_window->topAs<JoinMeetingPage>());
            // A user ID, a dash and a UUID make a personal code. It is looked up with
            // GetUserMeeting and saved on the instant tab, and no meeting is added to the list.
            QTest::keyClicks(child<QLineEdit>(m_window->top(), "codeInput"), u"5-"_qs + theirUuid);
            QTest::mouseClick(child<QPushButton>(m_window->top(), "actionButton"), Qt::LeftButton);
            QTRY_COMPARE(m_window->top(), m_home);
        }
        QCOMPARE(m_home->currentTab(), int(HomePage::InstantTabIndex));
        // The second round adds the same code again, so duplicates are kept when saving.
        QCOMPARE(instant()->savedEntries().size(), 2);
        QCOMPARE(instant()->savedEntries()[0]->subtitle(), u"5-"_qs + theirUuid);
        // Compared as text, so the order of the keys, Name before Code, is part of what is
        // checked.
        const QString stored = u"[{\"Name\":\"Bob\",\"Code\":\"5-"_qs + theirUuid +
                               u"\"},{\"Name\":\"Bob\",\"Code\":\"5-"_qs + theirUuid + u"\"}]"_qs;
        QTRY_COMPARE(readSetting(SettingsStore::personalCodesKey), stored);

        // Deleting one of the two identical entries removes both.
        writeSetting(SettingsStore::personalCodesKey, stored); // settled before the delete
        auto *remove = instant()->savedEntries()[1]->findChild<QToolButton *>(u"deleteButton"_qs);
        QCOMPARE(remove->toolTip(), u"Delete"_qs);
        QTest::mouseClick(remove, Qt::LeftButton);
        // Deletion goes by the content of an entry and not by its position, so its twin goes with
        // it.
        QTRY_COMPARE(instant()->savedEntries().size(), 0);
        QTRY_COMPARE(readSetting(SettingsStore::personalCodesKey), u"[]"_qs);
    }

    void deletingOneCodeKeepsTheOthersInOrder()
    {
        signedIn();
        writeSetting(SettingsStore::personalCodesKey,
                     u"[{\"Name\":\"A\",\"Code\":\"1-x\"},{\"Name\":\"B\",\"Code\":\"2-y\"},"
                     "{\"Name\":\"A\",\"Code\":\"1-x\"},{\"Name\":\"C\",\"Code\":\"3-z\"}]"_qs);
        startLoaded();
        QCOMPARE(instant()->savedEntries().size(), 4);
        // The third entry equals the first, so both disappear, and B and C keep their order both
        // in the store and on screen.
        QTest::mouseClick(
            instant()->savedEntries()[2]->findChild<QToolButton *>(u"deleteButton"_qs),
            Qt::LeftButton);
        QTRY_COMPARE(readSetting(SettingsStore::personalCodesKey),
                     u"[{\"Name\":\"B\",\"Code\":\"2-y\"},{\"Name\":\"C\",\"Code\":\"3-z\"}]"_qs);
        QCOMPARE(instant()->savedEntries().size(), 2);
    }

    void createdMeetingGoesOnTopAndOpensItsDetail()
    {
        signedIn();
        m_navigator.createResult = meeting(90, u"Planned"_qs, 1, 2);
        startLoaded();
        // Going to another tab and back first shows that creating works after a change of tabs
        // too.
        m_home->selectTab(HomePage::InstantTabIndex);
        m_home->selectTab(HomePage::MeetingsTabIndex);
        QTest::mouseClick(child<QToolButton>(m_home, "createMeetingButton"), Qt::LeftButton);
        // The create screen returns the scripted record, and the home page then opens that
        // meeting's detail by itself.
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(m_opened[0].screen, u"create"_qs);
        QCOMPARE(m_opened[1].screen, u"detail"_qs);
        QCOMPARE(m_opened[1].meetingId, 90);
        QCOMPARE(m_opened[1].allowDuplicate, false);
        QCOMPARE(meetings()->entryAt(0)->title(), u"Planned"_qs);
        QTRY_COMPARE(m_server.requestsTo(path("GetUser")).size(), 2);
    }

    void duplicateFromTheDetailPageOpensItsOwnDetail()
    {
        signedIn();
        serveOnePageOfMeetings(m_server, meetingPage(10, 2));
        // Only one result is scripted: the first detail page returns the copy, the copy's own
        // detail returns nothing, and the chain ends after two screens.
        m_navigator.detailResults = {meeting(11, u"Copy"_qs, 1, 2)};
        startLoaded();
        clickEntry(meetings()->entryAt(1));
        QTRY_COMPARE(m_opened.size(), 2);
        // The page holds meetings 10 and 9, so the second entry is 9.
        QCOMPARE(m_opened[0].meetingId, 9);
        QCOMPARE(m_opened[0].allowDuplicate, true);
        QCOMPARE(jsonInt(m_opened[0].record, "ID"), 12); // the signed-in user
        QCOMPARE(m_opened[1].meetingId, 11);
        QCOMPARE(m_opened[1].allowDuplicate, false);
        QCOMPARE(meetings()->entryAt(0)->title(), u"Copy"_qs);
    }

    void ownPersonalMeetingOpensTheRoomOnce()
    {
        signedIn();
        m_server.reply(
            path("GetUserMeeting"),
            ScriptedReply::json(R"({"ID":12,"Name":"Ada","UUID":")" + uuid12.toUtf8() +
                                R"(","SFU":"sfu.example:8443","TURN":"turn.example:3478"})"));
        startLoaded();
        m_home->selectTab(HomePage::InstantTabIndex);
        clickEntry(instant()->ownEntry());
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_server.lastRequest().queryKeys(),
                 (QStringList{u"Token"_qs, u"UserMeetingCode"_qs}));
        QCOMPARE(m_server.lastRequest().queryValue(u"UserMeetingCode"_qs), u"12-"_qs + uuid12);
        // The room gets a meeting record built from the user: the ID is the negated user ID, the
        // topic is the user's name and the code is the personal code. The times and the recurring
        // field that listed meetings have are absent. Parsing and dumping the expected text
        // removes differences in layout.
        const Json expected =
            Json::parse(R"({"ID":-12,"UserID":12,"MinutesUserID":12,"IsAudienceDefault":2,)"
                        R"("Topic":"Ada","Description":"","Minutes":"",)"
                        R"("Code":"12-0f8fad5b-d9cb-469f-a165-70867728950e",)"
                        R"("SFU":"sfu.example:8443","TURN":"turn.example:3478"})");
        QCOMPARE(m_opened[0].record.dump(), expected.dump());
        // Busy while in the room: only a progress indicator, no entries.
        QVERIFY(!instant()->ownEntry());
        QVERIFY(instant()->findChild<QWidget *>(u"instantBusy"_qs));
        // Leaving the room ends the busy state, and the entries are built anew. Pointers to
        // entries taken before the room opened must not be used after it.
        QTest::keyClick(m_window->top(), Qt::Key_Escape);
        QTRY_VERIFY(instant()->ownEntry());
    }

    void refusedPersonalMeetingShowsTheReply()
    {
        signedIn();
        writeSetting(SettingsStore::personalCodesKey,
                     u"[{\"Name\":\"Bob\",\"Code\":\"5-gone\"}]"_qs);
        m_server.reply(path("GetUserMeeting"), ScriptedReply::text("user not found", 404));
        startLoaded();
        m_home->selectTab(HomePage::InstantTabIndex);
        clickEntry(instant()->savedEntries()[0]);
        QTRY_COMPARE(errorMessage(), u"user not found"_qs);
        QVERIFY(m_opened.isEmpty());
        // The entries come back after the failure, so the tab isn't left showing its busy
        // indicator.
        QTRY_COMPARE(instant()->savedEntries().size(), 1);
    }

    void entriesDoNothingDuringStartup()
    {
        signedIn();
        writeSetting(SettingsStore::personalCodesKey, u"[{\"Name\":\"Bob\",\"Code\":\"5-x\"}]"_qs);
        ScriptedReply slow = ScriptedReply::json(userJson(12, u"Ada"_qs, uuid12));
        // Keeps start-up waiting long enough to click an entry meanwhile. This reply replaces the
        // immediate one that signedIn() set.
        slow.delay = std::chrono::milliseconds(800);
        m_server.reply(path("GetUser"), slow);
        start();
        m_home->selectTab(HomePage::InstantTabIndex);
        // Saved codes come from the settings, so they are shown before the server has answered;
        // the user's own entry has to wait for the user record.
        QTRY_COMPARE(instant()->savedEntries().size(), 1);
        QVERIFY(m_home->loading());
        // No user yet: no own entry, and no "0-" for a code.
        QVERIFY(!instant()->ownEntry());
        QCOMPARE(child<QLabel>(m_home->findChild<AccountTab *>(), "codeText")->text(), QString());
        clickEntry(instant()->savedEntries()[0]);
        QTRY_VERIFY(!m_home->loading());
        // Checked only after loading has ended, so that a click merely put off until then would be
        // noticed as well.
        QVERIFY(m_server.requestsTo(path("GetUserMeeting")).isEmpty());
    }

    void copyRenewAndRenameOnTheAccountTab()
    {
        signedIn();
        // Both replies below carry this UUID. The rename comes after the renewal, and a reply with
        // the old UUID would undo the new code on screen.
        const QString newUuid = u"9a8b7c6d-1e2f-4a3b-8c4d-5e6f7a8b9c0d"_qs;
        m_server.reply(path("UpdateUserUUID"),
                       ScriptedReply::json(userJson(12, u"Ada"_qs, newUuid)));
        m_server.reply(path("UpdateUser"),
                       ScriptedReply::json(userJson(12, u"Ada L."_qs, newUuid)));
        writeSetting(SettingsStore::personalCodesKey, u"[{\"Name\":\"Bob\",\"Code\":\"5-x\"}]"_qs);
        startLoaded();

        m_home->selectTab(HomePage::InstantTabIndex);
        clickEntry(instant()->ownEntry()->findChild<QToolButton *>(u"copyButton"_qs));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"12-"_qs + uuid12);
        QTRY_COMPARE(child<QLabel>(m_window.get(), "noticeBar")->text(), u"Copied"_qs);

        m_home->selectTab(HomePage::AccountTabIndex);
        auto *account = m_home->findChild<AccountTab *>();
        QTest::mouseClick(child<QToolButton>(account, "renewCodeButton"), Qt::LeftButton);
        // The account tab requests the renewal, but the instant tab shows the code too, so both
        // have to follow the new user record. Codes saved from other people remain as they are.
        QTRY_COMPARE(instant()->ownEntry()->subtitle(), u"12-"_qs + newUuid);
        QCOMPARE(child<QLabel>(account, "codeText")->toolTip(), u"12-"_qs + newUuid);
        QCOMPARE(instant()->savedEntries()[0]->subtitle(), u"5-x"_qs);
        QTRY_COMPARE(child<QLabel>(m_window.get(), "noticeBar")->text(), u"Updated"_qs);

        QTest::mouseClick(child<QToolButton>(account, "editNameButton"), Qt::LeftButton);
        QTRY_VERIFY(m_window->topAs<EditNamePage>());
        auto *name = child<QLineEdit>(m_window->top(), "nameInput");
        QCOMPARE(name->text(), u"Ada"_qs);
        // setText() replaces the name already filled in; typed keys would be added to "Ada".
        name->setText(u"Ada L."_qs);
        QTest::mouseClick(child<QPushButton>(m_window->top(), "updateButton"), Qt::LeftButton);
        QTRY_COMPARE(m_window->top(), m_home);
        QCOMPARE(child<QLabel>(account, "nameText")->text(), u"Ada L."_qs);
        QCOMPARE(instant()->ownEntry()->title(), u"Ada L."_qs);
    }

    void refusedRenewalKeepsTheCode()
    {
        signedIn();
        m_server.reply(path("UpdateUserUUID"), ScriptedReply::text("try later", 503));
        startLoaded();
        m_home->selectTab(HomePage::AccountTabIndex);
        auto *account = m_home->findChild<AccountTab *>();
        QTest::mouseClick(child<QToolButton>(account, "renewCodeButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), u"try later"_qs);
        // The old code is still valid after a refusal, so it stays on display, and the renew
        // button is there for another try.
        QCOMPARE(child<QLabel>(account, "codeText")->toolTip(), u"12-"_qs + uuid12);
        QVERIFY(child<QToolButton>(account, "renewCodeButton")->isVisible());
    }

    void signOutKeepsTheServerAndAsksForSignInAgain()
    {
        signedIn();
        writeSetting(SettingsStore::personalCodesKey, u"[{\"Name\":\"Bob\",\"Code\":\"5-x\"}]"_qs);
        startLoaded();
        m_home->selectTab(HomePage::AccountTabIndex);
        QTest::mouseClick(child<QToolButton>(m_home, "moreButton"), Qt::LeftButton);
        QTRY_VERIFY(m_window->topAs<AboutPage>());
        // Leaving with back does not restart the home page.
        QTest::keyClick(m_window->top(), Qt::Key_Escape);
        QTRY_COMPARE(m_window->top(), m_home);
        // A restart would ask GetUser again, so the count has to stay at the single request from
        // start-up.
        QTest::qWait(100);
        QCOMPARE(m_server.requestsTo(path("GetUser")).size(), 1);

        QTest::mouseClick(child<QToolButton>(m_home, "moreButton"), Qt::LeftButton);
        QTRY_VERIFY(m_window->topAs<AboutPage>());
        clickEntry(child<ListEntry>(m_window->top(), "signOutEntry"));
        QTRY_VERIFY(m_window->topAs<SignInPage>());
        // Signing out clears the token only. The server address and the saved codes survive, and
        // the address is filled into the new sign-in page, so the user doesn't have to type it
        // again.
        QCOMPARE(readSetting(SettingsStore::tokenKey), QString());
        QCOMPARE(readSetting(SettingsStore::apiServerKey), m_server.address());
        QCOMPARE(readSetting(SettingsStore::personalCodesKey),
                 u"[{\"Name\":\"Bob\",\"Code\":\"5-x\"}]"_qs);
        QTRY_COMPARE(child<QLineEdit>(m_window->top(), "serverInput")->text(), m_server.address());
    }
};

// Creates the application object before the test object, which its widgets and network members
// depend on. The include below it is needed because a class with Q_OBJECT is defined in a source
// file: its generated code has to be compiled together with the class.
QTEST_MAIN(HomePageTest)
#include "HomePageTest.moc"

/*
 * Drives the meeting detail page through its widgets against a scripted HTTPS server and checks
 * both what the page shows and the exact requests it sends. A case builds a GetMeeting reply from
 * the record helpers, opens the page in a new window and waits for loading to end before it looks
 * for buttons and texts. Clicks then lead to recorded requests, mail links or navigator calls,
 * which are compared with expected values. Settings, the clock, the navigator and the list of
 * recorded requests are shared by the cases and set back before each one.
 */
#include "planning/MeetingDetailPage.h"

#include "BuildConfig.h"
#include "PlanningFixture.h"
#include "account/UrlRecorder.h"
#include "api/ServerAddress.h"
#include "app/widgets/NoticeBar.h"
#include "planning/BriefMarkdownView.h"
#include "planning/NextOccurrence.h"
#include "testkit/PendingCall.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>

using namespace PlanningFixture;

namespace {

constexpr qint64 hostId = 7;
constexpr qint64 recorderId = 9;
constexpr qint64 participantId = 8;
// 2027-01-05 10:00 to 11:30 in Asia/Shanghai.
constexpr qint64 beginAt = 1799114400;
// An hour and a half later: 1799114400 + 5400 = 1799119800.
constexpr qint64 endAt = beginAt + 5400;

// Builds the Meeting part of a reply. A recurring value of 0 is a one-off, 1 daily, 2 weekly and 3
// monthly; passing hostId as minutesUserId makes the host the recorder as well. Member order
// matters, because the save test compares the request body with a dump of this record.
Json meetingRecord(int recurring = 0, qint64 minutesUserId = recorderId)
{
    // The nested Extra object lets the save test see that an update carries along members other
    // than the edited texts.
    return Json{{"ID", 41},
                {"UserID", hostId},
                {"MinutesUserID", minutesUserId},
                {"IsAudienceDefault", 2},
                {"Topic", "Design & review"},
                {"Description", "Brief **text**"},
                {"Minutes", "Old minutes"},
                {"Code", "xyz"},
                {"SFU", ""},
                {"TURN", ""},
                {"BeginAt", beginAt},
                {"EndAt", endAt},
                {"Recurring", recurring},
                {"Extra", {{"kept", true}}}};
}

// Attendance in one order, users in another: the page sorts by e-mail.
Json detailReply(const Json &meeting)
{
    return Json{
        {"Meeting", meeting},
        {"User", user(hostId, u"Hana Host"_qs, u"zed@example.com"_qs)},
        {"MinutesUser", user(recorderId, u"Rui Recorder"_qs, u"rui@example.com"_qs)},
        {"MeetingUserList",
         Json::array({{{"UserID", recorderId}, {"CreatedAt", beginAt - 300}},
                      {{"UserID", hostId}, {"CreatedAt", beginAt - 200}},
                      {{"UserID", participantId}, {"CreatedAt", beginAt - 100}}})},
        {"UserList", Json::array({user(hostId, u"Hana Host"_qs, u"zed@example.com"_qs),
                                  user(participantId, u"Amy"_qs, u"amy@example.com"_qs),
                                  user(recorderId, u"Rui Recorder"_qs, u"Bob@example.com"_qs)})}};
}

// A stand-in room that closes at once with a scripted result.

} // namespace

// The detail page driven as a user would, against the test HTTPS server.
class MeetingDetailPageTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    // Owns the window of the current case; cleanup() drops it so that no page carries over to the
    // next one.
    std::unique_ptr<PageWindow> m_window;
    // Set by open(). find(), click() and tabOf() go through this pointer, so open() has to run
    // first.
    MeetingDetailPage *m_page = nullptr;
    // The pending result of pushing the page; the duplicate test reads the new meeting from it
    // once the page has closed.
    std::unique_ptr<PendingCall<QVariant>> m_result;
    UrlRecorder m_urls;
    ScriptedNavigator m_navigator;

    // Shows meeting 41 as the user me and returns while the load may still be running, so a case
    // can look at the page in that state. The reply is set before the page is made, because the
    // page requests it without further prompting.
    void open(qint64 me, const Json &detail = detailReply(meetingRecord()),
              bool allowDuplicate = true)
    {
        m_server.reply(path("GetMeeting"), ScriptedReply::json(dump(detail)));
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_page = new MeetingDetailPage(41, user(me, u"Me"_qs, u"me@example.com"_qs), allowDuplicate,
                                       m_navigator);
        m_result = std::make_unique<PendingCall<QVariant>>(m_window->stack()->push(m_page));
    }

    // Like open(), but waits for the load to end and the layout to settle. It does not suit a
    // reply that fails to load, as loading() then stays true and the wait runs out.
    void openLoaded(qint64 me, const Json &detail = detailReply(meetingRecord()),
                    bool allowDuplicate = true)
    {
        open(me, detail, allowDuplicate);
        QTRY_VERIFY(!m_page->loading());
        QTest::qWait(20);
    }

    // Null means that the page has no such widget; the rights tests use this to tell a missing
    // button from a hidden one.
    template <typename T = QAbstractButton> T *find(const char *name) const
    {
        return child<T>(m_page, name);
    }

    // Shows the tab that holds the widget and lets its layout settle.
    void showTabOf(QWidget *widget)
    {
        QVERIFY(widget);
        m_page->tabs()->setCurrentIndex(tabOf(widget));
        QTest::qWait(20);
    }

    // Brings the tab that holds the button to the front before clicking, since widgets on the
    // other tabs are hidden and may not be laid out yet.
    void click(const char *name)
    {
        auto *button = find(name);
        QVERIFY2(button, name);
        showTabOf(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Finds the tab whose content is an ancestor of the widget. A widget outside all tabs gives 0,
    // the first tab.
    int tabOf(QWidget *widget) const
    {
        for (int i = 0; i < m_page->tabs()->count(); ++i)
            if (m_page->tabs()->widget(i)->isAncestorOf(widget))
                return i;
        return 0;
    }

    // Gives an empty string both when there is no bar and when it is hidden, so callers can
    // compare without a null check.
    QString notice() const
    {
        auto *bar = m_window->findChild<NoticeBar *>();
        return bar && bar->isVisible() ? bar->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be set before local times are formatted, as the expected texts are in this zone:
        // 1799114400 is 02:00 UTC and must show as 10:00:00.
        qputenv("TZ", "Asia/Shanghai");
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        // Qt calls the handler by its name, so UrlRecorder must keep a slot called open. Without
        // the handler a mailto link would go to the desktop's mail client.
        QDesktopServices::setUrlHandler(u"mailto"_qs, &m_urls, "open");
    }

    // Gives each case the same start: English texts, a token, no recorded requests and a clock one
    // day before the meeting, when both entering and inviting are possible. A case that needs
    // something else changes it afterwards.
    void init()
    {
        // The address and token below are written into these settings, so this has to come first.
        TestEnvironment::useFreshSettings();
        useLanguage(false);
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        // The server lives through all cases; without this, request counts would include those of
        // earlier ones.
        m_server.clearRequests();
        m_server.reply(path("UpdateMeeting"), ScriptedReply::text("ok"));
        m_server.reply(path("GetFS"), ScriptedReply::text(m_server.address().toUtf8()));
        m_urls.opened.clear();
        m_navigator.reset();
        m_navigator.roomStaysOpen = false;
        setNow(QDateTime::fromSecsSinceEpoch(beginAt - 86400));
    }

    // Closes dialogs while the window still exists, then lets go of the pending result before the
    // window, and clears the test clock last.
    void cleanup()
    {
        closeAllDialogs();
        m_result.reset();
        m_window.reset();
        PlanningClock::setForTesting({});
    }

    // Looks at the page both during the load and after it: the enter button must stay hidden until
    // the reply is in.
    void loadShowsTheMeetingAndItsMembersByEmail()
    {
        open(participantId);
        QVERIFY(!find("enterMeetingButton")->isVisible());
        QTRY_VERIFY(!m_page->loading());
        const RecordedRequest get = m_server.requestsTo(path("GetMeeting")).value(0);
        QCOMPARE(get.queryKeys(), (QStringList{u"Token"_qs, u"MeetingID"_qs}));
        QCOMPARE(get.queryValue(u"MeetingID"_qs), u"41"_qs);

        QCOMPARE(find<QLabel>("detailCode")->text(), u"41-xyz"_qs);
        QCOMPARE(find<QLabel>("detailHost")->text(), u"Hana Host"_qs);
        QCOMPARE(find<QLabel>("detailTime")->text(),
                 u"2027-01-05 10:00:00 - 2027-01-05 11:30:00"_qs);
        // A one-off meeting has no such label at all, rather than an empty one.
        QVERIFY(!find<QLabel>("detailRecurring"));
        QCOMPARE(find<QLabel>("recorderName")->text(), u"Rui Recorder"_qs);
        // Character-code order: upper case before lower case.
        QStringList rows;
        // Rows are collected in the order findChildren() returns them, so the comparison below
        // covers the sorting as well as the texts.
        for (QWidget *row : m_page->findChildren<QWidget *>(u"memberRow"_qs))
            rows << child<QLabel>(row, "memberName")->text() + u' ' +
                        child<QLabel>(row, "memberTime")->text();
        QCOMPARE(rows,
                 (QStringList{u"Rui Recorder 2027-01-05 09:55:00"_qs, u"Amy 2027-01-05 09:58:20"_qs,
                              u"Hana Host 2027-01-05 09:56:40"_qs}));
        QVERIFY(find("enterMeetingButton")->isVisible());
        QVERIFY(find("invitationButton")->isVisible());
        QCOMPARE(find("enterMeetingButton")->accessibleName(), u"Enter Meeting"_qs);
    }

    // One attendance entry without a matching user fails the whole load. The page then stays in
    // its loading state, with the action buttons hidden and the brief's buttons not built.
    void aMemberWithoutItsUserFailsTheLoad()
    {
        Json detail = detailReply(meetingRecord());
        // Index 1 is Amy, so the attendance of id 8 is left without a user and the error has to
        // contain that id.
        detail["UserList"].erase(1);
        open(hostId, detail);
        QTRY_VERIFY(!errorMessage().isEmpty());
        QVERIFY(errorMessage().contains(u"8"_qs));
        QVERIFY(m_page->loading());
        QVERIFY(!find("enterMeetingButton")->isVisible());
        QVERIFY(!find("invitationButton")->isVisible());
        QVERIFY(!find("copyBriefButton"));
    }

    // The host may edit the brief and the recorder the minutes. Either right brings Save on both
    // tabs, because a save sends both texts together.
    void rightsFollowHostAndRecorder_data()
    {
        QTest::addColumn<qint64>("me");
        QTest::addColumn<qint64>("minutesUser");
        QTest::addColumn<bool>("editBrief");
        QTest::addColumn<bool>("editMinutes");
        QTest::addColumn<bool>("save");
        QTest::newRow("participant") << participantId << recorderId << false << false << false;
        QTest::newRow("host") << hostId << recorderId << true << false << true;
        QTest::newRow("recorder") << recorderId << recorderId << false << true << true;
        QTest::newRow("host and recorder") << hostId << hostId << true << true << true;
    }

    // Compares pointers with null, so a button the user has no right to must be absent, not merely
    // hidden or disabled. The copy buttons are expected in every row.
    void rightsFollowHostAndRecorder()
    {
        QFETCH(qint64, me);
        QFETCH(qint64, minutesUser);
        QFETCH(bool, editBrief);
        QFETCH(bool, editMinutes);
        QFETCH(bool, save);
        openLoaded(me, detailReply(meetingRecord(0, minutesUser)));
        QCOMPARE(find("editBriefButton") != nullptr, editBrief);
        QCOMPARE(find("editMinutesButton") != nullptr, editMinutes);
        QCOMPARE(find<QWidget>("saveBriefButton") != nullptr, save);
        QCOMPARE(find<QWidget>("saveMinutesButton") != nullptr, save);
        QVERIFY(find("copyBriefButton") && find("copyMinutesButton"));
    }

    // A long brief or minutes text scrolls in its own view, which lays out
    // what is in sight, with Save in view below it; the page does not grow
    // to the height of the text.
    void longTextsScrollInTheirOwnViews_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("save");
        QTest::newRow("brief") << u"briefView"_qs << u"saveBriefButton"_qs;
        QTest::newRow("minutes") << u"minutesView"_qs << u"saveMinutesButton"_qs;
    }

    void longTextsScrollInTheirOwnViews()
    {
        QFETCH(QString, view);
        QFETCH(QString, save);
        QString text;
        // Adds items until the text has at least 120000 characters, far more than fits in the
        // window. arg() puts the same number in all three places of an item.
        for (int i = 0; text.size() < 120'000; ++i)
            text += u"## Item %1\n\nA paragraph about item %1 with [a link](https://example.org/"
                    "%1).\n\n"_qs.arg(i);
        // The host is also the recorder here, so Save exists on both tabs whichever row is
        // running.
        Json record = meetingRecord(0, hostId);
        record["Description"] = toStd(text);
        record["Minutes"] = toStd(text);
        openLoaded(hostId, detailReply(record));
        auto *shown = find<BriefMarkdownView>(view.toLatin1().constData());
        QVERIFY(shown);
        showTabOf(shown);
        // The end of the text must get into the document even though only a part is in sight; the
        // check repeats because that may take a while.
        QTRY_VERIFY(shown->document()->lastBlock().text().startsWith(u"A paragraph about"_qs));
        QVERIFY(!shown->fitsToContent());
        QWidget *tab = m_page->tabs()->currentWidget();
        // A view lower than its tab, together with a scroll range above zero, shows that the text
        // scrolls inside the view.
        QVERIFY(shown->height() < tab->height());
        QVERIFY(shown->verticalScrollBar()->maximum() > 0);
        auto *saveButton = find<QWidget>(save.toLatin1().constData());
        QVERIFY(saveButton->isVisible());
        // The button's own geometry is relative to its direct parent, so its corner is mapped into
        // the tab first. isVisible() alone would also hold for a button pushed below the tab's
        // edge.
        const QRect saveInTab(saveButton->mapTo(tab, QPoint()), saveButton->size());
        QVERIFY(tab->rect().contains(saveInTab));
    }

    // Edits both texts, lets the save from the minutes tab fail and saves again from the brief
    // tab. Either button must send the whole meeting with both edits.
    void saveSendsTheWholeLocalCopyInItsOrder()
    {
        openLoaded(hostId, detailReply(meetingRecord(0, hostId)));
        showTabOf(find("editBriefButton"));
        QVERIFY(editMarkdown(m_window.get(), find("editBriefButton"), u"New brief"_qs));
        QCOMPARE(find<BriefMarkdownView>("briefView")->markdown(), u"New brief"_qs);
        showTabOf(find("editMinutesButton"));
        QVERIFY(editMarkdown(m_window.get(), find("editMinutesButton"), u"New minutes"_qs));
        // Accepting an edit changes the page's own copy only; nothing is sent before Save.
        QVERIFY(m_server.requestsTo(path("UpdateMeeting")).isEmpty());

        // Takes the place of the plain ok from init(): the first save gets a 500, the second one
        // succeeds.
        m_server.replyQueue(path("UpdateMeeting"),
                            {ScriptedReply::text("save refused", 500), ScriptedReply::text("ok")});
        click("saveMinutesButton");
        QTRY_COMPARE(errorMessage(), u"save refused"_qs);
        closeErrorDialog();
        // The edits stay and go again, every member in the order received.
        QTRY_VERIFY(find("saveBriefButton")
                        ->isVisibleTo(m_page->tabs()->widget(MeetingDetailPage::BriefTab)));
        click("saveBriefButton");
        QTRY_COMPARE(m_server.requestsTo(path("UpdateMeeting")).size(), 2);
        // Only these two texts change; ID, Code, Extra and the rest must go back as received. As
        // dumps are compared, a changed member order fails too.
        Json expected = meetingRecord(0, hostId);
        expected["Description"] = "New brief";
        expected["Minutes"] = "New minutes";
        const RecordedRequest update = m_server.requestsTo(path("UpdateMeeting")).value(1);
        QCOMPARE(update.queryKeys(), QStringList{u"Token"_qs});
        QCOMPARE(update.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(update.body, dump(expected));
        // Gives a late error dialog time to appear before its absence is checked.
        QTest::qWait(50);
        QVERIFY(!openDialog(u"errorDialog"_qs));
    }

    // mailStart holds just the beginning of the link; the test decodes the body and compares it in
    // full. Only the row with the default server expects the website address at the end.
    void invitationGoesToTheClipboardAndTheMailClient_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("defaultServer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("mailStart");
        const QString english =
            u"Meeting Topic：Design & review\n\nMeeting Time：2027-01-05 10:00:00 - "
            u"2027-01-05 11:30:00\n\nMeeting Code：41-xyz\n\nPlease confirm your attendance "
            u"at least half a day before the meeting starts."_qs;
        const QString chinese =
            u"会议主题：Design & review\n\n会议时间：2027-01-05 10:00:00 - 2027-01-05 11:30:00"
            u"\n\n会议码：41-xyz\n\n请在会议开始时间之前至少提前半天确认是否参会。"_qs;
        // The full-width colon becomes its three UTF-8 bytes, %EF%BC%9A, and the ampersand of the
        // topic becomes %26, as a bare one would end the body parameter.
        const QByteArray englishMail =
            "mailto:?subject=Meeting%20invitation&body=Meeting%20Topic%EF%BC%9A"
            "Design%20%26%20review%0A%0AMeeting%20Time%EF%BC%9A2027-01-05%2010%3A00%3A00";
        const QByteArray chineseMail =
            "mailto:?subject=%E4%BC%9A%E8%AE%AE%E9%82%80%E8%AF%B7&body="
            "%E4%BC%9A%E8%AE%AE%E4%B8%BB%E9%A2%98%EF%BC%9ADesign%20%26%20review";
        QTest::newRow("english, own server") << false << false << english << englishMail;
        QTest::newRow("chinese, own server") << true << false << chinese << chineseMail;
        QTest::newRow("english, default server")
            << false << true << english + u"\n\n"_qs + QString::fromUtf8(BuildConfig::websiteUrl)
            << englishMail;
    }

    // Runs as a participant, so inviting must not need host rights. One press has to fill the
    // clipboard, show the notice and open exactly one mail link.
    void invitationGoesToTheClipboardAndTheMailClient()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, defaultServer);
        QFETCH(QString, expected);
        QFETCH(QByteArray, mailStart);
        useLanguage(chinese);
        // The load has to finish against the test server; with the default address written
        // earlier, GetMeeting would go elsewhere.
        openLoaded(participantId);
        // Read afresh when the button is pressed.
        if (defaultServer)
            writeSetting(SettingsStore::apiServerKey, ServerAddress::defaultApiServerText());
        QTest::mouseClick(find("invitationButton"), Qt::LeftButton);
        QTRY_COMPARE(m_urls.opened.size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QCOMPARE(notice(),
                 chinese ? u"已复制会议邀请内容"_qs : u"Meeting invitation content copied"_qs);
        const QByteArray mail = m_urls.opened.first().toEncoded();
        QVERIFY2(mail.startsWith(mailStart), mail.constData());
        // In a mailto link a plus sign stands for itself, so spaces have to be written as %20.
        QVERIFY(!mail.contains('+'));
        // Skips the six characters of the parameter name; the rest, once decoded, must equal the
        // clipboard text.
        QCOMPARE(QUrl::fromPercentEncoding(mail.mid(mail.indexOf("&body=") + 6)), expected);
    }

    // The source text is copied, with its asterisks, not the text as rendered.
    void copyPutsTheRawMarkdownOnTheClipboard()
    {
        openLoaded(participantId);
        click("copyBriefButton");
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Brief **text**"_qs);
        QCOMPARE(notice(), u"Copied"_qs);
        click("copyMinutesButton");
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Old minutes"_qs);
    }

    // Both limits are inclusive: inviting is possible up to and including beginAt, entering up to
    // and including endAt. One second later the button is gone.
    void actionsFollowTheClock_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("invite");
        QTest::newRow("at the start") << beginAt << true << true;
        QTest::newRow("running") << beginAt + 1 << true << false;
        QTest::newRow("at the end") << endAt << true << false;
        QTest::newRow("over") << endAt + 1 << false << false;
    }

    // The clock is set before the page opens, so this covers the state after a load, not a change
    // while the page is on show.
    void actionsFollowTheClock()
    {
        QFETCH(qint64, now);
        QFETCH(bool, enter);
        QFETCH(bool, invite);
        setNow(QDateTime::fromSecsSinceEpoch(now));
        openLoaded(participantId);
        QCOMPARE(find("enterMeetingButton")->isVisible(), enter);
        // The device check goes with entering, never instead of it.
        QCOMPARE(find("deviceCheckButton")->isVisible(), enter);
        QCOMPARE(find("invitationButton")->isVisible(), invite);
    }

    // Works by keyboard, so the button must take focus and react to Space. Afterwards the same
    // page has to be on top again, still offering to enter.
    void theDeviceCheckOpensBesideEnterMeetingAndLeavesItThere()
    {
        openLoaded(participantId);
        QWidget *check = find("deviceCheckButton");
        QCOMPARE(check->accessibleName(), u"Check devices"_qs);
        QVERIFY(check->isVisible());
        QVERIFY(check->geometry().right() < find("enterMeetingButton")->geometry().left());
        check->setFocus(Qt::TabFocusReason);
        QTest::keyClick(check, Qt::Key_Space);
        QTRY_COMPARE(m_navigator.opened.size(), 1);
        QCOMPARE(m_navigator.opened[0].screen, u"devices"_qs);
        QTRY_COMPARE(m_window->top(), m_page);
        QVERIFY(find("enterMeetingButton")->isVisible());
    }

    // roomResult is what the room closes with: text for new minutes, an invalid QVariant for none.
    // status and reply form the CreateMeeting answer. A request is expected only when the user is
    // the host and the meeting recurs.
    void leavingTheRoom_data()
    {
        QTest::addColumn<qint64>("me");
        QTest::addColumn<int>("recurring");
        QTest::addColumn<QVariant>("roomResult");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QString>("error");
        const QByteArray created = dump(meetingRecord());
        QTest::newRow("host, monthly, created")
            << hostId << 3 << QVariant(u"Room minutes"_qs) << 200 << created << true << QString();
        // A 409 with the text created, even with white space around it, says that the next meeting
        // exists already and must not be shown as an error.
        QTest::newRow("host, daily, already created")
            << hostId << 1 << QVariant() << 409 << QByteArray(" created\n") << true << QString();
        QTest::newRow("host, weekly, refused")
            << hostId << 2 << QVariant() << 500 << QByteArray("boom") << true << u"boom"_qs;
        QTest::newRow("participant, monthly") << participantId << 3 << QVariant(u"Room minutes"_qs)
                                              << 200 << created << false << QString();
        QTest::newRow("host, one-off")
            << hostId << 0 << QVariant() << 200 << created << false << QString();
    }

    // Goes into the room and back and checks two separate effects: minutes from the room enter the
    // page's copy for host and participant alike, while only the host of a recurring meeting asks
    // for the next one.
    void leavingTheRoom()
    {
        QFETCH(qint64, me);
        QFETCH(int, recurring);
        QFETCH(QVariant, roomResult);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, requested);
        QFETCH(QString, error);
        m_server.reply(path("CreateMeeting"), ScriptedReply::text(reply, status));
        // Without a value the room closes with no minutes, and the old ones have to stay in place.
        m_navigator.roomMinutes =
            roomResult.isValid() ? std::optional<QString>(roomResult.toString()) : std::nullopt;
        openLoaded(me, detailReply(meetingRecord(recurring)));
        // An unsaved brief edit goes into the next meeting.
        if (me == hostId) {
            showTabOf(find("editBriefButton"));
            QVERIFY(editMarkdown(m_window.get(), find("editBriefButton"), u"Edited brief"_qs));
        }
        m_page->tabs()->setCurrentIndex(MeetingDetailPage::DetailsTab);
        QTest::mouseClick(find("enterMeetingButton"), Qt::LeftButton);
        QTRY_COMPARE(m_navigator.opened.size(), 1);
        QTRY_COMPARE(m_window->top(), m_page);
        // The next meeting is asked for after the room has closed.
        if (requested)
            QTRY_COMPARE(m_server.requestsTo(path("CreateMeeting")).size(), 1);
        else
            QTest::qWait(300); // time for a request that must not come
        if (roomResult.isValid()) {
            QCOMPARE(find<BriefMarkdownView>("minutesView")->markdown(), roomResult.toString());
            // The JSON behind the page must change along with the view, since a later save sends
            // that JSON.
            QCOMPARE(jsonString(m_page->detail()["Meeting"], "Minutes"), roomResult.toString());
            QCOMPARE(m_page->tabs()->currentIndex(), int(MeetingDetailPage::MembersTab));
        } else {
            QCOMPARE(find<BriefMarkdownView>("minutesView")->markdown(), u"Old minutes"_qs);
        }
        // Minutes from the room wait for Save like any other edit.
        QVERIFY(m_server.requestsTo(path("UpdateMeeting")).isEmpty());
        const QList<RecordedRequest> creates = m_server.requestsTo(path("CreateMeeting"));
        QCOMPARE(creates.size(), requested ? 1 : 0);
        if (requested) {
            QCOMPARE(creates[0].queryKeys(),
                     (QStringList{u"Token"_qs, u"MinutesEmail"_qs, u"FormMeetingID"_qs}));
            // This address is the one in MinutesUser, not the one UserList gives for the same id.
            QCOMPARE(creates[0].queryValue(u"MinutesEmail"_qs), u"rui@example.com"_qs);
            QCOMPARE(creates[0].queryValue(u"FormMeetingID"_qs), u"41"_qs);
            // For the daily row the begin is 1799114400 + 86400 = 1799200800, and the end stays
            // 5400 seconds later at 1799206200.
            const MeetingTimes next = NextOccurrence::after(recurring, beginAt, endAt);
            const Json body{{"IsAudienceDefault", 2},        {"BeginAt", next.beginAt},
                            {"EndAt", next.endAt},           {"Topic", "Design & review"},
                            {"Description", "Edited brief"}, {"Recurring", recurring}};
            QCOMPARE(creates[0].body, dump(body));
        }
        QTRY_COMPARE(errorMessage(), error);
        // Of the rows that send a request only the monthly one is answered with 200, so the notice
        // is checked there alone.
        if (requested && status == 200)
            QTRY_COMPARE(notice(),
                         u"The next meeting has been created, please refresh the list later."_qs);
    }

    // Three things must hold together: the user is the host, recurring is 0 and the page was
    // opened with allowDuplicate. Each of the last three rows breaks one of them.
    void duplicateIsOfferedToTheHostOfAOneOffMeeting_data()
    {
        QTest::addColumn<qint64>("me");
        QTest::addColumn<int>("recurring");
        QTest::addColumn<bool>("allowDuplicate");
        QTest::addColumn<bool>("offered");
        QTest::newRow("host, one-off") << hostId << 0 << true << true;
        QTest::newRow("host, recurring") << hostId << 1 << true << false;
        QTest::newRow("opened after a create") << hostId << 0 << false << false;
        QTest::newRow("participant") << participantId << 0 << true << false;
    }

    void duplicateIsOfferedToTheHostOfAOneOffMeeting()
    {
        QFETCH(qint64, me);
        QFETCH(int, recurring);
        QFETCH(bool, allowDuplicate);
        QFETCH(bool, offered);
        openLoaded(me, detailReply(meetingRecord(recurring)), allowDuplicate);
        QCOMPARE(find("duplicateButton") != nullptr, offered);
    }

    // Presses the create button twice. The first answer is a 400, after which the card must still
    // be there for another try; the second returns the copy, and the page closes with it as its
    // result.
    void duplicateCreatesACopyAndClosesWithIt()
    {
        // Lies 700 ms past the full second, so the test also sees that the fraction is dropped
        // from the times sent.
        const QDateTime opened = QDateTime::fromSecsSinceEpoch(beginAt - 86400).addMSecs(700);
        setNow(opened);
        const Json copy = meetingRecord();
        m_server.replyQueue(path("CreateMeeting"), {ScriptedReply::text("Topic is missing", 400),
                                                    ScriptedReply::json(dump(copy))});
        openLoaded(hostId);
        showTabOf(find("editBriefButton"));
        QVERIFY(editMarkdown(m_window.get(), find("editBriefButton"), u"Copied brief"_qs));
        m_page->tabs()->setCurrentIndex(MeetingDetailPage::DetailsTab);
        QTest::qWait(20);
        QVERIFY(!find<QWidget>("duplicateCard")->isVisible());
        QTest::mouseClick(find("duplicateButton"), Qt::LeftButton);
        QTRY_VERIFY(find<QWidget>("duplicateCard")->isVisible());
        QVERIFY(!find("duplicateButton")->isVisible());
        QCOMPARE(find<QLabel>("duplicateBeginText")->text(), u"2027-01-04 10:00:00"_qs);
        QTest::qWait(20);
        QTest::mouseClick(find("duplicateCreateButton"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(), u"Topic is missing"_qs);
        closeErrorDialog();
        QTRY_VERIFY(find("duplicateCreateButton")->isVisible());
        QTest::mouseClick(find("duplicateCreateButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        QVERIFY(m_result->value().value<Json>() == copy);

        const RecordedRequest create = m_server.requestsTo(path("CreateMeeting")).value(1);
        QCOMPARE(create.queryKeys(),
                 (QStringList{u"Token"_qs, u"MinutesEmail"_qs, u"FormMeetingID"_qs}));
        QCOMPARE(create.queryValue(u"FormMeetingID"_qs), u"41"_qs);
        // Begin and end are both 1799028000, the test clock in whole seconds; neither the times
        // nor the 5400 seconds of the source are carried over.
        const qint64 second = beginAt - 86400;
        const Json body{{"IsAudienceDefault", 2},
                        {"BeginAt", second},
                        {"EndAt", second},
                        {"Topic", "Design & review"},
                        {"Description", "Copied brief"},
                        {"Recurring", 0}};
        QCOMPARE(create.body, dump(body));
        // Duplicating must not lead into the new meeting.
        QVERIFY(m_server.requestsTo(path("JoinMeeting")).isEmpty());
    }
};

QTEST_MAIN(MeetingDetailPageTest)
#include "MeetingDetailPageTest.moc"

// Every screen outside the room, walked as a keyboard and a screen reader
// meet it, in both languages and both themes: named and reachable controls,
// Tab in reading order, states a screen reader hears, a visible focus and
// readable texts. Screenshots of each land in build/screenshots.
#include "testkit/AccessibilityAudit.h"

#include "../account/AccountFixture.h"
#include "../planning/PlanningFixture.h"
#include "account/AboutPage.h"
#include "account/EditNamePage.h"
#include "account/HomePage.h"
#include "account/JoinMeetingPage.h"
#include "account/SignInPage.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "planning/CreateMeetingPage.h"
#include "planning/MarkdownEditorPage.h"
#include "planning/MeetingDetailPage.h"
#include "planning/StepperWidget.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/screen/DevicePanel.h"
#include "testkit/PendingCall.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>

using namespace AccountFixture;
using PlanningFixture::local;
using PlanningFixture::setNow;

namespace {

// The body of the GetMeeting reply that auditDetail serves. Only the topic changes with `chinese`.
// The guest's name mixes Latin and Chinese letters in both languages, so each variant draws both
// scripts.
Json detailRecord(bool chinese)
{
    // Unix seconds for 5 January 2027, 10:00 in Asia/Shanghai, the zone initTestCase sets.
    // auditDetail puts the clock at 4 January 09:30, so the meeting is still ahead. The end, 5400
    // s later, is 11:30. Moving either date alone can take the invitation button off the page.
    const qint64 begin = 1799114400;
    const Json host = PlanningFixture::user(7, u"Hana Host"_qs, u"hana@example.com"_qs);
    const Json guest = PlanningFixture::user(8, u"Amy Chen 陈艾米"_qs, u"amy@example.com"_qs);
    Json record = meeting(41, chinese ? u"季度计划评审"_qs : u"Quarterly planning review"_qs, begin,
                          begin + 5400);
    record["Description"] = "## Agenda\n\n1. Numbers of the **quarter**\n2. Hiring plan\n";
    record["Minutes"] = "- Ship the release";
    // The members refer to users by ID: 7 and 8 in MeetingUserList must each have a record in
    // UserList. User 7 is also the host, the writer of the minutes and the user auditDetail passes
    // to the page.
    return Json{{"Meeting", record},
                {"User", host},
                {"MinutesUser", host},
                {"MeetingUserList", Json::array({{{"UserID", 7}, {"CreatedAt", begin - 900}},
                                                 {{"UserID", 8}, {"CreatedAt", begin - 800}}})},
                {"UserList", Json::array({host, guest})}};
}

} // namespace

// One test function runs once for each language and theme, and each run walks the screens through
// the audit helpers below. The helpers collect what they find in m_faults and the test function
// judges the list at the end, so one run reports the faults of many screens. A failed QVERIFY
// inside a helper leaves that helper alone, and the next one still starts.
class AccessibilityAuditTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    // Pages take this by reference, so it is declared before m_window: members are destroyed in
    // reverse order, and the window goes first.
    ScriptedNavigator m_navigator;
    std::unique_ptr<PageWindow> m_window;
    // The pending result of the page that open() pushed. It is dropped before the window whose
    // stack it came from, here and wherever the window is replaced.
    std::unique_ptr<PendingCall<QVariant>> m_result;
    // The tag of the current data row, such as "zh-dark". It ends up in screenshot names and fault
    // lines.
    QString m_variant;
    QStringList m_faults;

    // Opens `page` alone in a fresh window, as the page stack shows it.
    template <typename T> T *open(T *page)
    {
        m_result.reset();
        m_window = std::make_unique<PageWindow>();
        m_window->resize(720, 760);
        m_window->show();
        // QVERIFY returns without a value when it fails, which does not compile in a function that
        // returns T*. The lambda takes that return: the failure is recorded and open() carries on.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        m_result = std::make_unique<PendingCall<QVariant>>(m_window->stack()->push(page));
        QTest::qWait(50);
        return page;
    }

    // Grabs the whole window but checks only `root`. For "sign-in" in the row "en-dark" the
    // picture is audit-sign-in-en-dark.png and a fault reads "sign-in (en-dark): ...". The wait
    // runs the event loop so that pending layout and paint work is done first.
    void audit(const QString &screen, QWidget *root)
    {
        QTest::qWait(30);
        QVERIFY(m_window->grab().save(
            QDir(TestEnvironment::screenshotDirectory())
                .filePath(u"audit-"_qs + screen + u'-' + m_variant + u".png"_qs)));
        for (const QString &fault : AccessibilityAudit::faults(root))
            m_faults << screen + u" (" + m_variant + u"): " + fault;
    }

    // A dialog is a window of its own and would be missing from a grab of m_window, so this grabs
    // and checks the dialog itself.
    void auditDialog(const QString &screen, QDialog *dialog)
    {
        QTest::qWait(80);
        QVERIFY(dialog->grab().save(
            QDir(TestEnvironment::screenshotDirectory())
                .filePath(u"audit-"_qs + screen + u'-' + m_variant + u".png"_qs)));
        for (const QString &fault : AccessibilityAudit::faults(dialog))
            m_faults << screen + u" (" + m_variant + u"): " + fault;
    }

    void auditSignIn()
    {
        auto *page = open(new SignInPage);
        // The keyboard starts where the user types first.
        QTRY_VERIFY(child<QLineEdit>(page, "emailInput")->hasFocus());
        audit(u"sign-in"_qs, page);
        QTest::keyClicks(child<QLineEdit>(page, "emailInput"), u"ada@example.com"_qs);
        // The reply must be in place before Return is pressed, since that key sends the request.
        // The code field becoming visible shows that the answer arrived.
        m_server.reply(path("SigninSendCode"), ScriptedReply::text("t0k"));
        QTest::keyClick(child<QLineEdit>(page, "emailInput"), Qt::Key_Return);
        QTRY_VERIFY(child<QLineEdit>(page, "codeInput")->isVisible());
        audit(u"sign-in-code"_qs, page);
    }

    void auditHome()
    {
        // The setting and both replies come before the page is built, so that they are there when
        // it loads.
        writeSetting(SettingsStore::personalCodesKey, u"[{\"Name\":\"Bob\",\"Code\":\"5-x\"}]"_qs);
        m_server.reply(path("GetUser"), ScriptedReply::json(userJson(7, u"Ada"_qs, u"u7"_qs)));
        serveOnePageOfMeetings(m_server, meetingPage(10, 3));
        m_result.reset();
        auto *home = new HomePage(m_navigator);
        // The home page is handed to the window's constructor instead of being pushed, so there is
        // no result to keep and m_result stays empty.
        m_window = std::make_unique<PageWindow>(home);
        m_window->resize(720, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(!home->loading());
        // Indexed with the tab constants themselves, so the order here must match the values of
        // HomePage's tab indexes, which have to lie between 0 and 2.
        const char *names[] = {"home-meetings", "home-instant", "home-account"};
        // -1 means nothing measured yet. The first tab only stores its height, and each later tab
        // is compared with the one before.
        int appBarHeight = -1;
        for (int tab :
             {HomePage::MeetingsTabIndex, HomePage::InstantTabIndex, HomePage::AccountTabIndex}) {
            home->selectTab(tab);
            audit(QLatin1String(names[tab]), home);
            // The app bar keeps its height: the content does not jump.
            const int height = child<QWidget>(home, "appBar")->height();
            QVERIFY(appBarHeight < 0 || height == appBarHeight);
            appBarHeight = height;
        }
        // A notice stays above the tab bar it would otherwise cover.
        home->selectTab(HomePage::InstantTabIndex);
        QTest::mouseClick(child<QToolButton>(home, "copyButton"), Qt::LeftButton);
        auto *notice = child<QLabel>(m_window.get(), "noticeBar");
        QTRY_VERIFY(notice && notice->isVisible());
        // The tab bar is mapped to window coordinates, while the notice's geometry is relative to
        // its parent. The two can be compared as long as that parent starts at the window's
        // origin.
        const QRect tabs(child<QWidget>(home, "homeTabs")->mapTo(m_window.get(), QPoint()),
                         child<QWidget>(home, "homeTabs")->size());
        QVERIFY2(!notice->geometry().intersects(tabs), "the notice covers the home tabs");
        m_window.reset();
        auto *about = open(new AboutPage);
        audit(u"about"_qs, about);
        auto *name = open(new EditNamePage(Json{{"ID", 7}, {"Name", "Ada"}}));
        audit(u"edit-name"_qs, name);
        auto *join = open(new JoinMeetingPage);
        audit(u"join"_qs, join);
    }

    void auditCreateForm()
    {
        setNow(local(2027, 1, 4, 9, 30));
        auto *create = open(new CreateMeetingPage);
        QTest::keyClicks(child<QLineEdit>(create, "topicInput"), u"Quarterly planning review"_qs);
        // Steps are set directly, without filling in the ones before. The later parts rely on the
        // same numbering: 1 holds the start, 5 the recorder.
        for (int step = 0; step < 8; ++step) {
            create->stepper()->setCurrentStep(step);
            audit(u"create-step"_qs + QString::number(step), create);
        }
        QTest::mouseClick(child<QAbstractButton>(create, "previewButton"), Qt::LeftButton);
        audit(u"create-preview"_qs, create);

        // The two pickers behind the start's Edit.
        QTest::mouseClick(child<QPushButton>(create, "previewEditButton"), Qt::LeftButton);
        create->stepper()->setCurrentStep(1);
        // The click has to return while the picker is open, or the lines after it could not drive
        // the dialog. OK in the date picker leads to the time picker, and Cancel there ends the
        // chain.
        QTest::mouseClick(child<QAbstractButton>(create, "editBeginButton"), Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"datePickerDialog"_qs));
        auditDialog(u"date-picker"_qs, openDialog(u"datePickerDialog"_qs));
        QTest::mouseClick(child<QPushButton>(openDialog(u"datePickerDialog"_qs), "okButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"timePickerDialog"_qs));
        auditDialog(u"time-picker"_qs, openDialog(u"timePickerDialog"_qs));
        QTest::mouseClick(child<QPushButton>(openDialog(u"timePickerDialog"_qs), "cancelButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(!openDialog(u"timePickerDialog"_qs));

        // The selected suggestion is as readable as the others.
        create->stepper()->setCurrentStep(5);
        // The suggestions appear for a field that has the keyboard, and a field gets focus only in
        // an active window. Hence the waits for activation and then focus before typing.
        m_window->activateWindow();
        QTRY_VERIFY(m_window->isActiveWindow());
        auto *recorder = child<QLineEdit>(create, "recorderInput");
        recorder->setFocus();
        QTRY_VERIFY(recorder->hasFocus());
        QTest::keyClicks(recorder, u"ex"_qs);
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto *suggestions = qobject_cast<QAbstractItemView *>(QApplication::activePopupWidget());
        QVERIFY(suggestions);
        QTest::keyClick(suggestions, Qt::Key_Down);
        QTest::qWait(30);
        const QModelIndex selected = suggestions->currentIndex();
        QVERIFY(selected.isValid());
        const QRect row = suggestions->visualRect(selected);
        // Only the selected row is cut out, so the ratio is that of the selection colours. 4.5:1
        // is the WCAG AA minimum for normal text: 4.49 is noted as a fault, 4.50 passes.
        const auto contrast =
            AccessibilityAudit::textContrast(suggestions->viewport()->grab(row).toImage());
        if (contrast.ratio < 4.5)
            m_faults << u"recorder suggestions ("_qs + m_variant + u"): the selected row is "_qs +
                            QString::number(contrast.ratio, 'f', 2) + u":1"_qs;
        // Closes the popup before the form's window is replaced.
        QTest::keyClick(suggestions, Qt::Key_Escape);

        // The drop-down is named by its step, its choice is the value.
        auto *recurring = child<QComboBox>(create, "recurringCombo");
        QAccessibleInterface *dropDown = QAccessible::queryAccessibleInterface(recurring);
        QCOMPARE(dropDown->text(QAccessible::Name), recurring->accessibleName());
        QCOMPARE(dropDown->text(QAccessible::Value), recurring->currentText());
        // Without this check the two comparisons above would also pass if name and choice were the
        // same text.
        QVERIFY(dropDown->text(QAccessible::Name) != recurring->currentText());
        auto *editor = open(new MarkdownEditorPage(u"Meeting Brief"_qs, u"# Agenda\n\n- one"_qs));
        audit(u"editor"_qs, editor);
    }

    // On the 30th a monthly series has no day in every month: Monthly is off
    // and a screen reader hears so (the screenshot shows it drawn grey).
    void auditMonthlyOnThe30th()
    {
        // February has no 30th, which is what turns Monthly off. A date up to the 28th would
        // defeat this check.
        setNow(local(2027, 1, 30, 9, 30));
        auto *create = open(new CreateMeetingPage);
        create->stepper()->setCurrentStep(6);
        auto *recurring = child<QComboBox>(create, "recurringCombo");
        QTest::qWait(30);
        recurring->showPopup();
        QAbstractItemView *view = recurring->view();
        QTRY_VERIFY(view->isVisible());
        QTest::qWait(50);
        // Row 3 must be Monthly. The search below compares the text of this row, so it works in
        // either language.
        const QModelIndex monthly = view->model()->index(3, 0);
        QVERIFY(!(monthly.flags() & Qt::ItemIsEnabled));
        // Stays false if the list has no accessible interface or no child has the name, so a
        // missing entry counts as a fault just like one reported enabled.
        bool reportedDisabled = false;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; list && i < list->childCount(); ++i) {
            QAccessibleInterface *item = list->child(i);
            if (item && item->text(QAccessible::Name) == monthly.data().toString())
                reportedDisabled = item->state().disabled;
        }
        if (!reportedDisabled)
            m_faults << u"recurrence ("_qs + m_variant + u"): Monthly is not reported disabled"_qs;
        // The open list lies in a popup window of its own, so that window is grabbed, not the
        // form's.
        QVERIFY(view->window()->grab().save(
            QDir(TestEnvironment::screenshotDirectory())
                .filePath(u"audit-recurrence-"_qs + m_variant + u".png"_qs)));
        recurring->hidePopup();
    }

    void auditDetail(bool chinese)
    {
        // Served before the page opens, because the page loads meeting 41 by itself. The ID
        // matches the one in detailRecord.
        m_server.reply(path("GetMeeting"),
                       ScriptedReply::json(PlanningFixture::dump(detailRecord(chinese))));
        // Opened before the meeting starts: the invitation is on offer.
        setNow(local(2027, 1, 4, 9, 30));
        auto *page = open(new MeetingDetailPage(
            41, PlanningFixture::user(7, u"Hana Host"_qs, u"hana@example.com"_qs), true,
            m_navigator));
        QTRY_VERIFY(!page->loading());
        // On offer before the start: the audit's Tab walk must reach it.
        QTRY_VERIFY(child<QWidget>(page, "invitationButton")->isVisible());
        // In the order of the page's tabs: the loop uses one number for both the tab and its name.
        const char *tabs[] = {"details", "brief", "members", "minutes"};
        for (int tab = 0; tab < 4; ++tab) {
            page->tabs()->setCurrentIndex(tab);
            audit(u"detail-"_qs + QLatin1String(tabs[tab]), page);
        }
    }

    void auditDevicePanel()
    {
        auto *panel =
            open(new DevicePanel(new DeviceCheck(std::make_shared<PatternCaptureSources>()), true));
        // The audit waits for the preview, so the panel is checked with the picture in place and
        // not while it is still starting.
        QTRY_VERIFY(panel->check()->preview());
        audit(u"device-panel"_qs, panel);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any local time is worked out, so that dates and the texts drawn from them do
        // not depend on the machine's zone.
        qputenv("TZ", "Asia/Shanghai");
        Fonts::install();
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        // The reply carries the server's own address, so it is set only after listen() has
        // succeeded.
        m_server.reply(path("GetFS"), ScriptedReply::text(m_server.address().toUtf8()));
    }

    // Theme, language and clock belong to the whole process, so they are put back here, after the
    // last window is gone.
    void cleanupTestCase()
    {
        m_result.reset();
        m_window.reset();
        Theme::apply(Theme::Scheme::Light);
        useLanguage(false);
        PlanningClock::setForTesting({});
    }

    // The tags become part of file names, so they must be unique and free of characters a path
    // cannot hold.
    void everyScreenPassesTheAudit_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en-light") << false << false;
        QTest::newRow("en-dark") << false << true;
        QTest::newRow("zh-light") << true << false;
        QTest::newRow("zh-dark") << true << true;
    }

    void everyScreenPassesTheAudit()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, dark);
        m_variant = QString::fromLatin1(QTest::currentDataTag());
        m_faults.clear();
        // Each row starts from empty settings, so nothing stored by the previous row carries over.
        // The server address and token must therefore be written again, after this call and before
        // the first page.
        TestEnvironment::useFreshSettings();
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        useLanguage(chinese);
        Theme::apply(dark ? Theme::Scheme::Dark : Theme::Scheme::Light);

        auditSignIn();
        auditHome();
        // Must precede auditCreateForm, which types into the recorder field and expects
        // suggestions from these addresses.
        writeSetting(SettingsStore::minutesEmailsKey, u"[\"ann@example.com\",\"rex@mail.com\"]"_qs);
        auditCreateForm();
        auditMonthlyOnThe30th();
        auditDetail(chinese);
        auditDevicePanel();
        closeAllDialogs();
        m_result.reset();
        m_window.reset();
        // One line each: a failure message of Qt Test is cut short.
        for (const QString &fault : std::as_const(m_faults))
            qWarning().noquote() << fault;
        // Checked last, after the windows are closed and the faults printed, because a failing
        // QVERIFY2 leaves the function at once.
        QVERIFY2(m_faults.isEmpty(),
                 qPrintable(QString::number(m_faults.size()) + u" faults, listed above"_qs));
    }
};

QTEST_MAIN(AccessibilityAuditTest)
#include "AccessibilityAuditTest.moc"

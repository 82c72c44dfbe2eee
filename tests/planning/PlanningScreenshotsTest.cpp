// Screenshots of every planning page in both languages and both themes.
#include "PlanningFixture.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "planning/CreateMeetingPage.h"
#include "planning/MeetingDetailPage.h"
#include "planning/StepHeader.h"
#include "planning/StepperWidget.h"
#include "testkit/PendingCall.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

using namespace PlanningFixture;

namespace {

// Feeds two screens: the Description in the detail reply and the text typed into the editor. It
// mixes a heading, both list kinds, bold, struck text, an emoji code and a table, so one picture
// covers them all.
const char *brief =
    "## Agenda\n\n1. Numbers of the **quarter**\n2. Hiring ~~freeze~~ plan :rocket:\n\n"
    "| Team | Lead |\n|---|---|\n| Web | Amy |\n| Apps | Rui |\n\n- [x] Slides\n- [ ] Budget\n";

// Builds the body served for GetMeeting. Only the topic follows the language. IDs tie the parts
// together: users 7, 8 and 9 appear in both lists, and 7 is also the meeting's UserID and
// MinutesUserID.
Json detail(bool chinese)
{
    // Every other time is an offset from this one: the end is 5400 later, the attendance entries
    // 90000, 80000 and 70000 earlier. Changing it moves them all together.
    const qint64 begin = 1799114400;
    Json meeting{{"ID", 41},
                 {"UserID", 7},
                 {"MinutesUserID", 7},
                 {"IsAudienceDefault", 1},
                 {"Topic", chinese ? "季度计划评审" : "Quarterly planning review"},
                 {"Description", brief},
                 {"Minutes", "- Ship the **new** release\n- Review in two weeks"},
                 {"Code", "k3x9"},
                 {"SFU", ""},
                 {"TURN", ""},
                 {"BeginAt", begin},
                 {"EndAt", begin + 5400},
                 {"Recurring", 0}};
    // The host must stay first, because users[0] below fills both User and MinutesUser. The second
    // entry has a mixed-script name and a long address, which strains the members layout.
    Json users =
        Json::array({user(7, u"Hana Host"_qs, u"hana@example.com"_qs),
                     user(8, u"Amy Chen 陈艾米"_qs, u"amy.chen.with.a.long.address@example.com"_qs),
                     user(9, u"Rui"_qs, u"rui@example.com"_qs)});
    Json attendance = Json::array({{{"UserID", 7}, {"CreatedAt", begin - 90000}},
                                   {{"UserID", 8}, {"CreatedAt", begin - 80000}},
                                   {{"UserID", 9}, {"CreatedAt", begin - 70000}}});
    return Json{{"Meeting", meeting},
                {"User", users[0]},
                {"MinutesUser", users[0]},
                {"MeetingUserList", attendance},
                {"UserList", users}};
}

} // namespace

// One window at a time lives in m_window, and every picture goes to the screenshot directory under
// a name ending in m_suffix. The helpers use QVERIFY, which on failure returns from the helper
// alone, so the calling slot runs on with the failure recorded.
class PlanningScreenshotsTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    ScriptedNavigator m_navigator;
    std::unique_ptr<PageWindow> m_window;
    // Declared after m_window, so it is destroyed before the window whose stack produced it; the
    // resets in the test keep the same order.
    std::unique_ptr<PendingCall<QVariant>> m_result;
    QString m_suffix;

    void shoot(const QString &name)
    {
        // Runs the event loop so that pending layout and painting finish before the grab.
        QTest::qWait(120);
        QVERIFY(m_window->grab().save(
            QDir(TestEnvironment::screenshotDirectory()).filePath(name + m_suffix)));
    }

    // Shows the page in a new window and returns it for direct access. Callers reset m_result and
    // m_window first, so that the old call does not outlive its window.
    template <typename T> T *push(T *page)
    {
        m_window = std::make_unique<PageWindow>();
        m_window->resize(720, 760);
        m_window->show();
        // QVERIFY expands to a plain return, which does not compile in a function that returns a
        // pointer; the lambda gives it a void function to return from.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        m_result = std::make_unique<PendingCall<QVariant>>(m_window->stack()->push(page));
        QTest::qWait(50);
        return page;
    }

    // Every control a keyboard reaches has a name a screen reader can say.
    void checkAccessibleNames(QWidget *page)
    {
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            const bool control =
                qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget);
            // Hidden controls are skipped, so a call covers just what is showing; that is why the
            // test repeats it after each tab change. Click-only focus lacks the TabFocus bit and
            // is skipped too.
            if (!control || !widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            // Stops at the first unnamed control and reports its object name and class.
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(widget->objectName() + u' ' +
                                QString::fromLatin1(widget->metaObject()->className())));
        }
    }

    // Grabs the dialog itself instead of m_window. The dialog must already be open, so callers
    // wait for it first.
    void shootDialog(const QString &dialogName, const QString &name)
    {
        QTest::qWait(120);
        QDialog *dialog = openDialog(dialogName);
        QVERIFY(dialog);
        QVERIFY(dialog->grab().save(
            QDir(TestEnvironment::screenshotDirectory()).filePath(name + m_suffix)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // local() builds times in the local zone, so a fixed zone keeps the pictures the same on
        // any machine.
        qputenv("TZ", "Asia/Shanghai");
        Fonts::install();
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
        m_server.reply(path("GetFS"), ScriptedReply::text(m_server.address().toUtf8()));
    }

    // Four passes, each taking 11 pictures, 44 files in all. The suffix keeps passes from
    // overwriting each other: Chinese with the dark theme gives planning-create-topic-zh-dark.png.
    void everyPageInBothLanguagesAndThemes()
    {
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            for (const bool chinese : {false, true}) {
                TestEnvironment::useFreshSettings();
                writeSetting(SettingsStore::apiServerKey, m_server.address());
                writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
                useLanguage(chinese);
                Theme::apply(scheme);
                // Fixes the clock so that the pictures do not change with the day they are taken.
                setNow(local(2027, 1, 4, 9, 30));
                m_suffix = (chinese ? u"-zh-"_qs : u"-en-"_qs) +
                           (scheme == Theme::Scheme::Dark ? u"dark.png"_qs : u"light.png"_qs);

                auto *create = push(new CreateMeetingPage);
                QTest::keyClicks(create->findChild<QLineEdit *>(u"topicInput"_qs),
                                 u"Quarterly planning review"_qs);
                shoot(u"planning-create-topic"_qs);
                checkAccessibleNames(create);
                // The two pickers behind a time's Edit.
                create->stepper()->setCurrentStep(1);
                QTest::qWait(20);
                QTest::mouseClick(create->findChild<QAbstractButton *>(u"editBeginButton"_qs),
                                  Qt::LeftButton);
                QTRY_VERIFY(openDialog(u"datePickerDialog"_qs));
                shootDialog(u"datePickerDialog"_qs, u"planning-picker-date"_qs);
                // Accepting the date is what brings up the time picker, so this click has to come
                // before the wait below.
                QTest::mouseClick(
                    child<QPushButton>(openDialog(u"datePickerDialog"_qs), "okButton"),
                    Qt::LeftButton);
                QTRY_VERIFY(openDialog(u"timePickerDialog"_qs));
                shootDialog(u"timePickerDialog"_qs, u"planning-picker-time"_qs);
                QTest::mouseClick(
                    child<QPushButton>(openDialog(u"timePickerDialog"_qs), "cancelButton"),
                    Qt::LeftButton);
                QTRY_VERIFY(!openDialog(u"timePickerDialog"_qs));
                create->stepper()->setCurrentStep(4);
                QVERIFY(editMarkdown(m_window.get(),
                                     create->findChild<QAbstractButton *>(u"editBriefButton"_qs),
                                     QString::fromUtf8(brief)));
                shoot(u"planning-create-brief"_qs);
                create->stepper()->setCurrentStep(6);
                auto *recurring = create->findChild<QComboBox *>(u"recurringCombo"_qs);
                recurring->setCurrentIndex(2);
                // setCurrentIndex does not emit activated, which Qt reserves for a choice by the
                // user, so the signal is sent by hand.
                Q_EMIT recurring->activated(2);
                shoot(u"planning-create-recurring"_qs);
                create->stepper()->setCurrentStep(5);
                QTest::keyClicks(create->findChild<QLineEdit *>(u"recorderInput"_qs),
                                 u"hana@example.com"_qs);
                create->stepper()->setCurrentStep(7);
                QTest::qWait(20);
                QTest::mouseClick(create->findChild<QAbstractButton *>(u"previewButton"_qs),
                                  Qt::LeftButton);
                shoot(u"planning-create-preview"_qs);
                checkAccessibleNames(create);
                m_result.reset();
                m_window.reset();

                // Set before the page is pushed, so the answer is ready when it loads, and set
                // again in each pass because the topic depends on the language.
                m_server.reply(path("GetMeeting"), ScriptedReply::json(dump(detail(chinese))));
                // 41 is the ID in the served meeting and user 7 its UserID, so the page is seen as
                // the host sees it.
                auto *page = push(new MeetingDetailPage(
                    41, user(7, u"Hana Host"_qs, u"hana@example.com"_qs), true, m_navigator));
                QTRY_VERIFY(!page->loading());
                // Listed in tab order, since the index both selects the tab and names the file:
                // tab 2 gives planning-detail-members.
                const char *tabs[] = {"details", "brief", "members", "minutes"};
                for (int tab = 0; tab < 4; ++tab) {
                    page->tabs()->setCurrentIndex(tab);
                    shoot(u"planning-detail-"_qs + QLatin1String(tabs[tab]));
                    checkAccessibleNames(page);
                }
                page->tabs()->setCurrentIndex(0);
                QTest::qWait(20);
                QTest::mouseClick(page->findChild<QAbstractButton *>(u"duplicateButton"_qs),
                                  Qt::LeftButton);
                shoot(u"planning-detail-duplicate"_qs);
                checkAccessibleNames(page);
                m_result.reset();
                m_window.reset();
            }
        }
        // Theme and clock outlast the loop, so both are put back; the empty function replaces the
        // fixed time.
        Theme::apply(Theme::Scheme::Light);
        PlanningClock::setForTesting({});
    }
};

// Supplies main(). The moc include below is needed because a Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(PlanningScreenshotsTest)
#include "PlanningScreenshotsTest.moc"

// Planning through the widgets against the development server: a recurring
// meeting with an uploaded image in its brief, its detail page with the
// brief and minutes saved and the invitation copied, and a duplicate of a
// one-off meeting.
#include "MarkdownFixture.h"
#include "PlanningFixture.h"
#include "account/HomePage.h"
#include "account/MeetingListItem.h"
#include "account/MeetingsTab.h"
#include "account/UrlRecorder.h"
#include "api/ApiOperations.h"
#include "app/AppNavigator.h"
#include "app/widgets/ElidedLabel.h"
#include "planning/BriefMarkdownView.h"
#include "planning/CreateMeetingPage.h"
#include "planning/MarkdownEditorPage.h"
#include "planning/MeetingDetailPage.h"
#include "planning/StepHeader.h"
#include "planning/StepperWidget.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace PlanningFixture;

// The two tests share one server, one signed-in user and one window. Each begins on the home page,
// so the first has to return there before the second runs.
class PlanningEndToEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    // Holds the home page at the bottom of its stack; the pages opened by the tests go on top of
    // it.
    std::unique_ptr<PageWindow> m_window;
    AppNavigator m_navigator;
    HomePage *m_home = nullptr;
    UrlRecorder m_urls;
    QTemporaryDir m_files;

    QStringList meetingTitles() const
    {
        // In list order, which is not the order the entries were made in; the
        // whole topic, as a narrow row shows it elided.
        auto *tab = m_home->findChild<MeetingsTab *>();
        QStringList titles;
        for (int i = 0; i < tab->meetingCount(); ++i)
            titles << child<ElidedLabel>(tab->entryAt(i), "entryTitle")->fullText();
        return titles;
    }

    // Waits until the top page is of type T and gives it a moment to lay out. Returns null on a
    // timeout, so callers check the pointer before using it.
    template <typename T> T *topAs(int timeoutMs = 10000)
    {
        T *page = nullptr;
        // The lambda stores the page it finds on each poll, so the pointer is the one that ended
        // the wait.
        if (!QTest::qWaitFor([&] { return (page = m_window->topAs<T>()) != nullptr; }, timeoutMs))
            return nullptr;
        QTest::qWait(50);
        return page;
    }

    // Steps count from 0. Step 0 is open from the start, which is why the topic can be typed
    // without a call to this.
    static void openStep(CreateMeetingPage *page, int index)
    {
        QTest::mouseClick(page->stepper()->header(index), Qt::LeftButton);
        QTest::qWait(20);
    }

    static void showTabOf(MeetingDetailPage *page, int tab)
    {
        page->tabs()->setCurrentIndex(tab);
        QTest::qWait(30);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::useFreshSettings();
        m_server = std::make_unique<DevServer>(DevServer::Options{});
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QDesktopServices::setUrlHandler(u"mailto"_qs, &m_urls, "open");
        useLanguage(false);

        // Hana signs in and names herself; she hosts and records.
        const ServerAddress server = ServerAddress::parse(m_server->address());
        const QString email = u"hana@example.com"_qs;
        const QString codeToken = waitForTask(Api::signinSendCode(server, email));
        // The code is read from the development server instead of a mailbox, so it can only be
        // fetched after signinSendCode() has finished. The token from that call goes along with
        // it.
        const QString token =
            waitForTask(Api::signin(server, email, m_server->lastCodeFor(email), codeToken));
        // Both settings have to be written before updateUser() and the home page, which are given
        // neither a server nor a token.
        writeSetting(SettingsStore::apiServerKey, m_server->address());
        writeSetting(SettingsStore::tokenKey, token);
        waitForTask(Api::updateUser(u"Hana"_qs));

        m_home = new HomePage(m_navigator);
        m_window = std::make_unique<PageWindow>(m_home);
        m_window->resize(760, 720);
        m_window->show();
        QTRY_VERIFY_WITH_TIMEOUT(!m_home->loading(), 10000);
    }

    // The window goes before the server, so no page is left open without the server it talks to.
    void cleanupTestCase()
    {
        closeAllDialogs();
        m_window.reset();
        m_server.reset();
    }

    // Follows one weekly meeting from the create form through the brief editor to its detail page,
    // saves both texts there and copies the invitation. Ends with the home page on top again.
    void createARecurringMeetingWithAnImageAndWorkOnIt()
    {
        QTest::mouseClick(child<QAbstractButton>(m_home, "createMeetingButton"), Qt::LeftButton);
        auto *create = topAs<CreateMeetingPage>();
        QVERIFY(create);
        QTest::keyClicks(child<QLineEdit>(create, "topicInput"), u"Weekly planning"_qs);

        openStep(create, 1);
        // Taken once and used for begin and end, so both fall on the same day even if midnight
        // passes in between. Three days ahead leaves the meeting open for invitations.
        const QDate day = QDate::currentDate().addDays(3);
        QVERIFY(pickTime(child<QAbstractButton>(create, "editBeginButton"), day, QTime(10, 0)));
        openStep(create, 2);
        QVERIFY(pickTime(child<QAbstractButton>(create, "editEndButton"), day, QTime(11, 0)));

        // The brief holds an image uploaded from the editor.
        openStep(create, 4);
        QTest::mouseClick(child<QAbstractButton>(create, "editBriefButton"), Qt::LeftButton);
        auto *editor = topAs<MarkdownEditorPage>();
        QVERIFY(editor);
        // The upload needs the file server's address, which the editor fetches after it opens.
        QTRY_VERIFY(!editor->isLoadingFileServer());
        const QString image = m_files.filePath(u"board.png"_qs);
        {
            // The inner scope closes the file, and so writes it out, before the picker hands it to
            // the upload.
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(MarkdownFixture::pngImage(320, 200));
        }
        editor->editor()->setPlainText(u"Agenda\n\n"_qs);
        // setPlainText() leaves the cursor at the start; it is moved below the agenda line before
        // the image is added.
        editor->editor()->moveCursor(QTextCursor::End);
        QTest::mouseClick(child<QAbstractButton>(editor, "uploadImageButton"), Qt::LeftButton);
        QVERIFY(MarkdownFixture::answerFilePicker(u"imagePickerDialog"_qs, image));
        QTRY_VERIFY_WITH_TIMEOUT(editor->markdownText().contains(u"![board.png](https://"_qs),
                                 10000);
        // The image link is made during the upload and can't be known beforehand, so the text is
        // taken from the editor and used as the expected value from here on.
        const QString brief = editor->markdownText();
        QTest::mouseClick(child<QAbstractButton>(editor, "saveDraftButton"), Qt::LeftButton);
        QTRY_COMPARE(m_window->top(), create);
        QTRY_COMPARE(create->draft().brief, brief);

        openStep(create, 5);
        QTest::keyClicks(child<QLineEdit>(create, "recorderInput"), u"hana@example.com"_qs);
        openStep(create, 6);
        // Two presses of the Down key take the choice from 0, a one-off, to 2, weekly.
        auto *recurring = child<QComboBox>(create, "recurringCombo");
        recurring->setFocus();
        QTest::keyClick(recurring, Qt::Key_Down);
        QTest::keyClick(recurring, Qt::Key_Down);
        QCOMPARE(create->draft().recurring, 2);
        openStep(create, 7);
        QTest::mouseClick(child<QAbstractButton>(create, "previewButton"), Qt::LeftButton);
        QTest::qWait(30);
        QTest::mouseClick(child<QAbstractButton>(create, "submitButton"), Qt::LeftButton);

        // The home page lists it at the top and opens its detail page.
        auto *detail = topAs<MeetingDetailPage>();
        // If the create is refused no detail page opens, and the failure message then carries the
        // text of the error dialog.
        QVERIFY2(detail, qPrintable(errorMessage()));
        QCOMPARE(meetingTitles().value(0), u"Weekly planning"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!detail->loading(), 10000);
        QCOMPARE(child<BriefMarkdownView>(detail, "briefView")->markdown(), brief);
        QCOMPARE(detail->members().size(), 1); // the creator's own attendance
        // Duplicating is for one-off meetings, and this one is weekly.
        QVERIFY(!child<QAbstractButton>(detail, "duplicateButton"));
        const qint64 id = jsonInt(detail->detail()["Meeting"], "ID");

        showTabOf(detail, MeetingDetailPage::BriefTab);
        QVERIFY(editMarkdown(m_window.get(), child<QAbstractButton>(detail, "editBriefButton"),
                             brief + u"\n\nBring the numbers."_qs));
        showTabOf(detail, MeetingDetailPage::MinutesTab);
        QVERIFY(editMarkdown(m_window.get(), child<QAbstractButton>(detail, "editMinutesButton"),
                             u"Decided: ship it."_qs));
        // One press on the minutes tab has to store the brief as well, which the two comparisons
        // below check.
        QTest::mouseClick(child<QAbstractButton>(detail, "saveMinutesButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(detail, "saveMinutesButton")->isVisible(), 10000);
        QTest::qWait(200);
        QVERIFY2(errorMessage().isEmpty(), qPrintable(errorMessage()));
        // Asks the server directly, as the page's own copy would hold the edits even if the save
        // had not gone through.
        const Json stored = waitForTask(Api::getMeeting(id));
        QCOMPARE(jsonString(stored["Meeting"], "Description"),
                 brief + u"\n\nBring the numbers."_qs);
        QCOMPARE(jsonString(stored["Meeting"], "Minutes"), u"Decided: ship it."_qs);

        QTest::mouseClick(child<QAbstractButton>(detail, "invitationButton"), Qt::LeftButton);
        QTRY_COMPARE(m_urls.opened.size(), 1);
        // The code people see is the id and the Code member joined by a dash. Both are given by
        // the server, so the expected text is put together here.
        const QString code = QString::number(id) + u'-' + jsonString(stored["Meeting"], "Code");
        QVERIFY(QGuiApplication::clipboard()->text().contains(u"Meeting Code："_qs + code));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            u"Meeting Topic：Weekly planning\n\n"_qs));

        QTest::keyClick(detail, Qt::Key_Escape);
        QTRY_COMPARE(m_window->top(), m_home);
    }

    // Makes the source meeting through the API, opens it from the list and duplicates it through
    // the card on its detail page.
    void duplicateAOneOffMeeting()
    {
        // Two hours ahead and half an hour long, so the meeting has not begun when its page opens.
        const qint64 begin = QDateTime::currentSecsSinceEpoch() + 7200;
        Api::NewMeeting oneOff;
        oneOff.isAudienceDefault = 2;
        oneOff.beginAt = begin;
        oneOff.endAt = begin + 1800;
        oneOff.topic = u"Retrospective"_qs;
        oneOff.description = u"What went well"_qs;
        const Json source = waitForTask(Api::createMeeting(u"hana@example.com"_qs, oneOff));
        // The meeting was created behind the home page's back, so the list has to be refreshed
        // before its entry can be clicked.
        QTest::mouseClick(child<QAbstractButton>(m_home->findChild<MeetingsTab *>(), "refreshChip"),
                          Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(meetingTitles().value(0), u"Retrospective"_qs, 10000);

        QWidget *entry = m_home->findChild<MeetingsTab *>()->entryAt(0);
        // A new entry may not be laid out yet, and a click on a widget without height would miss
        // it.
        QTRY_VERIFY(entry->isVisible() && entry->height() > 0);
        QTest::mouseClick(entry, Qt::LeftButton);
        auto *detail = topAs<MeetingDetailPage>();
        QVERIFY(detail);
        QTRY_VERIFY_WITH_TIMEOUT(!detail->loading(), 10000);
        QTest::qWait(30);
        QTest::mouseClick(child<QAbstractButton>(detail, "duplicateButton"), Qt::LeftButton);
        QTRY_VERIFY(child<QWidget>(detail, "duplicateCard")->isVisible());
        QTest::qWait(30);
        QTest::mouseClick(child<QAbstractButton>(detail, "duplicateCreateButton"), Qt::LeftButton);

        // The copy opens in a detail page of its own, without a further duplicate.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->top() != detail && m_window->topAs<MeetingDetailPage>(),
                                 10000);
        // Source and copy have the same page type. Without the wait above, topAs() could return
        // the source page, which is already loaded.
        auto *copy = topAs<MeetingDetailPage>();
        QTRY_VERIFY_WITH_TIMEOUT(!copy->loading(), 10000);
        QVERIFY2(errorMessage().isEmpty(), qPrintable(errorMessage()));
        const Json meeting = copy->detail()["Meeting"];
        // A higher id shows that this is a new meeting and not the source opened again.
        QVERIFY(jsonInt(meeting, "ID") > jsonInt(source, "ID"));
        QCOMPARE(jsonString(meeting, "Topic"), u"Retrospective"_qs);
        QCOMPARE(jsonString(meeting, "Description"), u"What went well"_qs);
        QCOMPARE(jsonInt(meeting, "Recurring"), 0);
        // The source page offered this button for the same topic and repeat value; a page opened
        // after a create must not.
        QVERIFY(!child<QAbstractButton>(copy, "duplicateButton"));
        // Source and copy share their topic, so two equal titles at the top mean that the list
        // behind the page has picked up the copy too.
        QCOMPARE(meetingTitles().mid(0, 2),
                 (QStringList{u"Retrospective"_qs, u"Retrospective"_qs}));
    }
};

QTEST_MAIN(PlanningEndToEndTest)
#include "PlanningEndToEndTest.moc"

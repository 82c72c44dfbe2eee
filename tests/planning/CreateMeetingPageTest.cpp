/*
 * Fills in the create-meeting form with simulated clicks and keys, and checks what the user sees,
 * which requests reach a scripted HTTPS server and what is kept in the settings. Before each test
 * init() scripts the replies, writes the settings and fixes the clock. open() then pushes a new
 * page on a window's stack and keeps the pending result, which finishes once the meeting is
 * created and joined. A test that needs another clock or stored recorder addresses sets them
 * before open(). cleanup() closes what is left, even after a failure.
 */
#include "planning/CreateMeetingPage.h"

#include "PlanningFixture.h"
#include "planning/StepHeader.h"
#include "planning/StepperWidget.h"
#include "testkit/PendingCall.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>

using namespace PlanningFixture;

// The create form driven as a user would, against the test HTTPS server.
class CreateMeetingPageTest : public QObject
{
    Q_OBJECT

    TestHttpsServer m_server;
    std::unique_ptr<PageWindow> m_window;
    // Set by open() and never deleted here; the page is left to the window's stack. cleanup() does
    // not reset it, so it is good only between open() and cleanup().
    CreateMeetingPage *m_page = nullptr;
    // What pushing the page will yield: the created meeting. Tests also use it the other way
    // round, where finished() still being false proves that the form has stayed open after an
    // error.
    std::unique_ptr<PendingCall<QVariant>> m_result;

    void open()
    {
        m_window = std::make_unique<PageWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_page = new CreateMeetingPage;
        // The pending call is held and not waited for, so the test can go on working the page
        // while the call is open.
        m_result = std::make_unique<PendingCall<QVariant>>(m_window->stack()->push(m_page));
        QTRY_COMPARE(m_window->top(), m_page);
    }

    // The bodies are found by object name: step(5) looks for "stepBody5".
    QWidget *step(int index) const
    {
        return child<QWidget>(m_page, qPrintable(u"stepBody%1"_qs.arg(index)));
    }
    // Steps have buttons of the same name, such as "nextButton" and "prevButton", so the search
    // has to stay within one body. The result is null when the step has no such widget, which one
    // test uses to show that the first step has no way back.
    template <typename T> T *inStep(int index, const char *name) const
    {
        return child<T>(step(index), name);
    }

    // The steps by index: 0 topic, 1 begin, 2 end, 3 broadcast, 4 brief, 5 recorder, 6 recurrence,
    // 7 preview.
    void openStep(int index)
    {
        QTest::mouseClick(m_page->stepper()->header(index), Qt::LeftButton);
        // Clicks go where the laid-out widgets are: let the layout settle.
        QTest::qWait(20);
    }

    // The topic is typed without opening its step, so this belongs directly after open(), while
    // step 0 is still showing. It leaves step 5 open. An empty text sends no keys and so leaves
    // its field untouched.
    void typeTopicAndRecorder(const QString &topic, const QString &recorder)
    {
        QTest::keyClicks(child<QLineEdit>(m_page, "topicInput"), topic);
        openStep(5);
        QTest::keyClicks(child<QLineEdit>(m_page, "recorderInput"), recorder);
    }

    void submit()
    {
        openStep(7);
        QTest::mouseClick(inStep<QPushButton>(7, "previewButton"), Qt::LeftButton);
        // Checked without waiting: the preview has to be there as soon as the click returns. What
        // the submit click sets off takes longer, so callers poll for the result or for the error
        // message.
        QVERIFY(m_page->previewing());
        QTest::mouseClick(child<QPushButton>(m_page, "submitButton"), Qt::LeftButton);
    }

    static QByteArray meetingReply()
    {
        // Serves both as the scripted reply and as the expected result of the page. Its times, 1
        // and 2, differ from those picked in the form, so a page that returned its own draft would
        // not match. ID and code together make the "41-xyz" that the join request has to carry.
        return dump(Json{{"ID", 41},
                         {"UserID", 7},
                         {"MinutesUserID", 9},
                         {"IsAudienceDefault", 1},
                         {"Topic", "Weekly sync"},
                         {"Description", "Agenda"},
                         {"Minutes", ""},
                         {"Code", "xyz"},
                         {"SFU", ""},
                         {"TURN", ""},
                         {"BeginAt", 1},
                         {"EndAt", 2},
                         {"Recurring", 2}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before any request, because the client would otherwise refuse the certificate of
        // the test server.
        TestCertificateAuthority::instance().trustInProcess();
        QVERIFY(m_server.listen());
    }

    void init()
    {
        TestEnvironment::useFreshSettings();
        useLanguage(false);
        writeSetting(SettingsStore::apiServerKey, m_server.address());
        writeSetting(SettingsStore::tokenKey, u"ab12"_qs);
        // The server outlives the single test. Requests left from an earlier one would upset the
        // counts and the lookups of the first request.
        m_server.clearRequests();
        m_server.reply(path("CreateMeeting"), ScriptedReply::json(meetingReply()));
        m_server.reply(path("JoinMeeting"), ScriptedReply::text("{}"));
        m_server.reply(path("GetFS"), ScriptedReply::text(m_server.address().toUtf8()));
        // The extra 500 ms tell cutting from rounding: a form opened at 09:15:42.500 is expected
        // to send 09:15:42, where rounding would give 09:15:43.
        setNow(local(2026, 12, 30, 9, 15, 42).addMSecs(500));
    }

    void cleanup()
    {
        // The dialogs over the page go first, then the pending call, and last the window whose
        // stack the call was made on.
        closeAllDialogs();
        m_result.reset();
        m_window.reset();
        PlanningClock::setForTesting({});
    }

    void mainPathCreatesJoinsAndRemembersTheRecorder()
    {
        writeSetting(SettingsStore::minutesEmailsKey, u"[\"b@x.org\",\"a@x.org\",\"c@x.org\"]"_qs);
        open();
        // The recorder is typed with a leading space although the stored address has none. It has
        // to be trimmed before it is compared with the history, or the list would end up with a
        // fourth entry.
        typeTopicAndRecorder(u"  Weekly sync "_qs, u" a@x.org"_qs);
        openStep(3);
        // This click is what makes IsAudienceDefault 1 in the request; a form left alone sends 2,
        // as the test of the untouched times shows.
        QTest::mouseClick(child<QCheckBox>(m_page, "broadcastSwitch"), Qt::LeftButton);
        QCOMPARE(
            child<QLabel>(m_page, "broadcastExplanation")->text(),
            u"The audio of the new member will be automatically broadcast to other participants."_qs);
        openStep(4);
        QVERIFY(editMarkdown(m_window.get(), child<QAbstractButton>(m_page, "editBriefButton"),
                             u"Agenda"_qs));
        openStep(6);
        auto *recurring = child<QComboBox>(m_page, "recurringCombo");
        recurring->setFocus();
        // Two steps down from the first entry reach index 2, which is also the value sent as
        // Recurring.
        QTest::keyClick(recurring, Qt::Key_Down);
        QTest::keyClick(recurring, Qt::Key_Down);
        QCOMPARE(m_page->draft().recurring, 2);
        QVERIFY(child<QLabel>(m_page, "recurringNote")->isVisible());
        // The steps are filled in out of order on purpose of the check that none depends on its
        // place, except that begin comes before end: the days offered for the end follow from the
        // chosen begin.
        openStep(1);
        QVERIFY(pickTime(inStep<QAbstractButton>(1, "editBeginButton"), QDate(2027, 1, 5),
                         QTime(10, 0)));
        openStep(2);
        QVERIFY(pickTime(inStep<QAbstractButton>(2, "editEndButton"), QDate(2027, 1, 5),
                         QTime(11, 30)));
        QCOMPARE(inStep<QLabel>(2, "endAtText")->text(), u"2027-01-05 11:30:00"_qs);

        openStep(7);
        QTest::mouseClick(inStep<QPushButton>(7, "previewButton"), Qt::LeftButton);
        // The preview shows what was typed; only the request trims.
        QCOMPARE(child<QLabel>(m_page, "previewTopic")->text(), u"  Weekly sync "_qs);
        QCOMPARE(child<QLabel>(m_page, "previewTime")->text(),
                 u"2027-01-05 10:00:00 - 2027-01-05 11:30:00"_qs);
        QVERIFY(child<QLabel>(m_page, "previewRecurring"));
        QTest::mouseClick(child<QPushButton>(m_page, "submitButton"), Qt::LeftButton);

        QTRY_VERIFY(m_result->finished());
        QVERIFY(!openDialog(u"errorDialog"_qs));
        QVERIFY(m_result->value().value<Json>() == Json::parse(meetingReply().toStdString()));

        const RecordedRequest create = m_server.requestsTo(path("CreateMeeting")).value(0);
        QCOMPARE(create.method, QByteArray("POST"));
        QCOMPARE(create.queryKeys(), (QStringList{u"Token"_qs, u"MinutesEmail"_qs}));
        QCOMPARE(create.queryValue(u"MinutesEmail"_qs), u"a@x.org"_qs);
        QCOMPARE(create.headers.value("content-type"), QByteArray("application/json"));
        const qint64 begin = local(2027, 1, 5, 10, 0).toSecsSinceEpoch();
        // Compared as raw bytes, so the order of the members counts too. From 10:00 to 11:30 is 90
        // minutes, hence begin plus 5400 seconds.
        QCOMPARE(create.body,
                 QByteArray("{\"IsAudienceDefault\":1,\"BeginAt\":") + QByteArray::number(begin) +
                     ",\"EndAt\":" + QByteArray::number(begin + 5400) +
                     ",\"Topic\":\"Weekly sync\",\"Description\":\"Agenda\",\"Recurring\":2}");
        const RecordedRequest join = m_server.requestsTo(path("JoinMeeting")).value(0);
        QCOMPARE(join.queryKeys(), (QStringList{u"Token"_qs, u"Code"_qs, u"isJoin"_qs}));
        QCOMPARE(join.queryValue(u"Code"_qs), u"41-xyz"_qs);
        QCOMPARE(join.queryValue(u"isJoin"_qs), u"2"_qs);
        // The address moves to the front and is kept once.
        QCOMPARE(readSetting(SettingsStore::minutesEmailsKey),
                 u"[\"a@x.org\",\"b@x.org\",\"c@x.org\"]"_qs);
    }

    // The rows give the order of the checks: topic, recorder, brief. An untouched form breaks all
    // three and reports the topic; the recorder without @ also lacks a brief and reports the
    // recorder. An address needs no more than an @ to pass.
    void validationsStopAtTheFirstFault_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<QString>("brief");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent");
        QTest::newRow("untouched") << false << QString() << QString() << QString()
                                   << u"You forgot meeting topic"_qs << false;
        QTest::newRow("untouched zh")
            << true << QString() << QString() << QString() << u"你忘记了会议主题"_qs << false;
        QTest::newRow("blank topic") << false << u"   "_qs << u"a@b"_qs << u"x"_qs
                                     << u"You forgot meeting topic"_qs << false;
        QTest::newRow("no recorder") << false << u"T"_qs << QString() << u"x"_qs
                                     << u"Invalid email of meeting recorder"_qs << false;
        QTest::newRow("recorder without @") << true << u"T"_qs << u"ada.example.com"_qs << QString()
                                            << u"会议记录人员的邮箱不正确"_qs << false;
        QTest::newRow("no brief") << false << u"T"_qs << u"@"_qs << QString()
                                  << u"You forgot meeting Brief"_qs << false;
        // A blank brief passes; the server's refusal is shown as it came.
        QTest::newRow("blank brief")
            << false << u"T"_qs << u"@"_qs << u"  "_qs << u"Brief refused"_qs << true;
    }

    void validationsStopAtTheFirstFault()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, topic);
        QFETCH(QString, recorder);
        QFETCH(QString, brief);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        useLanguage(chinese);
        // Replaces the reply from init(). Only the row marked as sent gets this far, and there the
        // server's text is itself the expected message.
        m_server.reply(path("CreateMeeting"), ScriptedReply::text("Brief refused", 400));
        open();
        typeTopicAndRecorder(topic, recorder);
        // A null brief means that the editor is never opened. The brief of two spaces is not null,
        // so it is typed in and does reach the server.
        if (!brief.isNull()) {
            openStep(4);
            QVERIFY(editMarkdown(m_window.get(), child<QAbstractButton>(m_page, "editBriefButton"),
                                 brief));
        }
        submit();
        QTRY_COMPARE(errorMessage(), message);
        QCOMPARE(m_server.requestsTo(path("CreateMeeting")).size(), sent ? 1 : 0);
        closeErrorDialog();
        // The form stays in preview with its entries, and can submit again.
        QTRY_VERIFY(child<QPushButton>(m_page, "submitButton")->isVisible());
        QVERIFY(m_page->previewing());
        // The draft keeps the topic as typed, blanks included. In the untouched rows a null
        // QString compares equal to an empty one.
        QCOMPARE(m_page->draft().topic, topic);
        QVERIFY(!m_result->finished());
    }

    void untouchedTimesAreTheOpeningSecondAndAFailedJoinIsRetriedAlone()
    {
        writeSetting(SettingsStore::minutesEmailsKey, u"[\"b@x.org\"]"_qs);
        // The replies are used up in order: the first attempt to join is refused, the second
        // succeeds.
        m_server.replyQueue(path("JoinMeeting"),
                            {ScriptedReply::text("join refused", 500), ScriptedReply::text("{}")});
        open();
        typeTopicAndRecorder(u"T"_qs, u"a@x.org"_qs);
        openStep(4);
        QVERIFY(editMarkdown(m_window.get(), child<QAbstractButton>(m_page, "editBriefButton"),
                             u"b"_qs));
        submit();
        QTRY_COMPARE(errorMessage(), u"join refused"_qs);
        const Json body =
            Json::parse(m_server.requestsTo(path("CreateMeeting")).value(0).body.toStdString());
        const qint64 opened = local(2026, 12, 30, 9, 15, 42).toSecsSinceEpoch();
        QCOMPARE(jsonInt(body, "BeginAt"), opened);
        // Neither time was picked, so the end equals the begin: both are the second in which the
        // form was opened.
        QCOMPARE(jsonInt(body, "EndAt"), opened);
        QCOMPARE(jsonInt(body, "IsAudienceDefault"), 2);
        // The new address is not in the history yet. It is added only when joining has succeeded
        // too, as the last line of this test checks.
        QCOMPARE(readSetting(SettingsStore::minutesEmailsKey), u"[\"b@x.org\"]"_qs);
        QVERIFY(m_page->previewing());
        QVERIFY(!m_result->finished());

        // The meeting exists: Submit again only registers the attendance.
        closeErrorDialog();
        QTRY_VERIFY(child<QPushButton>(m_page, "submitButton")->isVisible());
        QTest::mouseClick(child<QPushButton>(m_page, "submitButton"), Qt::LeftButton);
        QTRY_VERIFY(m_result->finished());
        QCOMPARE(m_server.requestsTo(path("CreateMeeting")).size(), 1);
        QCOMPARE(m_server.requestsTo(path("JoinMeeting")).size(), 2);
        QCOMPARE(readSetting(SettingsStore::minutesEmailsKey), u"[\"a@x.org\",\"b@x.org\"]"_qs);
    }

    // Before 13:00 the first day offered is today, from 13:00 on it is tomorrow, and the last is
    // 30 days after the first: from December 30 to January 29. The end may fall on the day of the
    // begin only when that is before noon (10:00), or also on the day after when it is noon or
    // later (12:00, 18:00).
    void pickerWindows_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QTime>(
            "beginAt"); // picked on the first offered day before the end picker opens
        QTest::addColumn<QDate>("startFirst");
        QTest::addColumn<QDate>("startLast");
        QTest::addColumn<QDate>("endLast");
        QTest::newRow("12:59 offers today")
            << local(2026, 12, 30, 12, 59, 59) << QTime(10, 0) << QDate(2026, 12, 30)
            << QDate(2027, 1, 29) << QDate(2026, 12, 30);
        QTest::newRow("13:00 offers tomorrow")
            << local(2026, 12, 30, 13, 0) << QTime(18, 0) << QDate(2026, 12, 31)
            << QDate(2027, 1, 30) << QDate(2027, 1, 1);
        QTest::newRow("noon start, same day")
            << local(2026, 12, 30, 8, 0) << QTime(12, 0) << QDate(2026, 12, 30)
            << QDate(2027, 1, 29) << QDate(2026, 12, 31);
    }

    void pickerWindows()
    {
        QFETCH(QDateTime, now);
        QFETCH(QTime, beginAt);
        QFETCH(QDate, startFirst);
        QFETCH(QDate, startLast);
        QFETCH(QDate, endLast);
        setNow(now);
        open();
        openStep(1);
        auto *editBegin = inStep<QAbstractButton>(1, "editBeginButton");
        QCOMPARE(offeredDays(editBegin), std::pair(startFirst, startLast));
        QVERIFY(pickTime(editBegin, startFirst, beginAt));
        openStep(2);
        // The begin was picked on the first offered day, so the days for the end start there as
        // well.
        QCOMPARE(offeredDays(inStep<QAbstractButton>(2, "editEndButton")),
                 std::pair(startFirst, endLast));
    }

    void monthlyIsOfferedUpToThe28thAndAChoiceStays()
    {
        // From January 10 the 30 days offered run to February 9, so the 28th, 29th and 31st can
        // all be picked.
        setNow(local(2027, 1, 10, 9, 0));
        open();
        auto *recurring = child<QComboBox>(m_page, "recurringCombo");
        // The enabled state belongs to the item in the combo box's model, so the test reads it
        // there. Index 3 is the monthly entry.
        auto *monthly = qobject_cast<QStandardItemModel *>(recurring->model())->item(3);
        auto *editBegin = inStep<QAbstractButton>(1, "editBeginButton");
        openStep(1);
        QVERIFY(pickTime(editBegin, QDate(2027, 1, 28), QTime(9, 0)));
        QVERIFY(monthly->isEnabled());
        openStep(6);
        recurring->setFocus();
        // The End key selects the last entry, index 3, while it is still enabled.
        QTest::keyClick(recurring, Qt::Key_End);
        QCOMPARE(m_page->draft().recurring, 3);
        for (int day : {29, 31}) {
            openStep(1);
            QVERIFY(pickTime(editBegin, QDate(2027, 1, day), QTime(9, 0)));
            QVERIFY(!monthly->isEnabled());
        }
        // Disabling the entry only keeps it from being chosen anew: both the combo box and the
        // draft hold on to the 3 chosen earlier.
        QCOMPARE(recurring->currentData().toInt(), 3);
        QCOMPARE(m_page->draft().recurring, 3);
    }

    void recorderSuggestionsMatchAnywhereInHistoryOrder()
    {
        writeSetting(SettingsStore::minutesEmailsKey,
                     u"[\"ann@example.com\",\"bob@test.org\",\"rex@mail.com\"]"_qs);
        open();
        openStep(5);
        auto *recorder = child<QLineEdit>(m_page, "recorderInput");
        QTest::keyClicks(recorder, u"ex"_qs);
        QTRY_COMPARE(m_page->recorderSuggestions(),
                     (QStringList{u"ann@example.com"_qs, u"rex@mail.com"_qs}));
        recorder->clear();
        QVERIFY(m_page->recorderSuggestions().isEmpty());
        // Matching respects case, so the same letters in capitals find nothing.
        QTest::keyClicks(recorder, u"EX"_qs);
        QVERIFY(m_page->recorderSuggestions().isEmpty());
    }

    void aSuggestionIsPickedByKeyboard()
    {
        writeSetting(SettingsStore::minutesEmailsKey, u"[\"ann@example.com\",\"rex@mail.com\"]"_qs);
        open();
        // Focus and the suggestion popup depend on an active window, so the test waits for that
        // before it types.
        QTRY_VERIFY(m_window->isActiveWindow());
        openStep(5);
        auto *recorder = child<QLineEdit>(m_page, "recorderInput");
        recorder->setFocus();
        QTest::qWait(20);
        QTest::keyClicks(recorder, u"ex"_qs);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QWidget *popup = QApplication::activePopupWidget();
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QTRY_COMPARE(recorder->text(), u"rex@mail.com"_qs);
        // The draft has to follow the picked suggestion, not just the text in the field.
        QCOMPARE(m_page->draft().recorder, u"rex@mail.com"_qs);
    }

    void aBrokenHistoryIsReportedAndCostsOnlyTheSuggestions()
    {
        writeSetting(SettingsStore::minutesEmailsKey, u"{not json"_qs);
        open();
        // Any message will do. The page itself has already opened by now, so the unreadable
        // history has not kept the form from being used.
        QTRY_VERIFY(!errorMessage().isEmpty());
        closeErrorDialog();
        openStep(5);
        QTest::keyClicks(child<QLineEdit>(m_page, "recorderInput"), u"a"_qs);
        QVERIFY(m_page->recorderSuggestions().isEmpty());
    }

    void thePickersWorkByKeyboard()
    {
        open();
        QTRY_VERIFY(m_window->isActiveWindow());
        openStep(1);
        auto *edit = inStep<QAbstractButton>(1, "editBeginButton");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(openDialog(u"datePickerDialog"_qs));
        // The picker opens with the keyboard in its days.
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == u"qt_calendar_calendarview"_qs);
        QWidget *days = QApplication::focusWidget();
        // One day on from December 30, the day on which the clock stands: the 31st, as the final
        // text shows.
        QTest::keyClick(days, Qt::Key_Right);
        QTest::keyClick(days, Qt::Key_Return);
        QTRY_VERIFY(openDialog(u"timePickerDialog"_qs));
        auto *time = child<QTimeEdit>(openDialog(u"timePickerDialog"_qs), "timeEdit");
        // The time picker starts from the time the form was opened, in hours and minutes.
        QCOMPARE(time->time(), QTime(9, 15));
        QTest::keyClicks(time, u"14:45"_qs);
        QTest::keyClick(time, Qt::Key_Return);
        // The seconds are now 00, although the untouched time had 42: a picked time is a full
        // minute.
        QTRY_COMPARE(inStep<QLabel>(1, "beginAtText")->text(), u"2026-12-31 14:45:00"_qs);
    }

    void stepsAreWalkedByKeyboard()
    {
        open();
        StepperWidget *stepper = m_page->stepper();
        stepper->header(3)->setFocus();
        // Headers answer to Space here and to Return further down, as buttons should for keyboard
        // users.
        QTest::keyClick(stepper->header(3), Qt::Key_Space);
        QCOMPARE(stepper->currentStep(), 3);
        QTest::keyClick(inStep<QPushButton>(3, "nextButton"), Qt::Key_Return);
        QCOMPARE(stepper->currentStep(), 4);
        QTest::keyClick(inStep<QPushButton>(4, "prevButton"), Qt::Key_Return);
        QCOMPARE(stepper->currentStep(), 3);
        QVERIFY(!inStep<QPushButton>(0, "prevButton"));
        QTest::keyClick(stepper->header(7), Qt::Key_Return);
        QTest::keyClick(inStep<QPushButton>(7, "previewButton"), Qt::Key_Return);
        QVERIFY(m_page->previewing());
        QTest::keyClick(child<QPushButton>(m_page, "previewEditButton"), Qt::Key_Return);
        QVERIFY(!m_page->previewing());
        // Leaving the preview leads back to the step it was opened from.
        QCOMPARE(stepper->currentStep(), 7);
        QCOMPARE(stepper->header(0)->accessibleName(), u"Meeting Topic"_qs);

        // Tab follows what is shown: header, its controls, the next header.
        stepper->setCurrentStep(0);
        stepper->header(0)->setFocus();
        QTest::qWait(20);
        // Only step 0 is open, so the closed steps add just their headers. The edit button of the
        // brief is the exception: it can be reached while step 4 is closed.
        const QStringList expected{u"stepHeader0"_qs, u"topicInput"_qs,     u"nextButton"_qs,
                                   u"stepHeader1"_qs, u"stepHeader2"_qs,    u"stepHeader3"_qs,
                                   u"stepHeader4"_qs, u"editBriefButton"_qs};
        QStringList reached;
        for (int i = 0; i < expected.size(); ++i) {
            // The name is noted before Tab is pressed, so the list begins with the header that was
            // given the focus.
            reached << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(reached, expected);
        // The tooltip is the form's "Edit"; the name says what it edits.
        auto *editBrief = child<QAbstractButton>(m_page, "editBriefButton");
        QCOMPARE(editBrief->toolTip(), u"Edit"_qs);
        QCOMPARE(editBrief->accessibleName(), u"Edit Meeting Brief"_qs);
    }
};

QTEST_MAIN(CreateMeetingPageTest)
#include "CreateMeetingPageTest.moc"

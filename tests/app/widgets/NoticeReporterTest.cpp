/*
 * Checks error dialogs, yes-or-no questions and passing notices over a screen widget. showError()
 * and confirm() return tasks that end when their dialog closes; a PendingCall holds such a task,
 * so a test can open the dialog, act on it and then see the task finish. Notices go to a NoticeBar
 * inside the screen, which shows them one after the other. Dialogs are looked up by object name,
 * and the tests create the reporter after the screen it draws on, so that it is destroyed first.
 */
#include "app/widgets/NoticeReporter.h"

#include "app/widgets/NoticeBar.h"
#include "testkit/AccessibilityAudit.h"
#include "testkit/PendingCall.h"
#include "testkit/WidgetTestKit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace TestKit;

class NoticeReporterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanedMessage_data()
    {
        // What is removed is the word Token=, with a capital T, and the hexadecimal digits after
        // it. The ? or & before it stays, as do the spaces around it, so the row with two tokens
        // keeps a double space between a and b. Without a hexadecimal digit after the equals sign
        // nothing is removed: xyz stays whole, while abcg loses abc and keeps g.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("token in a URI query")
            << u"GET https://h:1/parlavo/http/GetUser?Token=0aF9&Name=x failed"_qs
            << u"GET https://h:1/parlavo/http/GetUser?&Name=x failed"_qs;
        QTest::newRow("token at the end") << u"bad ?Token=deadbeef"_qs << u"bad ?"_qs;
        QTest::newRow("not hexadecimal") << u"Token=xyz"_qs << u"Token=xyz"_qs;
        QTest::newRow("lower-case letters") << u"token=abc123"_qs << u"token=abc123"_qs;
        QTest::newRow("only a token") << u"Token=123abc"_qs << QString();
        QTest::newRow("two tokens") << u"a Token=1 b Token=2"_qs << u"a  b "_qs;
        QTest::newRow("hex stops at the first other character") << u"Token=abcg"_qs << u"g"_qs;
    }

    void cleanedMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // value() is taken on every row, so a message that was nothing but a token must still give
        // a value, an empty one.
        QCOMPARE(NoticeReporter::cleanedMessage(message).value(), shown);
    }

    void minifiedErrorsShowNothing()
    {
        QWidget screen;
        screen.show();
        NoticeReporter notices(&screen);
        PendingCall<void> call(notices.showError(u"Instance of 'minified:Xy'"_qs));
        // Checked without waiting: with nothing to show, the task ends at once.
        QVERIFY(call.succeeded());
        QVERIFY(!openDialog(u"errorDialog"_qs));
    }

    void errorDialogCompletesWhenClosed()
    {
        QWidget screen;
        screen.show();
        NoticeReporter notices(&screen);
        PendingCall<void> call(notices.showError(u"refused Token=abc"_qs));
        QTRY_VERIFY(openDialog(u"errorDialog"_qs));
        QDialog *dialog = openDialog(u"errorDialog"_qs);
        QCOMPARE(dialog->windowTitle(), u"Error"_qs);
        QCOMPARE(dialog->findChild<QLabel *>(u"errorMessage"_qs)->text(), u"refused "_qs);
        // The task must still be waiting while the dialog is open, or the caller would carry on
        // behind it.
        QVERIFY(!call.finished());
        QTest::mouseClick(dialog->findChild<QToolButton *>(u"closeButton"_qs), Qt::LeftButton);
        QTRY_VERIFY(call.finished());
        QVERIFY(call.succeeded());
    }

    // The dialogs' controls are announced in the screen's language: the
    // error dialog's icon-only close button included.
    void dialogControlsAreNamedInTheScreensLanguage_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << false;
        QTest::newRow("zh") << true;
    }

    void dialogControlsAreNamedInTheScreensLanguage()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        QWidget screen;
        screen.show();
        NoticeReporter notices(&screen);
        // The screen and the reporter were made in the row's language; switching to English before
        // the error is shown proves that the dialog keeps the earlier one. In the zh row the close
        // button must still read 关闭.
        useLanguage(false);
        PendingCall<void> error(notices.showError(u"refused"_qs));
        QTRY_VERIFY(openDialog(u"errorDialog"_qs));
        QDialog *dialog = openDialog(u"errorDialog"_qs);
        auto *close = dialog->findChild<QToolButton *>(u"closeButton"_qs);
        QCOMPARE(close->toolTip(), chinese ? u"关闭"_qs : u"Close"_qs);
        QCOMPARE(close->accessibleName(), close->toolTip());
        QVERIFY2(AccessibilityAudit::unnamedControls(dialog).isEmpty(),
                 qPrintable(AccessibilityAudit::unnamedControls(dialog).join(u"; "_qs)));
        dialog->reject();
        QTRY_VERIFY(error.finished());

        PendingCall<bool> confirm(
            notices.confirm(u"Title"_qs, u"Message"_qs, u"Cancel"_qs, u"Go"_qs));
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QVERIFY(AccessibilityAudit::unnamedControls(openDialog(u"confirmDialog"_qs)).isEmpty());
        openDialog(u"confirmDialog"_qs)->reject();
        QTRY_VERIFY(confirm.finished());
    }

    void stackedDialogsCloseSeparately()
    {
        QWidget screen;
        screen.show();
        NoticeReporter notices(&screen);
        PendingCall<void> first(notices.showError(u"first"_qs));
        PendingCall<void> second(notices.showError(u"second"_qs));
        QTRY_COMPARE(countOpen(), 2);
        // Both dialogs carry the same object name, so they are told apart by their text. Closing
        // the newer one must end its own task and leave the other waiting.
        closeDialogShowing(u"second"_qs);
        QTRY_VERIFY(second.finished());
        QVERIFY(!first.finished());
        closeDialogShowing(u"first"_qs);
        QTRY_VERIFY(first.finished());
    }

    void confirmAnswers()
    {
        QWidget screen;
        screen.show();
        NoticeReporter notices(&screen);
        PendingCall<bool> yes(notices.confirm(u"Title"_qs, u"Message"_qs, u"Cancel"_qs, u"Go"_qs));
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QTest::mouseClick(
            openDialog(u"confirmDialog"_qs)->findChild<QPushButton *>(u"confirmButton"_qs),
            Qt::LeftButton);
        QTRY_VERIFY(yes.finished());
        QCOMPARE(yes.value(), true);

        PendingCall<bool> no(notices.confirm(u"Title"_qs, QString(), u"Cancel"_qs, u"Go"_qs));
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QVERIFY(!openDialog(u"confirmDialog"_qs)->findChild<QLabel *>(u"confirmMessage"_qs));
        openDialog(u"confirmDialog"_qs)->reject(); // Escape or the window's close
        QTRY_VERIFY(no.finished());
        QCOMPARE(no.value(), false);

        // With an empty cancel text there is no cancel button, yet the dialog can still be
        // dismissed and the task must end.
        PendingCall<bool> noCancel(notices.confirm(u"Title"_qs, u"m"_qs, QString(), u"Go"_qs));
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QVERIFY(!openDialog(u"confirmDialog"_qs)->findChild<QPushButton *>(u"cancelButton"_qs));
        openDialog(u"confirmDialog"_qs)->reject();
        QTRY_VERIFY(noCancel.finished());
    }

    void noticesQueueForThreeSecondsEach()
    {
        QWidget screen;
        screen.resize(400, 300);
        screen.show();
        NoticeReporter notices(&screen);
        notices.showNotice(u"Copied"_qs);
        notices.showNotice(u"Updated"_qs);
        auto *bar = screen.findChild<NoticeBar *>();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), u"Copied"_qs);
        // Still inside the first notice's three seconds; the change may then come up to about 4
        // seconds after the start (2.5 + 1.5).
        QTest::qWait(2500);
        QCOMPARE(bar->text(), u"Copied"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(bar->text(), u"Updated"_qs, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 3500);
    }

    // A device that keeps failing tells the same text again and again: it
    // is shown once, not queued behind itself.
    void aRepeatedNoticeIsNotQueuedAgain()
    {
        QWidget screen;
        screen.resize(400, 300);
        screen.show();
        NoticeReporter notices(&screen);
        // The first round shows one text and queues the other; the next two rounds match the text
        // on view and the one waiting, so six calls lead to two notices.
        for (int i = 0; i < 3; ++i) {
            notices.showNotice(u"No camera found"_qs);
            notices.showNotice(u"Updated"_qs);
        }
        auto *bar = screen.findChild<NoticeBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->text(), u"No camera found"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(bar->text(), u"Updated"_qs, 3500);
        // A third notice in the queue would keep the bar up past this limit, as each one stays for
        // three seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 3500);
        QCOMPARE(bar->text(), u"Updated"_qs);
    }

private:
    static int countOpen()
    {
        int count = 0;
        for (auto *widget : QApplication::topLevelWidgets()) {
            // A closed dialog can stay among the top-level widgets until it is deleted, so
            // visibility decides.
            if (widget->objectName() == u"errorDialog"_qs && widget->isVisible())
                ++count;
        }
        return count;
    }

    static void closeDialogShowing(const QString &text)
    {
        for (auto *widget : QApplication::topLevelWidgets()) {
            auto *label = widget->findChild<QLabel *>(u"errorMessage"_qs);
            // Widgets without the label are passed over; if no dialog matches, nothing is clicked
            // and the caller's wait fails.
            if (widget->isVisible() && label && label->text() == text)
                QTest::mouseClick(widget->findChild<QToolButton *>(u"closeButton"_qs),
                                  Qt::LeftButton);
        }
    }
};

QTEST_MAIN(NoticeReporterTest)
#include "NoticeReporterTest.moc"

// A newcomer's first minutes against the development server: the real root
// window, the sign-in page unlocked for a self-hosted server, the one-time
// code read from the server's outbox, and the demo meetings in the list.
#include "account/HomePage.h"
#include "account/JoinMeetingPage.h"
#include "account/ListEntry.h"
#include "account/SignInPage.h"
#include "api/ApiOperations.h"
#include "app/RootWindow.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/PageStack.h"
#include "testkit/DevServer.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestSettings.h"
#include "testkit/WidgetTestKit.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace TestKit;

namespace {

QStringList meetingTitles(QWidget *home)
{
    QStringList titles;
    for (auto *entry : home->findChildren<ListEntry *>(u"meetingEntry"_qs))
        titles << entry->title();
    return titles;
}

// Every meeting the server lists for the signed-in user, page by page.
int meetingsOnTheServer()
{
    int count = 0;
    Api::MeetingListQuery query;
    for (;;) {
        const Json page = QCoro::waitFor(Api::getMeetingList(query));
        if (!page.is_array() || page.empty())
            return count;
        count += int(page.size());
        query.lastMeetingId = QString::number(jsonInt(page.back(), "ID"));
    }
}

} // namespace

class DevServerSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::useFreshSettings();
        m_server = std::make_unique<DevServer>(DevServer::Options{.demo = true});
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    }

    void cleanupTestCase() { m_server.reset(); }

    void newcomerSignsInAndSeesTheDemoMeetings()
    {
        useLanguage(false);
        RootWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // No token yet: the sign-in page comes up over the home page.
        QTRY_VERIFY(qobject_cast<SignInPage *>(window.pages()->topPage()));
        auto *signIn = window.pages()->topPage();

        QTest::mouseClick(signIn->findChild<QToolButton *>(u"unlockServerButton"_qs),
                          Qt::LeftButton);
        QTRY_VERIFY(openDialog(u"confirmDialog"_qs));
        QTest::mouseClick(
            openDialog(u"confirmDialog"_qs)->findChild<QPushButton *>(u"confirmButton"_qs),
            Qt::LeftButton);
        auto *server = signIn->findChild<QLineEdit *>(u"serverInput"_qs);
        QTRY_VERIFY(server->isEnabled());
        server->clear();
        QTest::keyClicks(server, m_server->address());

        QTest::keyClicks(signIn->findChild<QLineEdit *>(u"emailInput"_qs), u"Alice@Example.com"_qs);
        QTest::mouseClick(signIn->findChild<QPushButton *>(u"actionButton"_qs), Qt::LeftButton);
        auto *code = signIn->findChild<QLineEdit *>(u"codeInput"_qs);
        QTRY_VERIFY(code->isVisible());
        QVERIFY(!openDialog(u"errorDialog"_qs));

        const QString sent = m_server->lastCodeFor(u"alice@example.com"_qs);
        QVERIFY(!sent.isEmpty());
        QTest::keyClicks(code, sent);
        QTest::keyClick(code, Qt::Key_Return);

        // Signed in: the home page lists Alice's meetings, newest first.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomePage *>(window.pages()->topPage()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            meetingTitles(&window).contains(u"Weekly planning (running now)"_qs), 10000);
        QVERIFY(!openDialog(u"errorDialog"_qs));

        // Scrolling down reaches every one of them, past the server's page size.
        const int expected = meetingsOnTheServer();
        QVERIFY2(expected > 30, qPrintable(QString::number(expected)));
        auto *list = window.findChild<QScrollArea *>(u"meetingList"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                return meetingTitles(&window).size() == expected;
            }(),
            10000);
        QTest::qWait(300);
        QCOMPARE(meetingTitles(&window).size(), expected);
        qInfo("the list shows all %d meetings the server lists for Alice", expected);

        QCOMPARE(readSetting(SettingsStore::apiServerKey), m_server->address());
        QVERIFY(!readSetting(SettingsStore::tokenKey).isEmpty());
    }

    // Meeting codes are long random texts: typed on the join page they
    // confirm attendance and open the meeting, with no error.
    void meetingCodeTypedOnTheJoinPageOpensTheMeeting()
    {
        const Json page = QCoro::waitFor(Api::getFirstMeetingPage());
        QVERIFY(page.is_array() && !page.empty());
        const QString code =
            QString::number(jsonInt(page[0], "ID")) + u'-' + jsonString(page[0], "Code");
        QVERIFY2(jsonString(page[0], "Code").size() >= 16, qPrintable(code));

        RootWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(meetingTitles(&window).size() >= 30, 10000);
        QTest::mouseClick(window.findChild<QToolButton *>(u"joinMeetingButton"_qs), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<JoinMeetingPage *>(window.pages()->topPage()));
        auto *join = window.pages()->topPage();
        auto *input = join->findChild<QLineEdit *>(u"codeInput"_qs);
        QTest::keyClicks(input, code);
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<JoinMeetingPage *>(window.pages()->topPage()),
                                 10000);
        QVERIFY(!qobject_cast<HomePage *>(window.pages()->topPage())); // the meeting's page
        QVERIFY(!openDialog(u"errorDialog"_qs));
    }

private:
    std::unique_ptr<DevServer> m_server;
};

QTEST_MAIN(DevServerSignInTest)
#include "DevServerSignInTest.moc"

// The chat and minutes panels on real room sessions that meet on the
// development server, and the desktop notifications of a room in the
// background, through a private D-Bus session bus with a stand-in
// notification service.
#include "room/screen/ChatPanel.h"

#include "RoomPanelFixture.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "room/screen/ChatEntry.h"
#include "room/screen/ChatInput.h"
#include "room/screen/DesktopNotifier.h"
#include "room/screen/MinutesPanel.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestHttpsServer.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVariantMap>

using namespace PanelFixture;
using namespace Qt::StringLiterals;

// Stands in for the desktop's notification service and keeps what it is sent.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call that the tests look at; the replaced id, the actions and
    // the time-out are dropped.
    struct Shown
    {
        QString appName, appIcon, summary, body;
        QVariantMap hints;
    };
    // In order of arrival. A test clears it before counting, since the object serves the whole
    // run.
    QList<Shown> shown;
    // What a desktop's service usually says it does.
    QStringList capabilities{u"body"_s, u"body-markup"_s, u"body-hyperlinks"_s};

public Q_SLOTS:
    // The slots are exported as D-Bus methods under their C++ names, so the spelling has to match
    // the notification interface.
    QStringList GetCapabilities() { return capabilities; }
    // The parameter types and their order form the D-Bus signature, so the unused ones must stay
    // too. The returned id is the new list size: 1 for the first notification, as 0 is not a valid
    // id.
    uint Notify(const QString &appName, uint, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        shown.append({appName, appIcon, summary, body, hints});
        return uint(shown.size());
    }
};

// Each test lets participants join a fresh meeting through the shared Rooms, drives the panels
// with key and mouse events, and compares what the sessions, notices and the notification service
// then hold. Checks that wait for something poll with QTRY; checks that nothing happens wait a
// fixed time first.
class ChatPanelTest : public QObject
{
    Q_OBJECT

    Rooms m_rooms;
    // Runs from initTestCase() to cleanupTestCase().
    QProcess m_bus;
    FakeNotifications m_notifications;

    // Sends a line from a participant's open panel, typed and sent with Enter.
    static void typeAndEnter(ChatPanel &panel, const QString &text)
    {
        // Goes through the input's own key handling instead of calling sendChat(), so the panel's
        // way of sending is tested as well.
        panel.input()->setFocus();
        QTest::keyClicks(panel.input(), text);
        QTest::keyClick(panel.input(), Qt::Key_Return);
    }

    // Shows the window but leaves the panel closed. Callers choose when to open it: Bob's stays
    // closed at first so that his notices and badge can be counted.
    static ChatPanel *openPanel(Participant &p)
    {
        auto *panel = new ChatPanel(*p.session, p.notices.get(), p.window.get());
        p.window->show();
        return panel;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A private session bus for this process, before anything asks for one.
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        // The daemon prints its address as a line on standard output, which the process object
        // reads. Waiting for a full line avoids taking half an address.
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return m_bus.canReadLine(); }, 5000));
        const QByteArray address = m_bus.readLine().trimmed();
        // Qt connects to the session bus on first use and keeps that connection, so the variable
        // has to be set before any code asks for it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), u"notifications"_s);
        QVERIFY(service.isConnected());
        // The object comes before the service name: whoever sees the name can already call the
        // object.
        QVERIFY(service.registerObject(u"/org/freedesktop/Notifications"_s, &m_notifications,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(u"org.freedesktop.Notifications"_s));

        Fonts::install();
        TestCertificateAuthority::instance().trustInProcess();
        TestEnvironment::useFreshSettings();
        // False selects English, which the texts compared below, such as "Copied", depend on.
        useLanguage(false);
        Theme::apply(Theme::Scheme::Light);
        QVERIFY2(m_rooms.start(), qPrintable(m_rooms.errorText()));
    }

    void cleanupTestCase()
    {
        // The service leaves the bus before the daemon is stopped, so its connection is not cut
        // from the other side.
        QDBusConnection::disconnectFromBus(u"notifications"_s);
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    // Qt Test runs this after each test, also after a failed one. A QVERIFY that returns early
    // therefore leaves no joined room, theme or language behind for the next test.
    void cleanup()
    {
        closeErrorDialog();
        m_rooms.leaveAll();
        Theme::apply(Theme::Scheme::Light);
        useLanguage(false);
    }

    // Follows the receiving side through three states: panel closed (notices and badge), open
    // (neither, but scrolling), and closed again.
    void chatBetweenTwoRooms()
    {
        TestHttpsServer images;
        QVERIFY(images.listen());
        Participant &alice = m_rooms.person(u"Alice"_s);
        Participant &bob = m_rooms.person(u"Bob"_s);
        const Json meeting = m_rooms.meetingOf(alice, {&bob});
        QVERIFY(m_rooms.join(alice, meeting));
        QVERIFY(m_rooms.join(bob, meeting));
        QVERIFY(m_rooms.allConnected());
        ChatPanel *alicePanel = openPanel(alice);
        ChatPanel *bobPanel = openPanel(bob);
        alicePanel->open();

        // Nothing is sent for an empty field.
        QTest::mouseClick(alicePanel->sendButton(), Qt::LeftButton);
        QTest::keyClick(alicePanel->input(), Qt::Key_Return);
        // Gives a message sent by mistake time to appear before the list is checked.
        QTest::qWait(50);
        QVERIFY(alice.session->chatMessages().isEmpty());

        // Enter sends; Shift+Enter is a line break inside the message.
        typeAndEnter(*alicePanel, u"Hello **all**"_s);
        QTRY_COMPARE(alice.session->chatMessages().size(), 1);
        QCOMPARE(alicePanel->input()->toPlainText(), QString());
        QTest::keyClicks(alicePanel->input(), u"first"_s);
        QTest::keyClick(alicePanel->input(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(alicePanel->input(), u"second"_s);
        // Still one message: Shift+Enter has sent nothing so far. The plain Enter below sends both
        // lines as the second.
        QCOMPARE(alice.session->chatMessages().size(), 1);
        QTest::keyClick(alicePanel->input(), Qt::Key_Return);
        QTRY_COMPARE(alice.session->chatMessages().size(), 2);
        QCOMPARE(jsonString(alice.session->chatMessages().at(1), "Text"), u"first\nsecond"_s);
        // A text of blanks is a message too.
        typeAndEnter(*alicePanel, u"   "_s);
        QTRY_COMPARE(alice.session->chatMessages().size(), 3);
        QCOMPARE(alicePanel->entries().size(), 3);

        // Bob's panel is closed: three lines, three notices, badge 3.
        QTRY_COMPARE(bob.session->chatMessages().size(), 3);
        QCOMPARE(bob.session->unreadCount(), 3);
        // The sender's name is drawn inside an isolate.
        const QString fromAlice = u"\u2068Alice\u2069: "_s;
        // Filtering by the sender's prefix leaves other notices, such as those about people
        // joining, out of the count.
        QTRY_COMPARE(bob.notices->notices.filter(fromAlice).size(), 3);
        // The notice carries the raw markdown, while the entry in the panel renders the same line
        // as "Hello all".
        QCOMPARE(bob.notices->notices.filter(fromAlice).first(), fromAlice + u"Hello **all**"_s);

        bobPanel->open();
        // Compared without waiting: opening clears the badge at once, before the panel has
        // finished sliding in.
        QCOMPARE(bob.session->unreadCount(), 0);
        QVERIFY(bob.session->chatPanelOpen());
        // Slid in: flush with the right edge, the room's full height.
        QTRY_COMPARE(bobPanel->geometry().right(), bob.window->rect().right());
        QCOMPARE(bobPanel->geometry().top(), 0);
        QCOMPARE(bobPanel->height(), bob.window->height());
        QCOMPARE(bobPanel->entries().size(), 3);
        ChatEntry *first = bobPanel->entries().first();
        QCOMPARE(first->renderedText(), u"Hello all"_s);
        QCOMPARE(first->timeText(),
                 TimeDisplay::relativeTimeText(
                     jsonInt(bob.session->chatMessages().first(), "CreatedAt"), false));

        // While open: no notice and no badge, but the list moves to its end,
        // half a second later, over 300 ms.
        const qsizetype noticesBefore = bob.notices->notices.size();
        // Records state changes of the scroll animation. No change when the message arrives, a
        // change later and then Stopped together show that scrolling is delayed and runs to its
        // end.
        QSignalSpy scrolled(bobPanel->scrollAnimation(), &QAbstractAnimation::stateChanged);
        // Set as a whole, because typed line breaks would each need Shift+Enter.
        alicePanel->input()->setPlainText(u"1. one\n- [ ] task\n\n`code`"_s);
        QTest::keyClick(alicePanel->input(), Qt::Key_Return);
        QTRY_COMPARE(bob.session->chatMessages().size(), 4);
        QCOMPARE(scrolled.count(), 0);
        QTRY_VERIFY(scrolled.count() > 0);
        QCOMPARE(bobPanel->scrollAnimation()->duration(), 300);
        QCOMPARE(bobPanel->scrollAnimation()->easingCurve().type(), QEasingCurve::BezierSpline);
        QTRY_COMPARE(bobPanel->scrollAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(bobPanel->list()->verticalScrollBar()->value(),
                 bobPanel->list()->verticalScrollBar()->maximum());
        QCOMPARE(bob.session->unreadCount(), 0);
        QCOMPARE(bob.notices->notices.size(), noticesBefore);

        // Copy from the body's menu puts the raw markdown on the clipboard.
        QGuiApplication::clipboard()->clear();
        // Scheduled before the menu opens, because the clipboard is compared right after
        // sendEvent() returns. The timer fires in the menu's own event loop, triggers Copy and
        // closes the menu, which lets that call return.
        QTimer::singleShot(100, this, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QCOMPARE(menu->actions().size(), 1);
            QCOMPARE(menu->actions().first()->text(), u"Copy"_s);
            menu->actions().first()->trigger();
            menu->close();
        });
        const QPoint onCard = first->cardRect().center();
        // Built by hand, since a right click simulated by Qt Test brings no context menu event
        // with it. It needs the position both in the entry and on the screen.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onCard, first->mapToGlobal(onCard));
        QApplication::sendEvent(first, &rightClick);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Hello **all**"_s);
        QCOMPARE(bob.notices->notices.last(), u"Copied"_s);

        // An image in a line is shown as its address and never fetched.
        const QString image = u"https://"_s + images.address() + u"/cat.png"_s;
        typeAndEnter(*alicePanel, u"look ![a cat]("_s + image + u") here"_s);
        // The three first lines, the markdown list and this one make five.
        QTRY_COMPARE(bobPanel->entries().size(), 5);
        QCOMPARE(bobPanel->entries().last()->renderedText(), u"look "_s + image + u" here"_s);
        // Forces the panel to paint, so a fetch started by drawing would show up as well.
        bobPanel->grab();
        QTest::qWait(300);
        QVERIFY(images.requests().isEmpty());

        // Closing is reported to the session, and the badge counts again.
        bobPanel->close();
        // The session learns of the closing at once, while the panel is hidden only after sliding
        // out, which is polled for.
        QVERIFY(!bob.session->chatPanelOpen());
        QTRY_VERIFY(bobPanel->isHidden());
        typeAndEnter(*alicePanel, u"after"_s);
        // The badge starts from the 0 that opening left, so one line brings it to 1.
        QTRY_COMPARE(bob.session->unreadCount(), 1);
    }

    void desktopNotificationsOnlyInTheBackground()
    {
        Participant &alice = m_rooms.person(u"Alice"_s);
        Participant &bob = m_rooms.person(u"Bob"_s);
        Participant &carol = m_rooms.person(u"Carol"_s);
        // Carol is invited but joins only near the end, where her arrival is the event under test.
        const Json meeting = m_rooms.meetingOf(alice, {&bob, &carol});
        QVERIFY(m_rooms.join(alice, meeting));
        QVERIFY(m_rooms.join(bob, meeting));
        QVERIFY(m_rooms.allConnected());
        new DesktopNotifier(*bob.session, bob.window.get());
        bob.window->show();
        bob.window->activateWindow();
        // The room must really be the active window, or the first line would count as arriving in
        // the background.
        QVERIFY(QTest::qWaitForWindowActive(bob.window.get()));
        // Drops whatever was recorded up to here, so the sizes below count from zero.
        m_notifications.shown.clear();

        alice.session->sendChat(u"while you look"_s);
        QTRY_COMPARE(bob.session->chatMessages().size(), 1);
        // The line has reached Bob's session by now; the pause leaves time for an unwanted
        // notification to cross the bus.
        QTest::qWait(300);
        QCOMPARE(m_notifications.shown.size(), 0);

        // Another window comes to the front: the room is in the background.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Mixes markdown, which the body keeps as typed, with each of the characters that get
        // escaped: angle brackets, quotes and an ampersand.
        alice.session->sendChat(u"**behind** you <a href=\"https://x.example\">&</a>"_s);
        QTRY_COMPARE(m_notifications.shown.size(), 1);
        QCOMPARE(m_notifications.shown[0].appName, u"Parlavo"_s);
        // The installed icon and desktop entry, which the desktop resolves.
        QCOMPARE(m_notifications.shown[0].appIcon, u"app.parlavo.Parlavo"_s);
        QCOMPARE(m_notifications.shown[0].hints.value(u"desktop-entry"_s).toString(),
                 u"app.parlavo.Parlavo"_s);
        QCOMPARE(m_notifications.shown[0].summary, u"\u2068Alice\u2069"_s);
        // The service reads markup: the line's tags are escaped, shown as typed.
        QCOMPARE(m_notifications.shown[0].body,
                 u"**behind** you &lt;a href=&quot;https://x.example&quot;&gt;&amp;&lt;/a&gt;"_s);
        QVERIFY(m_rooms.join(carol, meeting));
        QTRY_COMPARE(m_notifications.shown.size(), 2);
        QCOMPARE(m_notifications.shown[1].summary, u"\u2068Carol\u2069"_s);
        QCOMPARE(m_notifications.shown[1].body, u"joined the meeting"_s);
        // Bob's own lines raise nothing.
        bob.session->sendChat(u"mine"_s);
        // The size has to stay at 2 after a pause, as there is no event to wait for when nothing
        // is raised.
        QTest::qWait(300);
        QCOMPARE(m_notifications.shown.size(), 2);
    }

    // The text lives in the session and the editor works on it, so it outlasts closing and opening
    // the sheet.
    void minutesPanelKeepsItsTextForTheVisit()
    {
        Participant &alice = m_rooms.person(u"Alice"_s);
        const Json meeting = m_rooms.meetingOf(alice, {}, 1, u"Agenda"_s);
        QVERIFY(m_rooms.join(alice, meeting));
        auto *minutes = new MinutesPanel(*alice.session, alice.window.get());
        alice.window->show();
        alice.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(alice.window.get()));
        // The agenda reaches the session before the panel is opened, and having it does not count
        // as opened.
        QTRY_COMPARE(alice.session->minutesInput(), u"Agenda"_s);
        QVERIFY(!alice.session->minutesOpened());

        minutes->open();
        QVERIFY(alice.session->minutesOpened());
        QCOMPARE(minutes->editor()->toPlainText(), u"Agenda"_s);
        // The sheet takes 60 % of the room's height, rounded: a window 601 high gives 360.6 and so
        // a sheet of 361.
        QCOMPARE(minutes->sheet()->height(), qRound(alice.window->height() * 0.6));
        QCOMPARE(minutes->sheet()->geometry().bottom(), alice.window->rect().bottom());
        QVERIFY(minutes->editor()->hasFocus());
        // Ctrl+End puts the cursor after "Agenda", so the typed words are appended wherever it
        // stood before.
        QTest::keyClick(minutes->editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(minutes->editor(), u" - decided"_s);
        QCOMPARE(alice.session->minutesInput(), u"Agenda - decided"_s);

        // A click on the room above the sheet closes it; the text stays.
        QTest::mouseClick(minutes, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!minutes->isOpen());
        QCOMPARE(alice.session->minutesInput(), u"Agenda - decided"_s);
        minutes->open();
        QCOMPARE(minutes->editor()->toPlainText(), u"Agenda - decided"_s);
        QTest::keyClick(minutes->editor(), Qt::Key_Escape);
        QVERIFY(!minutes->isOpen());
    }

    // Saves two pictures for each pair of theme and language, eight in all, with names such as
    // room-chat-panel-en-light.png. The checks here make sure the screen is ready to be taken; the
    // look itself is not compared.
    void screenshots()
    {
        const QString directory = TestEnvironment::screenshotDirectory();
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            // Screens take the theme and the language when they are made.
            Theme::apply(scheme);
            for (const bool chinese : {false, true}) {
                useLanguage(chinese);
                const QString suffix =
                    (chinese ? u"-zh-"_s : u"-en-"_s) +
                    (scheme == Theme::Scheme::Dark ? u"dark.png"_s : u"light.png"_s);
                Participant &alice = m_rooms.person(chinese ? u"爱丽丝"_s : u"Alice"_s);
                // Long names in both scripts show how the panel fits a sender's name that is too
                // wide.
                Participant &bob = m_rooms.person(
                    chinese ? u"鲍勃·一个很长很长很长很长很长很长很长很长的名字"_s
                            : u"Bob with a very long name that fades out at the end"_s);
                const Json meeting =
                    m_rooms.meetingOf(alice, {&bob}, 1, chinese ? u"议程"_s : u"Agenda"_s);
                QVERIFY(m_rooms.join(alice, meeting));
                QVERIFY(m_rooms.join(bob, meeting));
                QVERIFY(m_rooms.allConnected());
                bob.session->sendChat(u"Hi! Shall we look at **the plan**?"_s);
                // Alice answers after Bob's line has arrived, so the conversation starts in the
                // intended order.
                QTRY_COMPARE(alice.session->chatMessages().size(), 1);
                alice.session->sendChat(
                    u"Sure:\n\n1. budget\n2. ~~dates~~ timeline\n\n- [x] draft\n- [ ] review\n\n"
                    u"`make release` and a [link](https://example.com)"_s);
                bob.session->sendChat(u"![chart](https://example.com/chart.png) 中文也可以"_s);
                QTRY_COMPARE(alice.session->chatMessages().size(), 3);
                ChatPanel *panel = openPanel(alice);
                auto *minutes = new MinutesPanel(*alice.session, alice.window.get());
                panel->open();
                // Waits until the panel has slid in completely, so the picture does not catch it
                // halfway.
                QTRY_COMPARE(panel->geometry().right(), alice.window->rect().right());
                QTest::qWait(100);
                QVERIFY(alice.window->grab().save(
                    QDir(directory).filePath(u"room-chat-panel"_s + suffix)));
                panel->close();
                // The chat panel must be gone before the minutes open, or both would be in the
                // second picture.
                QTRY_VERIFY(panel->isHidden());
                minutes->open();
                QTest::keyClicks(minutes->editor(), u" / "_s);
                QTest::qWait(50);
                QVERIFY(alice.window->grab().save(
                    QDir(directory).filePath(u"room-minutes-panel"_s + suffix)));
                minutes->close();
                // Needed inside the loop, since cleanup() runs after the whole function and the
                // next pass joins new participants.
                m_rooms.leaveAll();
            }
        }
    }
};

// Creates the QApplication that widgets need and runs the private slots, with initTestCase() first
// and cleanupTestCase() last.
QTEST_MAIN(ChatPanelTest)
#include "ChatPanelTest.moc"

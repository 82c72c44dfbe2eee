// The panels as the room screen offers them: host actions in the real
// members panel with the guest's controls following, the chat control and
// its badge, and the recorder's minutes button with Leave's result.
#include "MemberListProbe.h"
#include "RoomScreenFixture.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Theme.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/ChatEntry.h"
#include "room/screen/ChatPanel.h"
#include "room/screen/DevicePanel.h"
#include "room/screen/MemberActions.h"
#include "room/screen/MembersPanel.h"
#include "room/screen/MinutesButton.h"
#include "room/screen/MinutesPanel.h"
#include "room/screen/RoomControls.h"
#include "room/screen/RoomPage.h"
#include "room/screen/RoomTopBar.h"
#include "testkit/AccessibilityAudit.h"
#include "testkit/TestEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

using namespace TestKit;
using namespace RoomScreenFixture;
using namespace Qt::StringLiterals;

namespace {

// Finds a top bar button by its object name. findChild returns null for an unknown name and the
// tests use the result unchecked, so the names here must follow any renaming in the top bar.
IconButton *control(const RoomPage *page, const char *name)
{
    return page->topBar()->findChild<IconButton *>(QLatin1String(name));
}

// The action buttons' tooltips of a member's row in the members panel.
QStringList rowActions(const RoomPage *page, const QString &memberId)
{
    // The order of the tooltips counts: the tests compare the whole list, so an added, missing or
    // moved button shows up as a difference.
    return MemberListProbe::tooltips(page->membersPanel(), memberId);
}

// Presses the button on behalf of the page's user. The request goes out with whichever token is
// stored at that moment, so callers store the acting user's token first.
void pressRowAction(const RoomPage *page, const QString &memberId, const QString &tooltip)
{
    // QFAIL returns from this helper only. The failure is recorded, but the calling test goes on
    // to its next check.
    if (!MemberListProbe::press(page->membersPanel(), memberId, tooltip))
        QFAIL(qPrintable(u"no "_s + tooltip + u" on the row"_s));
}

} // namespace

// The tests share one server but no rooms: they sign in new users and, where they need a meeting,
// create their own. The fixture's account counter keeps the users apart; in a full run the first
// audit row gets alice.1 and bob.2, the next one alice.3 and bob.4.
class RoomPanelsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    // Fresh settings come first, so that the server address written at the end lands in them and
    // not in settings left from elsewhere.
    void initTestCase()
    {
        Fonts::install();
        Theme::apply(Theme::Scheme::Light);
        TestEnvironment::useFreshSettings();
        // False selects English, which the tooltips and labels compared in the tests rely on.
        useLanguage(false);
        m_server = std::make_unique<DevServer>(DevServer::Options{});
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // server.
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        writeSetting(SettingsStore::apiServerKey, m_server->address());
    }

    // Qt Test calls this after a test function or data row, failed ones included. By then the
    // test's local OpenRoom objects are gone. Theme and language go back to light and English
    // because the audit changes both and the other tests compare English texts.
    void cleanup()
    {
        closeAllDialogs();
        Theme::apply(Theme::Scheme::Light);
        useLanguage(false);
    }

    // The room, each of its panels open and the device panel over it, walked
    // as a keyboard and a screen reader meet them, in both languages and both
    // themes; no Tab stop under an open panel. Screenshots of each.
    void everyPanelPassesTheAudit_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("dark");
        // The row's tag also ends the screenshot names, so the rows do not overwrite one another:
        // the chat screen of this row is saved as audit-room-chat-en-light.png.
        QTest::newRow("en-light") << false << false;
        QTest::newRow("en-dark") << false << true;
        QTest::newRow("zh-light") << true << false;
        QTest::newRow("zh-dark") << true << true;
    }

    // Faults are collected over all the screens and reported at the end, so one run shows them all
    // instead of stopping at the first. Only the host has a page; the guest is a bare session that
    // supplies video and a chat message.
    void everyPanelPassesTheAudit()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, dark);
        // Language and theme are set before the page is built, so its texts and colours are made
        // for this variant from the start.
        useLanguage(chinese);
        Theme::apply(dark ? Theme::Scheme::Dark : Theme::Scheme::Light);
        const QString variant = QString::fromLatin1(QTest::currentDataTag());
        const Person alice = signIn(*m_server, u"Alice"_s);
        Peer guest;
        guest.person = signIn(*m_server, u"Bob"_s);
        const Json meeting = meetingOf(alice, {&guest.person});
        OpenRoom host(alice, meeting);
        QVERIFY(host.waitUntilInMeeting());
        QVERIFY(joinPeer(guest, meeting));
        // A co-host is shown on video: the guest's small window brings the
        // row and the hide-small-screen toggle.
        assignCoHost(alice, host.session(), guest.memberId());
        // This stores the guest's token for its own request. There is one stored token for the
        // whole process, so Alice's is put back before her page is used further.
        startCamera(guest);
        QTRY_VERIFY_WITH_TIMEOUT(!control(host.page(), "hideSmallControl")->isHidden(), 20000);
        useToken(alice.token);

        RoomPage *page = host.page();
        // The shortcut is read out with the description, not shown in the tooltip.
        IconButton *audio = control(page, "audioControl");
        QCOMPARE(audio->toolTip(), chinese ? u"音频"_s : u"Audio"_s);
        QVERIFY(audio->accessibleDescription().contains(u"Ctrl+D"_s));
        QCOMPARE(control(page, "videoControl")->toolTip(), chinese ? u"视频"_s : u"Video"_s);
        // A notice is drawn above the row of small windows, not over their names.
        auto *row = page->findChild<QWidget *>(u"smallWindowRow"_s);
        QTRY_VERIFY_WITH_TIMEOUT(row->isVisible(), 10000);
        page->notices().showNotice(u"Carol joined the meeting"_s);
        auto *notice = host.window()->findChild<QLabel *>(u"noticeBar"_s);
        // The label is looked up once, right after showNotice, so the bar has to exist by then;
        // only its visibility and text are waited for.
        QTRY_VERIFY(notice && notice->isVisible() && notice->text().startsWith(u"Carol"_s));
        // The row's origin is mapped into window coordinates, while the notice's geometry is
        // relative to its parent, so the two compare as long as that parent is the window. For
        // example, a row at y 560 with height 160 covers 560 to 719: a notice ending at 559
        // passes, one ending at 560 fails.
        const QRect rowArea(row->mapTo(host.window(), QPoint()), row->size());
        QVERIFY2(!notice->geometry().intersects(rowArea), "the notice covers the small windows");
        QStringList faults;
        // Saves a picture of the whole window, then audits only root. The panel argument is null
        // where no side panel covers the page, which skips the search for Tab stops beneath it.
        auto audit = [&](const QString &screen, QWidget *root, QWidget *panel) {
            QTest::qWait(300); // a panel slides in
            // A failed save returns from the lambda, not from the test: this screen's audit is
            // skipped, the failure stays recorded and the next screens still run.
            QVERIFY(host.window()->grab().save(
                QDir(TestEnvironment::screenshotDirectory())
                    .filePath(u"audit-"_s + screen + u'-' + variant + u".png"_s)));
            for (const QString &fault : AccessibilityAudit::faults(root))
                faults << screen + u": "_s + fault;
            if (!panel)
                return;
            for (const QString &under : AccessibilityAudit::tabStopsUnder(page, panel))
                faults << screen + u": Tab stop under the panel: "_s + under;
        };
        audit(u"room"_s, page, nullptr);
        page->openMembersPanel();
        QTRY_VERIFY(page->membersPanel()->isOpen());
        audit(u"room-members"_s, page->membersPanel(), page->membersPanel());
        QTest::keyClick(page->membersPanel(), Qt::Key_Escape);
        // Waits for hidden, not merely for no longer open, so that the next screen's picture and
        // audit cannot still contain this panel.
        QTRY_VERIFY(page->membersPanel()->isHidden());
        page->openChatPanel();
        QTRY_VERIFY(page->chatPanel()->isOpen());
        // Gives the audit a real entry with formatted text to walk; an empty chat would leave the
        // message view unchecked.
        guest.session->sendChat(u"Hello **all**"_s);
        QTRY_COMPARE(page->chatPanel()->entries().size(), 1);
        audit(u"room-chat"_s, page->chatPanel(), page->chatPanel());
        QTest::keyClick(page->chatPanel(), Qt::Key_Escape);
        QTRY_VERIFY(page->chatPanel()->isHidden());
        // The recorder's minutes sheet covers the room while open.
        QTest::mouseClick(page->minutesButton(), Qt::LeftButton);
        QTRY_VERIFY(page->minutesPanel()->isOpen());
        audit(u"room-minutes"_s, page->minutesPanel(), page->minutesPanel());
        QTest::keyClick(page->minutesPanel()->editor(), Qt::Key_Escape);
        QTRY_VERIFY(!page->minutesPanel()->isOpen());
        page->openDevicePanel();
        // The device panel sits on the window's page stack rather than inside the page. So the
        // audit takes the stack's top as root, and closing is recognised by the page being on top
        // again.
        QTRY_VERIFY(host.window()->topAs<DevicePanel>());
        audit(u"room-devices"_s, host.window()->top(), nullptr);
        QTest::keyClick(host.window()->top(), Qt::Key_Escape);
        QTRY_COMPARE(host.window()->top(), page);
        // The guest leaves before the verdict, because a failing check below returns at once and
        // would skip this.
        leavePeer(guest);
        // One line each: a failure message of Qt Test is cut short.
        for (const QString &fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + u" faults"_s));
    }

    // Runs two full pages in one process, so a press in Alice's panel travels through the server
    // and is checked on both sides: the guest's role and controls, and the actions the host is
    // offered next.
    void hostActionsInTheMembersPanelAndTheGuestsControlsFollow()
    {
        const Person alice = signIn(*m_server, u"Alice"_s);
        const Person bob = signIn(*m_server, u"Bob"_s);
        // The 2 starts Bob in the audience, which is why he first has a raise-hand control and no
        // video control.
        const Json meeting = meetingOf(alice, {&bob}, 2);
        OpenRoom host(alice, meeting);
        // Alice must be in the meeting before Bob's page is created, since creating it replaces
        // the stored token with his.
        QVERIFY(host.waitUntilInMeeting());
        OpenRoom guest(bob, meeting);
        QVERIFY(guest.waitUntilInMeeting());
        const QString bobId = guest.session().selfMemberId();
        RoomPage *hostPage = host.page();
        RoomPage *guestPage = guest.page();
        hostPage->openMembersPanel();
        guestPage->openMembersPanel();
        QTRY_COMPARE(rowActions(hostPage, bobId),
                     QStringList({u"Promoted to co-host"_s, u"Promoted to speaker"_s}));
        QVERIFY(rowActions(guestPage, host.session().selfMemberId()).isEmpty());
        QVERIFY(control(guestPage, "videoControl")->isHidden());
        QVERIFY(!control(guestPage, "raiseHandControl")->isHidden());

        // Appointed co-host: the guest's own controls change at once.
        useToken(alice.token);
        pressRowAction(hostPage, bobId, u"Promoted to co-host"_s);
        // The role reaches the guest through the server, so it is awaited first. The video control
        // is awaited next, and the other two are then expected to have changed along with it.
        QTRY_COMPARE(guest.session().selfRole(), std::optional<QString>(u"co-host"_s));
        QTRY_VERIFY(!control(guestPage, "videoControl")->isHidden());
        QVERIFY(!control(guestPage, "screenShareControl")->isHidden());
        QVERIFY(control(guestPage, "raiseHandControl")->isHidden());
        QTRY_COMPARE(rowActions(hostPage, bobId), QStringList({u"Demoted to audience"_s}));

        // Back to the audience, camera on before: it goes off with the role.
        guest.session().setCameraOn(true);
        // Both the session's camera flag and the track's enabled state are turned on, so that the
        // checks after the demotion can see both of them go off.
        guest.session().setLocalVideoEnabled(true);
        useToken(alice.token);
        pressRowAction(hostPage, bobId, u"Demoted to audience"_s);
        QTRY_VERIFY(control(guestPage, "videoControl")->isHidden());
        QVERIFY(!control(guestPage, "raiseHandControl")->isHidden());
        QTRY_VERIFY(!guest.session().cameraOn());
        // The track is disabled, not removed: the stream still has to hold a first video track
        // here.
        QVERIFY(!guest.session().localStream()->firstVideoTrack()->enabled());
        QTRY_COMPARE(rowActions(hostPage, bobId),
                     QStringList({u"Promoted to co-host"_s, u"Promoted to speaker"_s}));
    }

    void chatControlOpensThePanelAndItsBadgeCounts()
    {
        const Person alice = signIn(*m_server, u"Alice"_s);
        const Person bob = signIn(*m_server, u"Bob"_s);
        const Json meeting = meetingOf(alice, {&bob});
        OpenRoom host(alice, meeting);
        QVERIFY(host.waitUntilInMeeting());
        OpenRoom guest(bob, meeting);
        QVERIFY(guest.waitUntilInMeeting());
        IconButton *chat = control(host.page(), "chatControl");

        guest.session().sendChat(u"one"_s);
        guest.session().sendChat(u"two"_s);
        // Both messages arrive while the panel is closed, so the badge reaches 2. Opening the
        // panel clears the count but keeps the two entries.
        QTRY_COMPARE(chat->badge(), 2);
        QTest::mouseClick(chat, Qt::LeftButton);
        QTRY_VERIFY(host.page()->chatPanel()->isOpen());
        QTRY_COMPARE(chat->badge(), 0);
        QCOMPARE(host.page()->chatPanel()->entries().size(), 2);
        // Escape closes it through the session.
        QTest::keyClick(host.page()->chatPanel(), Qt::Key_Escape);
        // The session's flag has to change within the key press itself, so it is checked without
        // waiting; the panel may take longer to hide.
        QVERIFY(!host.session().chatPanelOpen());
        QTRY_VERIFY(host.page()->chatPanel()->isHidden());
    }

    void devicesControlOpensThePanelOverTheRunningRoom()
    {
        const Person alice = signIn(*m_server, u"Alice"_s);
        const Json meeting = meetingOf(alice, {});
        OpenRoom host(alice, meeting);
        QVERIFY(host.waitUntilInMeeting());
        // Kept to show at the end that opening and closing the device panel left the room with the
        // very same stream.
        MediaStream *local = host.session().localStream();
        host.session().setLocalAudioEnabled(false); // as the Audio control turns it off
        IconButton *chat = control(host.page(), "chatControl");
        IconButton *devices = control(host.page(), "devicesControl");
        QCOMPARE(devices->accessibleName(), u"Devices"_s);

        // By keyboard: Tab from Chat reaches Devices, Space opens the panel.
        chat->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chat, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), devices);
        QTest::keyClick(devices, Qt::Key_Space);
        QTRY_VERIFY(host.window()->topAs<DevicePanel>());
        auto *panel = host.window()->topAs<DevicePanel>();
        QCOMPARE(panel->title(), u"Devices"_s);
        // It previews the room's own capture, on the room's engine.
        QCOMPARE(panel->check()->engine(), host.session().engine());
        // The preview may not exist yet when the panel opens, hence the null check; a frame count
        // above zero shows that capture really reaches it.
        QTRY_VERIFY(panel->check()->preview() && panel->check()->preview()->frameCount() > 0);
        // A guarded pointer, because closing the panel may delete the preview. Afterwards a null
        // pointer and a disposed renderer both count as released.
        QPointer<VideoRenderer> preview = panel->check()->preview();
        // The flat meter and the dark preview are explained (the camera is
        // off until the Video control turns it on).
        QTRY_VERIFY(panel->microphoneOffNote()->isVisible());
        QVERIFY(panel->cameraOffNote()->isVisible());
        QCOMPARE(panel->levelMeter()->value(), 0);
        QVERIFY(host.window()->grab().save(
            QDir(TestEnvironment::screenshotDirectory()).filePath(u"device-panel-in-room.png"_s)));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(host.window()->top(), host.page());
        QVERIFY(!preview || preview->disposed());
        QVERIFY(!host.session().closing());
        QCOMPARE(host.session().localStream(), local);
        // The preview's end must not stop the capture it borrowed: the room's own video track has
        // to stay live.
        QVERIFY(!local->firstVideoTrack()->ended());
    }

    void minutesButtonForTheRecorderAndLeavesResult()
    {
        const Person alice = signIn(*m_server, u"Alice"_s);
        const Person bob = signIn(*m_server, u"Bob"_s);
        Json meeting = meetingOf(alice, {&bob}); // the host records
        // Set on the local copy handed to both pages; it becomes the editor's starting text.
        meeting["Minutes"] = "Notes";
        {
            // The inner scope closes Bob's room before the recorder's opens. No wait for the
            // connection is needed, as the button's absence is checked straight after the page is
            // built.
            OpenRoom guest(bob, meeting);
            QVERIFY(!guest.page()->minutesButton());
        }
        OpenRoom recorder(alice, meeting);
        MinutesButton *button = recorder.page()->minutesButton();
        QVERIFY(button);
        QCOMPARE(button->text(), u"Meeting minutes"_s);
        QCOMPARE(button->accessibleName(), button->text());
        // Also while the room is still connecting.
        QTest::mouseClick(button, Qt::LeftButton);
        MinutesPanel *panel = recorder.page()->minutesPanel();
        QVERIFY(panel->isOpen());
        QTRY_COMPARE(panel->editor()->toPlainText(), u"Notes"_s);
        // The typed text goes in at the cursor, so the expected result also requires the cursor to
        // stand after the loaded notes: "Notes" plus " and more" gives "Notes and more".
        QTest::keyClicks(panel->editor(), u" and more"_s);
        QTest::keyClick(panel->editor(), Qt::Key_Escape);
        QVERIFY(!panel->isOpen());
        QTest::mouseClick(control(recorder.page(), "leaveControl"), Qt::LeftButton);
        QTRY_VERIFY(recorder.result().finished());
        // Closing the panel keeps the edit, and leaving finishes the page with the edited text as
        // its result.
        QCOMPARE(recorder.result().value(), QVariant(u"Notes and more"_s));
    }

    // The user is also named as the minutes' recorder, so the missing button is due to the room
    // being personal and not to a lack of that role. The room's ID is the user's ID negated: user
    // 7 gets room -7.
    void noMinutesButtonInAPersonalRoom()
    {
        const Person alice = signIn(*m_server, u"Alice"_s);
        Json personal = Json{
            {"ID", -jsonInt(alice.user, "ID")},           {"UserID", jsonInt(alice.user, "ID")},
            {"MinutesUserID", jsonInt(alice.user, "ID")}, {"Code", "x"},
            {"SFU", toStd(m_server->address())},          {"TURN", ""}};
        OpenRoom room(alice, personal);
        QVERIFY(!room.page()->minutesButton());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(RoomPanelsTest)
#include "RoomPanelsTest.moc"

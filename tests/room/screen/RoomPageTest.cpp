// The room screen driven as its user would: a real RoomPage whose session
// meets far ends (bare room sessions with test patterns) on the development
// server's SFU, in meeting SFU mode and in hosted mode.
#include "MemberListProbe.h"
#include "RoomScreenFixture.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/NoticeBar.h"
#include "app/widgets/Theme.h"
#include "planning/MarkdownViewPage.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/MediaTrack.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/ChatInput.h"
#include "room/screen/ChatPanel.h"
#include "room/screen/FadingTitle.h"
#include "room/screen/LargeView.h"
#include "room/screen/MembersPanel.h"
#include "room/screen/RaisedHandNotice.h"
#include "room/screen/RoomControls.h"
#include "room/screen/RoomTopBar.h"
#include "room/screen/ScreenPickerDialog.h"
#include "room/screen/SidePanel.h"
#include "room/screen/SmallWindowRow.h"
#include "room/screen/VideoTile.h"
#include "testkit/TestEnvironment.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace TestKit;
using namespace RoomScreenFixture;
using namespace Qt::StringLiterals;

namespace {

constexpr int roomTimeout = 20000;

QStringList visibleControls(const RoomPage *page)
{
    QStringList names;
    for (QWidget *control : page->topBar()->controls()->orderedControls()) {
        if (!control->isHidden())
            names.append(control->objectName());
    }
    return names;
}

IconButton *control(const RoomPage *page, const char *name)
{
    return page->topBar()->findChild<IconButton *>(QLatin1String(name));
}

QStringList headings(const RoomPage *page)
{
    return MemberListProbe::headings(page->membersPanel());
}

QStringList rowNames(const RoomPage *page)
{
    return MemberListProbe::names(page->membersPanel());
}

// The members panel's rows are rebuilt with deleteLater: let the old ones go.
void settle()
{
    QTest::qWait(50);
}

void screenshot(QWidget *window, const QString &name)
{
    // Join notices would cover the row of small windows.
    NoticeBar::of(window)->hide();
    const QString path = TestEnvironment::screenshotDirectory() + u'/' + name + u".png"_s;
    QVERIFY2(window->grab().save(path), qPrintable(path));
}

// A chooser that answers what the test says, counting the questions.
class ScriptedChooser : public ScreenSourceChooser
{
public:
    std::optional<QString> answer;
    int asked = 0;
    QCoro::Task<std::optional<QString>> chooseSource() override
    {
        ++asked;
        co_return std::optional<QString>(answer);
    }
};

} // namespace

class RoomPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    Person m_alice, m_bob, m_carol;

    Person person(const QString &name) { return signIn(*m_server, name); }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::useFreshSettings();
        Fonts::install();
        DevServer::Options options;
        options.turn = true;
        options.hostedMode = true;
        m_server = std::make_unique<DevServer>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        RoomSession::setHostedServiceForTesting(ServerAddress::parse(m_server->hostedAddress()),
                                                u"stun:"_s + m_server->turnAddress());
        writeSetting(SettingsStore::apiServerKey, m_server->address());
        m_alice = person(u"Alice"_s);
        m_bob = person(u"Bob"_s);
        m_carol = person(u"Carol"_s);
    }

    void cleanupTestCase()
    {
        RoomSession::setHostedServiceForTesting(std::nullopt);
        m_server.reset();
    }

    void init()
    {
        useLanguage(false);
        Theme::apply(Theme::Scheme::Light);
    }

    void cleanup() { closeAllDialogs(); }

    // Which controls the local participant sees, by role and SFU mode.
    void controlsFollowRoleAndMode_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<QStringList>("expected");
        const QStringList managing{u"videoControl"_s,      u"screenShareControl"_s,
                                   u"syncScreenControl"_s, u"chatControl"_s,
                                   u"devicesControl"_s,    u"leaveControl"_s};
        const QStringList attending{u"raiseHandControl"_s, u"chatControl"_s, u"devicesControl"_s,
                                    u"leaveControl"_s};
        QTest::newRow("host, meeting SFU")
            << u"host"_s << false << QStringList(u"audioControl"_s) + managing;
        QTest::newRow("host, hosted SFU") << u"host"_s << true << managing;
        QTest::newRow("co-host, meeting SFU")
            << u"co-host"_s << false << QStringList(u"audioControl"_s) + managing;
        QTest::newRow("speaker, meeting SFU")
            << u"speaker"_s << false << QStringList(u"audioControl"_s) + attending;
        QTest::newRow("speaker, hosted SFU") << u"speaker"_s << true << attending;
        QTest::newRow("audience, meeting SFU")
            << u"audience"_s << false << QStringList(u"audioControl"_s) + attending;
    }

    void controlsFollowRoleAndMode()
    {
        QFETCH(QString, role);
        QFETCH(bool, hosted);
        QFETCH(QStringList, expected);

        const bool isHost = role == u"host"_s;
        const Json meeting = meetingOf(m_alice, {&m_bob}, role == u"audience"_s ? 2 : 1);
        Peer host{m_alice, {}, {}};
        if (role == u"co-host"_s) {
            QVERIFY(joinPeer(host, meeting));
        }
        OpenRoom room(isHost ? m_alice : m_bob, meeting, hosted);
        QVERIFY(room.waitUntilInMeeting());
        if (role == u"co-host"_s) {
            assignCoHost(m_alice, *host.session, room.session().selfMemberId());
            useToken(m_bob.token);
        }
        const QString selfRole = isHost                 ? u"host"_s
                                 : role == u"co-host"_s ? u"co-host"_s
                                                        : QString();
        QTRY_COMPARE_WITH_TIMEOUT(room.session().selfRole().value_or(u"-"_s), selfRole,
                                  roomTimeout);

        QStringList shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = visibleControls(room.page()),
                                  shown.removeAll(u"hideSmallControl"_s), shown == expected),
                                 5000);
        QCOMPARE(room.session().hostedSfu(), hosted);
        // Only hosts and co-hosts are drawn: a speaker's own preview never is.
        QCOMPARE(room.page()->largeView()->hintShown(), !isHost && role != u"co-host"_s);
        // Hide small screen is there exactly while the row has an entry,
        // displayable or not (a speaker sees no tile for the host's stream
        // only until it is displayable; the host is).
        QTRY_COMPARE_WITH_TIMEOUT(!control(room.page(), "hideSmallControl")->isHidden(),
                                  !room.session().smallRenderers().isEmpty(), 5000);
        leavePeer(host);
    }

    // An attendee raises a hand: everyone sees the notice for 5 seconds.
    // Chat that comes while the panel is closed counts on the Chat badge.
    void raisedHandAndUnreadChat()
    {
        const Json meeting = meetingOf(m_alice, {&m_bob});
        Peer host{m_alice, {}, {}};
        QVERIFY(joinPeer(host, meeting));
        OpenRoom room(m_bob, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();

        host.session->sendChat(u"Welcome, Bob"_s);
        QTRY_COMPARE_WITH_TIMEOUT(control(page, "chatControl")->badge(), 1, 10000);
        // The count is read out before the shortcut, and does not replace it.
        QCOMPARE(control(page, "chatControl")->accessibleDescription(),
                 u"1, Shortcut: Ctrl+Alt+C"_s);
        QSignalSpy scrolls(&room.session(), &RoomSession::chatScrollRequested);
        QTest::mouseClick(control(page, "chatControl"), Qt::LeftButton);
        QCOMPARE(room.session().unreadCount(), 0);
        QTRY_COMPARE(scrolls.size(), 1); // the list moves to its end once open
        QTRY_COMPARE(control(page, "chatControl")->badge(), 0);
        QCOMPARE(control(page, "chatControl")->accessibleDescription(), u"Shortcut: Ctrl+Alt+C"_s);
        QTest::mouseClick(page->chatPanel()->findChild<IconButton *>(u"panelClose"_s),
                          Qt::LeftButton);
        QVERIFY(!room.session().chatPanelOpen());

        QTest::mouseClick(control(page, "raiseHandControl"), Qt::LeftButton);
        QVERIFY(room.session().raiseHandBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!room.session().raiseHandBusy(), 10000);
        QTRY_COMPARE(page->largeView()->raisedHand()->name(), u"\u2068Bob\u2069"_s);
        QVERIFY(page->largeView()->raisedHand()->isVisible());
        QVERIFY(page->largeView()->hintShown()); // shown over the hint too
        QVERIFY(
            waitUntil([&] { return host.session->raisedHandName() == u"\u2068Bob\u2069"_s; }, 5s));
        QTRY_VERIFY_WITH_TIMEOUT(page->largeView()->raisedHand()->isHidden(), 8000);
        QVERIFY(errorMessage().isEmpty());
        leavePeer(host);
    }

    // Guarded controls do nothing until the room is connected and has its
    // capture; the Members button works from the start.
    void readyGuardHoldsUntilConnected()
    {
        const Json meeting = meetingOf(m_alice, {});
        OpenRoom room(m_alice, meeting);
        RoomPage *page = room.page();
        QVERIFY(room.session().connecting());
        QTest::mouseClick(control(page, "chatControl"), Qt::LeftButton);
        page->topBar()->controls()->toggleSmallScreens();
        page->topBar()->controls()->toggleAudio();
        QTest::mouseClick(page->topBar()->membersButton(), Qt::LeftButton);
        QVERIFY(!room.session().chatPanelOpen());
        QVERIFY(!room.session().hideSmallScreens());
        QVERIFY(room.session().membersPanelOpen());
        QTRY_VERIFY(page->membersPanel()->isVisible());
        QVERIFY(!page->topBar()->connectingIndicator()->isHidden());

        QVERIFY(room.waitUntilInMeeting());
        QTRY_VERIFY(page->topBar()->connectingIndicator()->isHidden());
        const bool microphone = room.session().microphoneOn();
        QTest::mouseClick(control(page, "audioControl"), Qt::LeftButton);
        QCOMPARE(room.session().microphoneOn(), !microphone);
        QCOMPARE(room.session().localStream()->firstAudioTrack()->enabled(), !microphone);
        QTRY_COMPARE(control(page, "audioControl")->iconName(),
                     microphone ? u"mic_off"_s : u"mic"_s);
        QTest::mouseClick(control(page, "chatControl"), Qt::LeftButton);
        QVERIFY(room.session().chatPanelOpen());
        QTRY_VERIFY(page->chatPanel()->isVisible());
    }

    // Camera and screen are one video source; the server learns whether
    // any video is sent, and the others see it in their member lists.
    void videoAndScreenShareReachTheOthers()
    {
        const Json meeting = meetingOf(m_alice, {&m_bob});
        Peer observer{m_bob, {}, {}};
        QVERIFY(joinPeer(observer, meeting));
        ScriptedChooser chooser;
        OpenRoom room(m_alice, meeting);
        room.page()->setScreenSourceChooser(&chooser);
        QVERIFY(room.waitUntilInMeeting());
        RoomSession &session = room.session();
        const QString alice = session.selfMemberId();
        auto othersSeeVideoDisabled = [&](bool disabled) {
            return waitUntil(
                [&] { return observer.session->memberVideoDisabled(alice) == disabled; }, 10s);
        };
        auto idle = [&] { return waitUntil([&] { return !session.switchingMedia(); }, 10s); };
        QVERIFY(othersSeeVideoDisabled(true));

        // Camera on: video enabled on the wire.
        QTest::mouseClick(control(room.page(), "videoControl"), Qt::LeftButton);
        QVERIFY(idle());
        QVERIFY(session.cameraOn());
        QVERIFY(session.localStream()->firstVideoTrack()->enabled());
        QVERIFY(othersSeeVideoDisabled(false));
        QTRY_COMPARE(control(room.page(), "videoControl")->iconName(), u"videocam"_s);

        // Screen share: the camera goes off, video stays on (nothing to send).
        chooser.answer = u"screen-0"_s;
        QTest::mouseClick(control(room.page(), "screenShareControl"), Qt::LeftButton);
        // Busy form: the Video control gives way to an indicator, Screen share goes.
        QTRY_VERIFY(!room.page()->topBar()->findChild<BusyIndicator *>(u"videoBusy"_s)->isHidden());
        QVERIFY(control(room.page(), "screenShareControl")->isHidden());
        QVERIFY(idle());
        QVERIFY(session.screenSharing());
        QVERIFY(!session.cameraOn());
        QCOMPARE(session.captureMode(), u"environment"_s);
        QTRY_COMPARE(control(room.page(), "screenShareControl")->iconName(),
                     u"stop_screen_share"_s);
        // A shared screen is not mirrored.
        QTRY_VERIFY(!room.page()->largeView()->tile()->mirrored());

        // Camera on while sharing: back to the camera, the share ends.
        QTest::mouseClick(control(room.page(), "videoControl"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return session.switchingMedia(); }, 1s) || session.cameraOn());
        QVERIFY(idle());
        QVERIFY(session.cameraOn());
        QVERIFY(!session.screenSharing());
        QCOMPARE(session.captureMode(), u"user"_s);
        QVERIFY(othersSeeVideoDisabled(false));

        // Camera off without a share: disabled on the wire.
        QTest::mouseClick(control(room.page(), "videoControl"), Qt::LeftButton);
        QVERIFY(othersSeeVideoDisabled(true));
        QVERIFY(idle());
        QVERIFY(!session.cameraOn());
        QVERIFY(!session.localStream()->firstVideoTrack()->enabled());

        // A picker closed without a choice changes nothing.
        chooser.answer.reset();
        const int asked = chooser.asked;
        QTest::mouseClick(control(room.page(), "screenShareControl"), Qt::LeftButton);
        QVERIFY(idle());
        QCOMPARE(chooser.asked, asked + 1);
        QVERIFY(!session.screenSharing());
        QVERIFY(!session.cameraOn());
        QCOMPARE(session.captureMode(), u"user"_s);
        QVERIFY(othersSeeVideoDisabled(true));
        QVERIFY(observer.notices.errors.isEmpty());
        leavePeer(observer);
    }

    // Screen share opens the real picker over the room; leaving it by its
    // back control changes nothing.
    void screenShareAsksThePicker()
    {
        const Json meeting = meetingOf(m_alice, {});
        OpenRoom room(m_alice, meeting);
        QVERIFY(room.waitUntilInMeeting());
        QTest::mouseClick(control(room.page(), "screenShareControl"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<ScreenPickerDialog *>(room.window()->top()));
        QTest::mouseClick(room.window()->top()->findChild<QToolButton *>(u"backButton"_s),
                          Qt::LeftButton);
        QTRY_COMPARE(room.window()->top(), room.page());
        QTRY_VERIFY(!room.session().switchingMedia());
        QVERIFY(!room.session().screenSharing());
        QCOMPARE(room.session().captureMode(), u"user"_s);
        QVERIFY(errorMessage().isEmpty());
    }

    // Tapping windows exchanges streams, sync screen moves everyone's large
    // view, and the first small window moves up when the large one leaves.
    void swapSyncAndDeparture()
    {
        const Json meeting = meetingOf(m_alice, {&m_bob});
        Peer bob{m_bob, {}, {}};
        QVERIFY(joinPeer(bob, meeting));
        OpenRoom room(m_alice, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomSession &session = room.session();
        RoomPage *page = room.page();
        const QString alice = session.selfMemberId();
        const QString bobId = bob.memberId();
        assignCoHost(m_alice, session, bobId);
        startCamera(bob);
        useToken(m_alice.token);
        QTRY_COMPARE_WITH_TIMEOUT(page->smallWindows()->keys(), QStringList{bobId}, roomTimeout);
        // The own camera is mirrored in the large view.
        QVERIFY(!page->largeView()->hintShown());
        QVERIFY(page->largeView()->tile()->mirrored());
        // A small window is a square of a fifth of the width; it asks for
        // frames that cover it, and the pipeline delivers that size.
        const int side = page->width() / 5;
        VideoTile *small = page->smallWindows()->tileOf(bobId);
        QCOMPARE(small->size(), QSize(side, side));
        QTRY_VERIFY_WITH_TIMEOUT(!small->renderer()->frameSize().isEmpty(), 10000);
        QTRY_COMPARE(small->requestedFrameSize().height(), side);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(small->renderer()->frameSize().height() - side) <= 2 &&
                                     small->renderer()->frameSize().width() > side * 3 / 2,
                                 10000);
        QTRY_VERIFY(small->paintedFrames() > 0);

        // Sync with the own preview in the large view names the own MemberID.
        QVERIFY(waitUntil([&] { return bob.session->smallRenderers().contains(alice); }, 10s));
        QTest::mouseClick(control(page, "syncScreenControl"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return bob.session->bigScreenKey() == alice; }, 10s));
        QTRY_VERIFY(!session.syncScreenBusy());

        // Tap Bob's window: he is large, the own preview goes to the row's end.
        VideoTile *bobTile = page->smallWindows()->tileOf(bobId);
        QVERIFY(bobTile);
        QTest::mouseClick(bobTile, Qt::LeftButton);
        QCOMPARE(session.bigScreenKey(), bobId);
        QTRY_COMPARE(page->smallWindows()->keys(), QStringList{QString()});
        QTRY_COMPARE(page->largeView()->tile()->label(), u"\u2068Bob\u2069"_s);
        QVERIFY(!page->largeView()->tile()->mirrored());
        QTRY_VERIFY(page->largeView()->tile()->renderer()->frameSize().width() > 0);
        // A resized window asks again.
        const QSize asked = page->largeView()->tile()->requestedFrameSize();
        room.window()->resize(700, 600);
        QTRY_VERIFY(page->largeView()->tile()->requestedFrameSize() != asked);
        QTRY_COMPARE(page->smallWindows()->side(), page->width() / 5);

        // A tap on the large view flips the fit; another stream resets it.
        QCOMPARE(page->largeView()->tile()->effectiveFit(), VideoTile::Fit::Cover); // 16:9 covers
        QTest::mouseClick(page->largeView()->tile(), Qt::LeftButton);
        QCOMPARE(session.bigScreenFit(), RoomSession::ScreenFit::Contain);
        QTest::mouseClick(page->largeView()->tile(), Qt::LeftButton);
        QCOMPARE(session.bigScreenFit(), RoomSession::ScreenFit::Cover);

        // Bob syncs his large view (Alice): Alice's own preview comes back large.
        useToken(m_bob.token);
        waitForTask(Api::syncScreen(session.sfuAddress(), jsonInt(meeting, "ID"), alice), 20s);
        useToken(m_alice.token);
        QTRY_COMPARE_WITH_TIMEOUT(session.bigScreenKey(), QString(), 10000);
        QCOMPARE(session.bigScreenFit(), RoomSession::ScreenFit::None);
        QTRY_COMPARE(page->smallWindows()->keys(), QStringList{bobId});

        // Bob large again, then he leaves: the first small window (the own
        // preview) moves up.
        page->swapIntoLargeView(bobId);
        QCOMPARE(session.bigScreenKey(), bobId);
        leavePeer(bob);
        QTRY_COMPARE_WITH_TIMEOUT(session.bigScreenKey(), QString(), 10000);
        QTRY_VERIFY(page->smallWindows()->keys().isEmpty());
        QVERIFY(!page->largeView()->hintShown());
        QVERIFY(session.smallRenderers().isEmpty());
    }

    // Search narrows speakers and audience, never the host or co-hosts, and
    // every heading stays while its group has anyone.
    void membersPanelFilterKeepsHeadings()
    {
        const Json meeting = meetingOf(m_alice, {&m_bob, &m_carol});
        OpenRoom room(m_alice, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();
        Peer bob{m_bob, {}, {}};
        Peer carol{m_carol, {}, {}};
        QVERIFY(joinPeer(bob, meeting));
        QVERIFY(joinPeer(carol, meeting));
        useToken(m_alice.token);
        // A new member is announced.
        QTRY_VERIFY_WITH_TIMEOUT(
            NoticeBar::of(room.window())->text().contains(u"joined the meeting"_s), 10000);
        waitForTask(Api::disallowMember(room.session().sfuAddress(), jsonInt(meeting, "ID"),
                                        carol.memberId()),
                    20s);

        QTest::mouseClick(page->topBar()->membersButton(), Qt::LeftButton);
        QTRY_VERIFY(page->membersPanel()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(page), (QStringList{u"Alice"_s, u"Bob"_s, u"Carol"_s}),
                                  10000);
        QCOMPARE(headings(page), (QStringList{u"Host"_s, u"Speakers"_s, u"Audience"_s}));
        QVERIFY(page->membersPanel()->briefButton()->isVisible());
        QCOMPARE(MemberListProbe::count(page->membersPanel(),
                                        [](const MemberListModel::Row &r) {
                                            return r.group == MemberListModel::Group::Audience;
                                        }),
                 1);

        struct Case
        {
            QString typed;
            QStringList rows;
        };
        const QList<Case> cases{{u"Bo"_s, {u"Alice"_s, u"Bob"_s}},
                                {u"bob"_s, {u"Alice"_s}}, // case-sensitive
                                {u"zzz"_s, {u"Alice"_s}},
                                {QString(), {u"Alice"_s, u"Bob"_s, u"Carol"_s}}};
        for (const Case &c : cases) {
            QLineEdit *search = page->membersPanel()->searchField();
            search->clear();
            QTest::keyClicks(search, c.typed);
            QCOMPARE(room.session().memberFilter(), c.typed);
            QTRY_COMPARE(rowNames(page), c.rows);
            settle();
            QCOMPARE(headings(page), (QStringList{u"Host"_s, u"Speakers"_s, u"Audience"_s}));
        }
        // A member with an action under way shows a busy indicator in place
        // of the row's icon; the other rows keep theirs.
        room.session().setMemberBusy(bob.memberId(), true);
        QTRY_COMPARE(MemberListProbe::busyRows(page->membersPanel()), 1);
        QVERIFY(MemberListProbe::row(page->membersPanel(), bob.memberId())->busy);
        room.session().setMemberBusy(bob.memberId(), false);
        QTRY_COMPARE(MemberListProbe::busyRows(page->membersPanel()), 0);

        // Meeting Brief opens the brief over the room; back returns to it.
        QTest::mouseClick(page->membersPanel()->briefButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<MarkdownViewPage *>(room.window()->top()));
        QCOMPARE(room.window()->top()->title(), u"Weekly planning"_s);
        QTest::mouseClick(room.window()->top()->findChild<QToolButton *>(u"backButton"_s),
                          Qt::LeftButton);
        QTRY_COMPARE(room.window()->top(), page);
        QVERIFY(!room.session().closing());
        // Closing the panel is kept in the session.
        QTest::mouseClick(page->membersPanel()->findChild<IconButton *>(u"panelClose"_s),
                          Qt::LeftButton);
        QVERIFY(!room.session().membersPanelOpen());
        leavePeer(bob);
        leavePeer(carol);
    }

    // A host without camera or microphone enters, is told once of each, and
    // Audio and Video explain in the error dialog instead of switching; a
    // camera that comes later is used by the next press.
    void missingDevicesAreToldAndTheControlsExplain_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << false;
        QTest::newRow("zh") << true;
    }

    void missingDevicesAreToldAndTheControlsExplain()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        auto sources = std::make_shared<TestSources>();
        sources->cameraPresent = false;
        sources->microphonePresent = false;
        Peer bob{m_bob, {}, {}};
        const Json meeting = meetingOf(m_alice, {&m_bob});
        QVERIFY(joinPeer(bob, meeting));
        OpenRoom room(m_alice, meeting, false, sources);
        QVERIFY(room.waitUntilInMeeting());
        // Bob co-hosts with his camera on, so his window is drawn.
        waitForTask(
            Api::assignCoHost(room.session().sfuAddress(), jsonInt(meeting, "ID"), bob.memberId()),
            20s);
        startCamera(bob);
        useToken(m_alice.token);
        RoomPage *page = room.page();
        NoticeBar *bar = NoticeBar::of(room.window());
        const QString noCamera = chinese ? u"未找到摄像头"_s : u"No camera found"_s;
        QTRY_COMPARE_WITH_TIMEOUT(bar->isVisible() ? bar->text() : QString(), noCamera,
                                  roomTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            room.session().smallRenderers().value(bob.memberId()) &&
                room.session().smallRenderers().value(bob.memberId())->frameCount() > 5,
            roomTimeout);
        // The pictures show one of the two notices (each stays 3 s).
        const QString noMicrophone = chinese ? u"未找到麦克风"_s : u"No microphone found"_s;
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() &&
                                     (bar->text() == noCamera || bar->text() == noMicrophone),
                                 roomTimeout);
        const QString name = u"room-no-camera-"_s + (chinese ? u"zh"_s : u"en"_s);
        QVERIFY(room.window()->grab().save(TestEnvironment::screenshotDirectory() + u'/' + name +
                                           u".png"_s));
        QVERIFY(!room.session().microphoneOn());

        QTest::mouseClick(control(page, "audioControl"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(),
                     chinese
                         ? u"未找到麦克风。请连接麦克风后再打开音频。"_s
                         : u"No microphone found. Connect a microphone to turn on your audio."_s);
        closeErrorDialog();
        QVERIFY(!room.session().microphoneOn());
        QTest::mouseClick(control(page, "videoControl"), Qt::LeftButton);
        QTRY_COMPARE(errorMessage(),
                     chinese ? u"未找到摄像头。请连接摄像头后再打开视频。"_s
                             : u"No camera found. Connect a camera to turn on your video."_s);
        closeErrorDialog();
        QTest::qWait(300);
        QVERIFY(!room.session().cameraOn());
        QVERIFY(!room.session().switchingMedia());
        QVERIFY(!room.session().localStream()->firstVideoTrack()->enabled());
        QVERIFY(room.session().memberVideoDisabled(QString()));

        // Plugged in: the next press turns it on, and Bob is told of the video.
        sources->cameraPresent = true;
        QTest::mouseClick(control(page, "videoControl"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(room.session().cameraOn(), 10000);
        QVERIFY(!room.session().localStream()->firstVideoTrack()->standIn());
        QVERIFY(room.session().localStream()->firstVideoTrack()->enabled());
        QTRY_VERIFY_WITH_TIMEOUT(!bob.session->memberVideoDisabled(room.session().selfMemberId()),
                                 10000);
        QVERIFY(errorMessage().isEmpty());
        leavePeer(bob);
    }

    // A room that cannot start shows one dialog and closes with no result;
    // a personal room has no Meeting Brief.
    void failedStartClosesWithoutResult()
    {
        Json meeting{{"ID", -4},
                     {"UserID", jsonInt(m_alice.user, "ID")},
                     {"MinutesUserID", 0},
                     {"IsAudienceDefault", 1},
                     {"Topic", "Alice's room"},
                     {"Description", ""},
                     {"Minutes", "kept"},
                     {"Code", "x"},
                     {"SFU", "no-port-here"},
                     {"TURN", ""}};
        OpenRoom room(m_alice, meeting);
        QVERIFY(room.page()->membersPanel()->briefButton()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(errorMessage().startsWith(u"ri:"_s), 10000);
        closeErrorDialog();
        QTRY_VERIFY(room.result().finished());
        QVERIFY(!room.result().value().isValid());
    }

    void leaveReturnsMinutesOnlyWhenOpened_data()
    {
        QTest::addColumn<bool>("minutesOpened");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("never opened") << false << QVariant();
        QTest::newRow("opened") << true << QVariant(u"typed in the room"_s);
    }

    void leaveReturnsMinutesOnlyWhenOpened()
    {
        QFETCH(bool, minutesOpened);
        QFETCH(QVariant, expected);
        Json meeting = meetingOf(m_alice, {});
        OpenRoom room(m_alice, meeting);
        QVERIFY(room.waitUntilInMeeting());
        room.session().setMinutesInput(u"typed in the room"_s);
        if (minutesOpened)
            room.session().setMinutesOpened(true);
        QPointer<RoomSession> session = &room.session();
        QTest::mouseClick(control(room.page(), "leaveControl"), Qt::LeftButton);
        QTRY_VERIFY(room.result().finished());
        QCOMPARE(room.result().value(), expected);
        QVERIFY(errorMessage().isEmpty());
        // The room is released after the page.
        QTRY_VERIFY_WITH_TIMEOUT(!session, 10000);
    }

    // Every focusable control has a name in the screen's language, Tab
    // reaches each control, and the keyboard acts on them.
    void keyboardAndScreenReader_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }

    void keyboardAndScreenReader()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        const Json meeting = meetingOf(m_alice, {&m_bob});
        Peer bob{m_bob, {}, {}};
        QVERIFY(joinPeer(bob, meeting));
        OpenRoom room(m_alice, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();
        assignCoHost(m_alice, room.session(), bob.memberId());
        useToken(m_alice.token);
        QTRY_VERIFY_WITH_TIMEOUT(page->smallWindows()->tileOf(bob.memberId()), roomTimeout);
        QCOMPARE(control(page, "leaveControl")->accessibleName(), chinese ? u"退出"_s : u"Leave"_s);
        // The tooltip is the control's text alone; the shortcut is told in
        // the accessible description.
        QCOMPARE(control(page, "audioControl")->toolTip(), chinese ? u"音频"_s : u"Audio"_s);
        QCOMPARE(control(page, "audioControl")->accessibleDescription(),
                 chinese ? u"快捷键：Ctrl+D"_s : u"Shortcut: Ctrl+D"_s);
        QCOMPARE(control(page, "leaveControl")->accessibleDescription(),
                 chinese ? u"快捷键：Ctrl+Shift+H"_s : u"Shortcut: Ctrl+Shift+H"_s);

        // Tab from the Members button reaches every shown control and window.
        QList<QWidget *> expected{page->topBar()->membersButton()};
        for (QWidget *widget : page->topBar()->controls()->orderedControls()) {
            if (!widget->isHidden())
                expected.append(widget);
        }
        expected.append(page->largeView()->tile());
        expected.append(page->smallWindows()->tileOf(bob.memberId()));
        room.window()->activateWindow();
        page->topBar()->membersButton()->setFocus();
        QList<QWidget *> reached;
        for (int i = 0; i < 20; ++i) {
            reached.append(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget *widget : expected)
            QVERIFY2(reached.contains(widget), qPrintable(widget->objectName()));

        // Enter on a small window swaps it in; Ctrl+D toggles the microphone.
        QTest::keyClick(page->smallWindows()->tileOf(bob.memberId()), Qt::Key_Return);
        QCOMPARE(room.session().bigScreenKey(), bob.memberId());
        const bool microphone = room.session().microphoneOn();
        QTest::keyClick(page->largeView()->tile(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(room.session().microphoneOn(), !microphone);
        // Space on the Members button opens the panel.
        QTest::keyClick(page->topBar()->membersButton(), Qt::Key_Space);
        QTRY_VERIFY(page->membersPanel()->isVisible());
        QTRY_VERIFY(!rowNames(page).isEmpty());

        // No focusable control without a name, panels open included.
        QStringList unnamed;
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            if (!node)
                return;
            const QAccessible::State state = node->state();
            if (state.focusable && !state.invisible &&
                node->text(QAccessible::Name).trimmed().isEmpty()) {
                QObject *object = node->object();
                unnamed.append(object ? object->objectName() + u'(' +
                                            QString::fromLatin1(object->metaObject()->className()) +
                                            u')'
                                      : u"?"_s);
            }
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(room.window()));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        leavePeer(bob);
    }

    // Each shortcut presses its control wherever the focus is in the room,
    // the chat field included; an absent control takes no key, and the
    // Leave shortcut leaves as the button does.
    void shortcutsActFromAnywhereInTheRoom()
    {
        const Json meeting = meetingOf(m_alice, {&m_bob});
        Peer host{m_alice, {}, {}};
        QVERIFY(joinPeer(host, meeting));
        OpenRoom room(m_bob, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();
        RoomSession &session = room.session();
        room.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(room.window()));
        QWidget *tile = page->largeView()->tile();
        tile->setFocus();

        QTest::keyClick(tile, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(session.chatPanelOpen());
        QTRY_VERIFY(page->chatPanel()->isVisible());
        QWidget *field = page->chatPanel()->input();
        field->setFocus();
        const bool microphone = session.microphoneOn();
        QTest::keyClick(field, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(session.microphoneOn(), !microphone);
        QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(session.membersPanelOpen());
        QCOMPARE(page->chatPanel()->input()->toPlainText(), QString());

        // An attendee has no Video control: its key does nothing.
        const bool camera = session.cameraOn();
        QTest::keyClick(tile, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!session.switchingMedia());
        QCOMPARE(session.cameraOn(), camera);

        QTest::keyClick(tile, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(session.raiseHandBusy());
        QVERIFY(
            waitUntil([&] { return host.session->raisedHandName() == u"\u2068Bob\u2069"_s; }, 10s));
        QTRY_VERIFY_WITH_TIMEOUT(!session.raiseHandBusy(), 10000);

        session.setMinutesInput(u"not opened"_s);
        QTest::keyClick(tile, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(room.result().finished());
        QCOMPARE(room.result().value(), QVariant());
        QVERIFY(errorMessage().isEmpty());
        leavePeer(host);
    }

    // The room as its users see it, in both languages and themes.
    void screenshots_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << false;
        QTest::newRow("zh") << true;
    }

    void screenshots()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        const QString language = chinese ? u"zh"_s : u"en"_s;
        Person dan = person(u"Dan"_s);
        Person erin = person(u"Erin Wright-Castellanos"_s);
        const QString topic =
            chinese ? u"季度规划评审：路线图、预算与招聘计划（第二轮讨论）"_s
                    : u"Quarterly planning review: roadmap, budget and hiring plans for the "
                      u"coming two quarters (second round)"_s;
        const Json meeting = meetingOf(m_alice, {&m_bob, &m_carol, &dan, &erin}, 2, topic);
        std::vector<std::unique_ptr<Peer>> peers;
        for (const Person *who : {&m_bob, &m_carol, &dan, &erin}) {
            peers.push_back(std::make_unique<Peer>(Peer{*who, {}, {}}));
            QVERIFY(joinPeer(*peers.back(), meeting));
        }
        {
            OpenRoom room(m_alice, meeting);
            QVERIFY(room.waitUntilInMeeting());
            // Bob, Carol and Dan co-host; Erin stays in the audience.
            for (int i = 0; i < 3; ++i)
                waitForTask(Api::assignCoHost(room.session().sfuAddress(), jsonInt(meeting, "ID"),
                                              peers[i]->memberId()),
                            20s);
            for (auto &peer : peers)
                startCamera(*peer);
            useToken(m_alice.token);
            RoomPage *page = room.page();
            QTest::mouseClick(control(page, "videoControl"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(room.session().cameraOn(), 10000);
            // Bob, Carol and Dan in the row (Erin is not drawn), then Bob large.
            QTRY_COMPARE_WITH_TIMEOUT(page->smallWindows()->keys().size(), 3, roomTimeout);
            page->swapIntoLargeView(peers[0]->memberId());
            QTRY_COMPARE(page->smallWindows()->keys().size(), 3);
            QTest::qWait(1500); // frames in every window
            QTest::mouseClick(control(page, "audioControl"), Qt::LeftButton);
            screenshot(room.window(), u"room-host-"_s + language + u"-light"_s);
            Theme::apply(Theme::Scheme::Dark);
            QTest::qWait(200);
            screenshot(room.window(), u"room-host-"_s + language + u"-dark"_s);
            page->openMembersPanel();
            QTest::qWait(400);
            screenshot(room.window(), u"room-members-"_s + language + u"-dark"_s);
            Theme::apply(Theme::Scheme::Light);
            QTest::qWait(200);
            screenshot(room.window(), u"room-members-"_s + language + u"-light"_s);
            page->session().setMembersPanelOpen(false);
            // A row of 4: Erin's window is drawn once she co-hosts too.
            waitForTask(Api::assignCoHost(room.session().sfuAddress(), jsonInt(meeting, "ID"),
                                          peers[3]->memberId()),
                        20s);
            startCamera(*peers[3]);
            useToken(m_alice.token);
            auto rowState = [&] {
                QStringList state;
                for (const QString &key : room.session().smallRenderers().keys())
                    state.append(key + u'=' + room.session().memberLabel(key) + u':' +
                                 room.session().memberRoles().value(key, u"?"_s));
                for (auto &peer : peers)
                    state.append(peer->person.name + u'=' + peer->memberId());
                return state.join(u", "_s);
            };
            QTRY_VERIFY2_WITH_TIMEOUT(page->smallWindows()->keys().size() == 4,
                                      qPrintable(rowState()), roomTimeout);
            QTest::qWait(1500);
            screenshot(room.window(), u"room-row-of-4-"_s + language + u"-light"_s);
            // A narrow window: the topic fades out at the end of its second line,
            // the row scrolls sideways.
            room.window()->resize(560, 640);
            QTRY_VERIFY(page->topBar()->title()->overflows());
            QTest::qWait(300);
            screenshot(room.window(), u"room-narrow-"_s + language + u"-light"_s);
            waitForTask(Api::disallowMember(room.session().sfuAddress(), jsonInt(meeting, "ID"),
                                            peers[3]->memberId()),
                        20s);
        }
        // Erin's view: the audience sees the hint until she taps a window.
        {
            OpenRoom room(erin, meeting);
            QVERIFY(room.waitUntilInMeeting());
            QTRY_COMPARE_WITH_TIMEOUT(room.page()->smallWindows()->keys().size(), 3, roomTimeout);
            QTest::qWait(1500);
            QVERIFY(room.page()->largeView()->hintShown());
            screenshot(room.window(), u"room-audience-"_s + language + u"-light"_s);
            room.page()->swapIntoLargeView(peers[1]->memberId());
            QTest::qWait(800);
            screenshot(room.window(), u"room-audience-large-"_s + language + u"-light"_s);
        }
        for (auto &peer : peers)
            leavePeer(*peer);
    }
};

QTEST_MAIN(RoomPageTest)
#include "RoomPageTest.moc"

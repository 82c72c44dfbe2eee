// The app's room screen and demo participants as processes of their own, in
// one meeting of the development server: what a user sees of a host who is
// somebody else's program, and a host's screen with four others in it.
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/LargeView.h"
#include "room/screen/MemberListProbe.h"
#include "room/screen/MembersPanel.h"
#include "room/screen/RoomScreenFixture.h"
#include "room/screen/SmallWindowRow.h"
#include "room/screen/VideoTile.h"
#include "testkit/DemoParticipantProcess.h"
#include "testkit/TestEnvironment.h"

#include <QLabel>

using namespace TestKit;
using namespace RoomScreenFixture;
using namespace Qt::StringLiterals;

namespace {

// In milliseconds. The QTRY macros poll and go on as soon as their condition holds, so this long
// limit costs time only when a test is about to fail; it leaves room for processes to start and
// for video to begin to flow.
constexpr int roomTimeout = 30000;

// The window in the light and in the dark theme: NAME-light.png, NAME-dark.png.
void screenshot(QWidget *window, const QString &name)
{
    // Each pass switches the theme of the running app and then lets the event loop run for a
    // moment, so that the window is repainted in the new colours before it is grabbed.
    for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
        Theme::apply(scheme);
        QTest::qWait(150);
        const QString path = TestEnvironment::screenshotDirectory() + u'/' + name +
                             (scheme == Theme::Scheme::Dark ? u"-dark.png"_s : u"-light.png"_s);
        QVERIFY2(window->grab().save(path), qPrintable(path));
    }
    // Back to light, so that the steps after a screenshot, and the rows after this one, start from
    // the same theme.
    Theme::apply(Theme::Scheme::Light);
}

QStringList rowNames(const RoomPage *page)
{
    return MemberListProbe::names(page->membersPanel());
}

// Distinct colours in a sample of the image: a placeholder icon or a black
// area has very few, a video frame many.
int colourCount(const QImage &image)
{
    // Reads every seventh pixel in both directions, about one in 49. A 640x360 image gives 92
    // columns by 52 rows, 4784 samples. An image without pixels gives 0.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

} // namespace

// One server serves all the rows. Each row signs its people in and makes a meeting of its own, so
// a test relies on nothing that an earlier one left in a room.
class RoomWithDemoParticipantTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;

    // Starts one participant as a child process and hands it to the caller, who owns it. The
    // meeting is named as ID, dash, code. The result is null when the process does not start, so
    // callers check it before use. Being started is not yet being in the meeting: for that,
    // callers wait for the line "ready".
    std::unique_ptr<DemoParticipantProcess> participant(const QString &email, const QString &name,
                                                        const Json &meeting, bool sendOnly)
    {
        QStringList arguments{
            u"--server"_s,
            m_server->address(),
            u"--data"_s,
            m_server->dataDirectory(),
            u"--email"_s,
            email,
            u"--name"_s,
            name,
            u"--meeting"_s,
            QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code")};
        if (sendOnly)
            arguments << u"--send-only"_s;
        auto process = std::make_unique<DemoParticipantProcess>(arguments);
        return process->start() ? std::move(process) : nullptr;
    }

    static QString emailOf(const Person &person) { return jsonString(person.user, "Email"); }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::useFreshSettings();
        Fonts::install();
        DevServer::Options options;
        options.turn = true; // meetings name it
        m_server = std::make_unique<DevServer>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        // Comes after start(), because the address is taken from the running server, and after the
        // fresh settings, which are set up first.
        writeSetting(SettingsStore::apiServerKey, m_server->address());
    }

    void cleanupTestCase() { m_server.reset(); }

    void audienceSeesAndListsTheDemoHost_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("viewerName");
        QTest::newRow("en") << false << u"Bob"_s;
        // The Chinese name has to survive the way through the server and the other process: it is
        // expected back in the member list and in the line "joined 王博文".
        QTest::newRow("zh") << true << u"王博文"_s;
    }

    void audienceSeesAndListsTheDemoHost()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, viewerName);
        useLanguage(chinese);
        const Person host = signIn(*m_server, u"Alice"_s);
        const Person viewer = signIn(*m_server, viewerName);
        // Newcomers are audience: the viewer sees the host only.
        const Json meeting =
            meetingOf(host, {&viewer}, 2, chinese ? u"周例会"_s : u"Weekly planning"_s);
        auto alice = participant(emailOf(host), u"Alice"_s, meeting, false);
        QVERIFY(alice);
        // The viewer's room is opened only after the host has reported itself ready. If that line
        // never comes, the failure prints everything the process wrote.
        QVERIFY2(!alice->waitForLine(u"ready"_s).isEmpty(), qPrintable(alice->lines().join(u'\n')));

        OpenRoom room(viewer, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();
        QTRY_VERIFY_WITH_TIMEOUT(room.session().hostMember().has_value(), roomTimeout);
        // Kept as a string of its own, because the id is needed again at the end, when the host
        // has left and the test looks for what remains of the window.
        const QString hostId = jsonString(*room.session().hostMember(), "MemberID");

        // The host's window in the row; tapped, it fills the large view.
        QTRY_VERIFY_WITH_TIMEOUT(page->smallWindows()->tileOf(hostId), roomTimeout);
        QTest::mouseClick(page->smallWindows()->tileOf(hostId), Qt::LeftButton);
        VideoTile *large = page->largeView()->tile();
        QTRY_COMPARE_WITH_TIMEOUT(room.session().bigScreenKey(), hostId, roomTimeout);
        // More than ten painted frames show a running stream; a single frame could be a still
        // picture.
        QTRY_VERIFY_WITH_TIMEOUT(large->isVisible() && large->paintedFrames() > 10, roomTimeout);
        // The name stands between U+2068 and U+2069, Unicode's directional isolates, which keep a
        // right-to-left name from reordering the text around it.
        QCOMPARE(large->label(), u"\u2068Alice\u2069"_s);

        // What is painted moves: the ball and the clock.
        const QImage first = large->grab().toImage();
        // More than a second lies between the two grabs, so even a picture that changes once a
        // second differs.
        QTest::qWait(1200);
        const QImage later = large->grab().toImage();
        QVERIFY2(colourCount(later) > 20, "the large view shows no video");
        QVERIFY(first != later);
        const QString language = chinese ? u"zh"_s : u"en"_s;
        screenshot(room.window(), u"room-demo-audience-"_s + language);

        // Both see each other in their member lists.
        page->openMembersPanel();
        QTRY_VERIFY(rowNames(page).contains(u"Alice"_s) && rowNames(page).contains(viewerName));
        QTest::qWait(400); // the panel has slid in
        screenshot(room.window(), u"room-demo-members-"_s + language);
        // Waits for the prefix only and then compares the whole line, so a wrong name shows up in
        // the failure message.
        QCOMPARE(alice->waitForLine(u"joined "_s), u"joined "_s + viewerName);

        // The host stops: the viewer's screen lets the window go.
        QVERIFY(alice->stop());
        QCOMPARE(alice->exitCode(), 0);
        // Both conditions are polled together, since the row and the large view need not change in
        // the same moment.
        QTRY_VERIFY_WITH_TIMEOUT(!page->smallWindows()->tileOf(hostId) &&
                                     room.session().bigScreenKey() != hostId,
                                 roomTimeout);
        // The host's departure must not end the meeting for the viewer.
        QVERIFY(!room.session().closing());
    }

    void hostSeesARowOfFour_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << false;
        QTest::newRow("zh") << true;
    }

    void hostSeesARowOfFour()
    {
        QFETCH(bool, chinese);
        useLanguage(chinese);
        const Person host = signIn(*m_server, u"Hana"_s);
        const QStringList names{u"Bob"_s, u"Carol"_s, u"Dan"_s, u"Erin Wright-Castellanos"_s};
        QList<Person> guests;
        for (const QString &name : names)
            guests.append(signIn(*m_server, name));
        // These pointers lead into the list of guests, so it is filled completely first: a later
        // append could move its elements and leave the pointers dangling.
        QList<const Person *> guestList;
        for (const Person &guest : guests)
            guestList.append(&guest);
        // With 1, where the audience test passes 2, the guests come in as speakers, which the wait
        // for four speakers below depends on.
        const Json meeting =
            meetingOf(host, guestList, 1, chinese ? u"设计评审"_s : u"Design review"_s);
        std::vector<std::unique_ptr<DemoParticipantProcess>> others;
        // All processes are started before the first is waited for, so they come up side by side.
        for (const Person &guest : guests) {
            others.push_back(participant(emailOf(guest), guest.name, meeting, true));
            QVERIFY(others.back());
        }
        for (auto &other : others)
            QVERIFY(!other->waitForLine(u"ready"_s).isEmpty());

        OpenRoom room(host, meeting);
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();
        // All four must be there first: the loop below makes one pass, over a copy because the
        // list may change as members become co-hosts, and a late speaker would be missed.
        QTRY_COMPARE_WITH_TIMEOUT(room.session().speakers().size(), qsizetype(4), roomTimeout);
        // Speakers are not shown on video until the host makes them co-hosts.
        for (const Json &speaker : QList<Json>(room.session().speakers()))
            assignCoHost(host, room.session(), jsonString(speaker, "MemberID"));
        QTRY_COMPARE_WITH_TIMEOUT(page->smallWindows()->keys().size(), 4, roomTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // An empty row would pass this check; the wait for four keys before it rules that
                // out.
                for (VideoTile *tile : page->smallWindows()->tiles()) {
                    if (tile->paintedFrames() < 10)
                        return false;
                }
                return true;
            }(),
            roomTimeout);
        const QString language = chinese ? u"zh"_s : u"en"_s;
        screenshot(room.window(), u"room-demo-host-row-of-four-"_s + language);
        // With one of them in the large view, the own preview joins the row.
        page->swapIntoLargeView(page->smallWindows()->keys().first());
        // The other windows go by member id; the own preview is found under an empty key.
        QTRY_VERIFY(page->smallWindows()->keys().contains(QString()));
        QTest::qWait(800);
        screenshot(room.window(), u"room-demo-host-"_s + language);
        for (auto &other : others)
            QCOMPARE(other->waitForLine(u"joined Hana"_s), u"joined Hana"_s);
        // Everyone is asked to stop before anyone is waited for, so the processes shut down at the
        // same time and not one after another.
        for (auto &other : others)
            other->requestStop();
        for (auto &other : others)
            QVERIFY(other->stop());
    }
};

QTEST_MAIN(RoomWithDemoParticipantTest)
#include "RoomWithDemoParticipantTest.moc"

// The host actions in member rows, on real room sessions that meet on the
// development server: which buttons each role sees, the busy mark, both
// screens following a role change, and a refused request.
#include "room/screen/MemberActions.h"

#include "RoomPanelFixture.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Icons.h"
#include "app/widgets/Theme.h"
#include "testkit/TestCertificateAuthority.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using namespace PanelFixture;
using namespace Qt::StringLiterals;
using Group = MemberActions::Group;

// Stands in for the members panel: a row per member (name, then the
// actions), grouped as the roster groups them and rebuilt on every screen
// update of the session.
class MemberRows : public QWidget
{
public:
    // The layout has to exist before rebuild(), which adds the rows to it. The direct call fills
    // the widget for the state the session already has; the signal covers later changes only.
    MemberRows(RoomSession &session, NoticeSink *notices) : m_session(session), m_notices(notices)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        connect(&session, &RoomSession::changed, this, &MemberRows::rebuild);
        rebuild();
    }

    // Looks up the row by its object name, which rebuild() sets to the member's id, and only among
    // the current rows, so old ones awaiting deletion are not found. Null when the member is not
    // listed. The next rebuild() replaces the row, so fetch it anew and do not keep the pointer.
    MemberActions *actionsOf(const QString &memberId) const
    {
        return m_rows ? m_rows->findChild<MemberActions *>(memberId) : nullptr;
    }
    // An empty list can mean a row without buttons, a busy row or no row at all.
    QStringList tooltipsOf(const QString &memberId) const
    {
        QStringList tips;
        if (MemberActions *actions = actionsOf(memberId)) {
            for (QToolButton *button : actions->buttons())
                tips.append(button->toolTip());
        }
        return tips;
    }

private:
    // Throws away all rows and builds them again from the session, so nothing has to be matched
    // between old and new state. Pointers to rows or buttons do not survive it.
    void rebuild()
    {
        // Deleted later and not at once, because the session may report a change while a button of
        // these rows is still handling its click.
        if (m_rows)
            m_rows->deleteLater();
        m_rows = new QWidget(this);
        auto *column = new QVBoxLayout(m_rows);
        // A role that is not known yet is treated like the empty role, which gets no buttons.
        const QString role = m_session.selfRole().value_or(QString());
        auto addGroup = [&](Group group, const QString &heading, const QList<Json> &members,
                            const char *icon) {
            auto *title = new QLabel(heading, m_rows);
            title->setProperty("muted", true);
            column->addWidget(title);
            for (const Json &member : members) {
                auto *row = new QHBoxLayout;
                row->addWidget(new QLabel(jsonString(member, "Name"), m_rows), 1);
                // Two things decide the buttons: the group that the member is listed in and the
                // role of the person looking at the screen, not the role of the member.
                auto *actions = new MemberActions(m_session, m_notices, group, member, role,
                                                  Icons::get(QString::fromLatin1(icon)), m_rows);
                // This is the name that actionsOf() searches for.
                actions->setObjectName(jsonString(member, "MemberID"));
                row->addWidget(actions);
                column->addLayout(row);
            }
        };
        const bool zh = m_session.isChinese();
        // Without a host the heading is left out too. The other groups keep their heading even
        // when nobody is in them.
        if (m_session.hostMember())
            addGroup(Group::Host, zh ? u"主持人"_s : u"Host"_s, {*m_session.hostMember()},
                     "person");
        addGroup(Group::CoHosts, zh ? u"联席主持人"_s : u"Co-Hosts"_s, m_session.coHosts(),
                 "gavel");
        addGroup(Group::Speakers, zh ? u"发言人"_s : u"Speakers"_s, m_session.speakers(), "mic");
        addGroup(Group::Audience, zh ? u"听众"_s : u"Audience"_s, m_session.audience(), "group");
        column->addStretch(1);
        layout()->addWidget(m_rows);
    }

    // Held by reference, so the session must live longer than this widget.
    RoomSession &m_session;
    NoticeSink *m_notices;
    // Turns null by itself if the rows are destroyed, which actionsOf() and rebuild() check for.
    QPointer<QWidget> m_rows;
};

// buttonsPerGroupAndRole() builds the actions by hand for a session nobody has joined; the other
// tests let people join a meeting and compare what their screens show. All participants come from
// m_rooms, and cleanup() makes them leave.
class MemberActionsTest : public QObject
{
    Q_OBJECT

    Rooms m_rooms;

    static bool inList(const QList<Json> &list, const QString &memberId)
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const Json &m) { return jsonString(m, "MemberID") == memberId; });
    }

    // The window becomes the parent and so owns the rows. They sit in no layout there, which is
    // why they get their size by hand and do not follow a later resize of the window.
    static MemberRows *rowsOf(Participant &p)
    {
        auto *rows = new MemberRows(*p.session, p.notices.get());
        rows->setParent(p.window.get());
        rows->resize(p.window->size());
        // Shown after the rows have been added: a child put into a window that is already visible
        // would stay hidden.
        p.window->show();
        return rows;
    }

    // A click on a row's button on the screen of the participant signed in
    // with token (every process of the app has one user).
    static void press(MemberRows &rows, const QString &memberId, const QString &tooltip,
                      const QString &token = {})
    {
        // Has to come before the click, which sends the request as whoever is signed in then.
        // Without a token the current sign-in stays, as the test of the refused request needs.
        if (!token.isEmpty())
            useToken(token);
        MemberActions *actions = rows.actionsOf(memberId);
        // A failed check here marks the test as failed but returns only from press(); the caller
        // goes on.
        QVERIFY(actions);
        for (QToolButton *button : actions->buttons()) {
            if (button->toolTip() == tooltip) {
                QTest::mouseClick(button, Qt::LeftButton);
                // Stops at once, because the click may trigger a rebuild and the remaining buttons
                // would then belong to discarded rows.
                return;
            }
        }
        // Tooltips change with the language, so the caller has to pass the text of the language in
        // use.
        QFAIL(qPrintable(u"no button "_s + tooltip));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fonts::install();
        // Done before m_rooms.start(), so that the trust is in place before the first connection.
        TestCertificateAuthority::instance().trustInProcess();
        TestEnvironment::useFreshSettings();
        useLanguage(false);
        Theme::apply(Theme::Scheme::Light);
        QVERIFY2(m_rooms.start(), qPrintable(m_rooms.errorText()));
    }

    // Language and theme are set back here because screenshots() changes both and may stop halfway
    // when a check fails.
    void cleanup()
    {
        closeErrorDialog();
        m_rooms.leaveAll();
        useLanguage(false);
        Theme::apply(Theme::Scheme::Light);
    }

    void buttonsPerGroupAndRole_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("tooltips");
        const QString coHost = u"Promoted to co-host"_s, speaker = u"Promoted to speaker"_s,
                      demote = u"Demoted to audience"_s;
        struct Case
        {
            const char *name;
            Group group;
            QString role;
            QStringList tooltips;
        };
        // In each name the row comes first and the viewer second. A host can move everybody but
        // the host; a co-host can only move people between speaker and audience; an empty role can
        // do nothing. The tooltips stand in the order of the buttons, which the test compares too.
        const QList<Case> cases = {
            {"host row, host", Group::Host, u"host"_s, {}},
            {"host row, co-host", Group::Host, u"co-host"_s, {}},
            {"co-host row, host", Group::CoHosts, u"host"_s, {demote}},
            {"co-host row, co-host", Group::CoHosts, u"co-host"_s, {}},
            {"speaker row, host", Group::Speakers, u"host"_s, {coHost, demote}},
            {"speaker row, co-host", Group::Speakers, u"co-host"_s, {demote}},
            {"speaker row, speaker", Group::Speakers, u""_s, {}},
            {"audience row, host", Group::Audience, u"host"_s, {coHost, speaker}},
            {"audience row, co-host", Group::Audience, u"co-host"_s, {speaker}},
            {"audience row, audience", Group::Audience, u""_s, {}},
        };
        for (const Case &c : cases)
            QTest::newRow(c.name) << int(c.group) << c.role << c.tooltips;
    }

    void buttonsPerGroupAndRole()
    {
        QFETCH(int, group);
        QFETCH(QString, role);
        QFETCH(QStringList, tooltips);
        // The session joins nothing and has no place for notices. That is enough here, as no
        // button is clicked and so no request goes out.
        RoomSession session(Json{{"ID", 1}}, Json{{"ID", 1}, {"Name", "Ada"}}, nullptr);
        const Json member{{"MemberID", "m"}, {"Name", "Bo"}, {"ing", false}};
        MemberActions actions(session, nullptr, Group(group), member, role, Icons::get(u"mic"_s));
        QStringList shown;
        for (QToolButton *button : actions.buttons()) {
            shown.append(button->toolTip());
            // The accessible name must repeat the tooltip, so that a screen reader announces the
            // same action; the focus policy below lets Tab reach the button.
            QCOMPARE(button->accessibleName(), button->toolTip());
            QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        }
        QCOMPARE(shown, tooltips);
        QVERIFY(actions.findChild<QLabel *>(u"memberRoleIcon"_s));

        // Busy: the buttons and the icon give way to one 20 by 20 indicator.
        Json busy = member;
        // The mark is part of the member data given to the constructor, so a second object is
        // built instead of changing the first.
        busy["ing"] = true;
        MemberActions whileBusy(session, nullptr, Group(group), busy, role, Icons::get(u"mic"_s));
        QVERIFY(whileBusy.buttons().isEmpty());
        QVERIFY(!whileBusy.findChild<QLabel *>(u"memberRoleIcon"_s));
        QCOMPARE(whileBusy.findChild<BusyIndicator *>()->sizeHint(), QSize(20, 20));
    }

    // Bob goes from audience to speaker, to co-host and back to audience, and Carol from audience
    // to speaker. Each step starts from the state that the one before left, and each screen is
    // read through its own session.
    void hostPromotesAndDemotesAndBothScreensFollow()
    {
        Participant &alice = m_rooms.person(u"Alice"_s);
        Participant &bob = m_rooms.person(u"Bob"_s);
        Participant &carol = m_rooms.person(u"Carol"_s);
        const Json meeting = m_rooms.meetingOf(alice, {&bob, &carol}, 2);
        QVERIFY(m_rooms.join(alice, meeting));
        QVERIFY(m_rooms.join(bob, meeting));
        QVERIFY(m_rooms.join(carol, meeting));
        QVERIFY(m_rooms.allConnected());
        MemberRows *host = rowsOf(alice);
        MemberRows *guest = rowsOf(bob);
        // The comparisons below do not wait, so both sessions must have Carol in their lists
        // first.
        QTRY_VERIFY(inList(alice.session->audience(), carol.memberId()) &&
                    inList(bob.session->audience(), carol.memberId()));
        QCOMPARE(host->tooltipsOf(bob.memberId()),
                 QStringList({u"Promoted to co-host"_s, u"Promoted to speaker"_s}));
        QCOMPARE(guest->tooltipsOf(carol.memberId()), QStringList());

        // While Bob's request runs his row is busy; Carol's keeps its buttons.
        bool sawBusy = false;
        // The busy state can be over between two polls, so it is looked for at each update of the
        // session. Slots run in the order they were connected: the rows connected earlier, in
        // rowsOf(), and are therefore already rebuilt when this lambda reads them.
        QMetaObject::Connection watch = connect(alice.session, &RoomSession::changed, this, [&] {
            MemberActions *bobRow = host->actionsOf(bob.memberId());
            // Two buttons is what a host sees on an audience row, so Carol's row must be
            // unaffected at the very moment Bob's is busy.
            if (bobRow && bobRow->busy() && host->tooltipsOf(carol.memberId()).size() == 2)
                sawBusy = true;
        });
        press(*host, bob.memberId(), u"Promoted to speaker"_s, alice.token);
        QTRY_VERIFY(inList(alice.session->speakers(), bob.memberId()));
        // The lambda refers to local variables of this test, while the session goes on living
        // until cleanup().
        disconnect(watch);
        QVERIFY(sawBusy);
        QTRY_VERIFY(inList(bob.session->speakers(), bob.memberId()));
        // A speaker has an empty role, not a missing one. The role alone does not tell a speaker
        // from the audience; the lists do.
        QCOMPARE(bob.session->selfRole(), std::optional<QString>(QString()));
        QCOMPARE(host->tooltipsOf(bob.memberId()),
                 QStringList({u"Promoted to co-host"_s, u"Demoted to audience"_s}));

        // A co-host sees only what a co-host may do.
        press(*host, bob.memberId(), u"Promoted to co-host"_s, alice.token);
        QTRY_COMPARE(bob.session->selfRole(), std::optional<QString>(u"co-host"_s));
        QTRY_COMPARE(guest->tooltipsOf(carol.memberId()), QStringList({u"Promoted to speaker"_s}));
        QCOMPARE(guest->tooltipsOf(alice.memberId()), QStringList());
        QCOMPARE(guest->tooltipsOf(bob.memberId()), QStringList());
        // From co-host there is a single way, straight to the audience; the host is offered no
        // step back to speaker.
        QTRY_COMPARE(host->tooltipsOf(bob.memberId()), QStringList({u"Demoted to audience"_s}));

        // The co-host lets Carol speak from its own screen.
        press(*guest, carol.memberId(), u"Promoted to speaker"_s, bob.token);
        QTRY_VERIFY(inList(alice.session->speakers(), carol.memberId()));
        // Bob's screen follows when his own member list arrives, maybe after Alice's.
        QTRY_COMPARE(guest->tooltipsOf(carol.memberId()), QStringList({u"Demoted to audience"_s}));

        // Back to the audience: Bob's screen loses every action.
        press(*host, bob.memberId(), u"Demoted to audience"_s, alice.token);
        QTRY_VERIFY(inList(bob.session->audience(), bob.memberId()));
        QCOMPARE(bob.session->selfRole(), std::optional<QString>(QString()));
        QTRY_COMPARE(guest->tooltipsOf(carol.memberId()), QStringList());
        // Checked once at the end, which covers every request made above on all three screens.
        for (Participant *p : {&alice, &bob, &carol})
            QVERIFY2(p->notices->errors.isEmpty(), qPrintable(p->notices->errors.join(u'\n')));
    }

    void refusedRequestShowsTheReplyAndTheButtonsReturn()
    {
        Participant &alice = m_rooms.person(u"Alice"_s);
        Participant &bob = m_rooms.person(u"Bob"_s);
        const Json meeting = m_rooms.meetingOf(alice, {&bob}, 2);
        QVERIFY(m_rooms.join(alice, meeting));
        QVERIFY(m_rooms.join(bob, meeting));
        QVERIFY(m_rooms.allConnected());
        MemberRows *host = rowsOf(alice);
        QTRY_VERIFY(host->actionsOf(bob.memberId()));

        // Signed out in the meantime: the SFU refuses with a text of its own.
        useToken(u"0123456789abcdef"_s);
        // No token is passed, so the sign-in replaced above stays in force for this request.
        press(*host, bob.memberId(), u"Promoted to speaker"_s);
        QTRY_VERIFY(openDialog(u"errorDialog"_s));
        QVERIFY2(errorMessage().contains(u"sign in again"_s), qPrintable(errorMessage()));
        // Exactly one: the same refusal must not be reported twice.
        QCOMPARE(alice.notices->errors.size(), 1);
        // The refused change must leave no trace: Bob is still in the audience on the host's
        // screen.
        QVERIFY(inList(alice.session->audience(), bob.memberId()));
        // Polled, because a row that is still busy has no buttons; they come back when the mark is
        // cleared.
        QTRY_COMPARE(host->tooltipsOf(bob.memberId()),
                     QStringList({u"Promoted to co-host"_s, u"Promoted to speaker"_s}));
        closeErrorDialog();
        // A refused action is no reason to leave the room.
        QVERIFY(!alice.session->closing());
    }

    // Each of the four rounds holds a meeting of its own. Alice is host, Bob becomes co-host,
    // Carol becomes speaker and Dan stays in the audience, so that every group has a row in the
    // picture.
    void screenshots()
    {
        const QString directory = TestEnvironment::screenshotDirectory();
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            Theme::apply(scheme);
            for (const bool chinese : {false, true}) {
                useLanguage(chinese);
                // For Chinese in the dark scheme the file is room-member-actions-zh-dark.png.
                const QString suffix =
                    (chinese ? u"-zh-"_s : u"-en-"_s) +
                    (scheme == Theme::Scheme::Dark ? u"dark.png"_s : u"light.png"_s);
                Participant &alice = m_rooms.person(chinese ? u"爱丽丝"_s : u"Alice"_s);
                Participant &bob = m_rooms.person(chinese ? u"鲍勃"_s : u"Bob"_s);
                Participant &carol = m_rooms.person(chinese ? u"卡罗尔"_s : u"Carol"_s);
                Participant &dan = m_rooms.person(chinese ? u"丹"_s : u"Dan"_s);
                const Json meeting = m_rooms.meetingOf(alice, {&bob, &carol, &dan}, 2);
                for (Participant *p : {&alice, &bob, &carol, &dan})
                    QVERIFY(m_rooms.join(*p, meeting));
                QVERIFY(m_rooms.allConnected());
                MemberRows *host = rowsOf(alice);
                alice.window->resize(360, 520);
                // The rows took the old window size in rowsOf() and do not follow the window.
                host->resize(alice.window->size());
                QTRY_VERIFY(inList(alice.session->audience(), dan.memberId()));
                // The tooltip is asked for in the language of the round, since press() finds the
                // button by its visible text.
                press(*host, bob.memberId(),
                      MemberActions::tooltip(MemberActions::Action::PromoteToCoHost, chinese),
                      alice.token);
                // Waits for the first change to arrive before pressing the next button, so that
                // the two requests do not overlap.
                QTRY_VERIFY(inList(alice.session->coHosts(), bob.memberId()));
                press(*host, carol.memberId(),
                      MemberActions::tooltip(MemberActions::Action::PromoteToSpeaker, chinese),
                      alice.token);
                QTRY_VERIFY(inList(alice.session->speakers(), carol.memberId()));
                // Gives the rebuilt rows a moment to be laid out and painted before the picture is
                // taken.
                QTest::qWait(100);
                QVERIFY(alice.window->grab().save(
                    QDir(directory).filePath(u"room-member-actions"_s + suffix)));
                // cleanup() comes only after the last round, so everybody leaves here before the
                // next meeting starts.
                m_rooms.leaveAll();
            }
        }
    }
};

QTEST_MAIN(MemberActionsTest)
#include "MemberActionsTest.moc"

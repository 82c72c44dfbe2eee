// The members panel across member lists, applied to a real room session as
// the signalling channel hands them over: rows follow the lists (in place
// when only their look changes), the busy mark, buttons pressed with the
// mouse and the keyboard, a press that never lands on another member's row,
// names that would disturb the panel, and a list of ten thousand. What a
// button's action then does is MemberActionsTest's.
#include "room/screen/MembersPanel.h"

#include "MemberListProbe.h"
#include "app/base/DisplayName.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/Icons.h"
#include "app/widgets/NoticeReporter.h"
#include "app/widgets/Theme.h"
#include "room/engine/session/MemberRoster.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/screen/MemberActions.h"
#include "testkit/TestEnvironment.h"

#include <QAccessible>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace MemberListProbe;

namespace {

class RecordingNotices : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &) override { co_return; }
    void showNotice(const QString &text) override { notices << text; }
    QStringList notices;
};

struct Member
{
    const char *id;
    const char *name;
    char role; // 'h' host, 'c' co-host, 's' speaker, 'a' audience
};

Json entry(const Member &m)
{
    return Json{{"MemberID", m.id},
                {"Name", m.name},
                {"IsHost", m.role == 'h'},
                {"IsCoHost", m.role == 'c'},
                {"IsAudience", m.role == 'a'},
                {"VideoDisabled", true}};
}

Json memberList(const QList<Member> &members)
{
    Json list = Json::array();
    for (const Member &m : members)
        list.push_back(entry(m));
    return Json{{"Kind", "member-list"}, {"MemberList", list}};
}

} // namespace

class MembersPanelTest : public QObject
{
    Q_OBJECT

    QWidget *m_window = nullptr;
    RecordingNotices *m_notices = nullptr;
    RoomSession *m_session = nullptr;
    NoticeReporter *m_reporter = nullptr;
    MembersPanel *m_panel = nullptr;
    QByteArray m_self;

    void applyList(const Json &list)
    {
        QCoro::waitFor(m_session->applyMemberList(list));
        m_panel->refresh();
    }
    void apply(QList<Member> members)
    {
        members.prepend({m_self.constData(), "Ada", 'h'});
        applyList(memberList(members));
    }

    // Rows whose buttons say which member they were pressed for.
    QStringList m_pressed;
    void recordPresses()
    {
        MemberRowActions::setFactory([this](RoomSession &, NoticeReporter &, QObject *,
                                            const Json &member, MemberRowActions::Group) {
            const QString id = jsonString(member, "MemberID");
            QList<MemberRowActions::Button> buttons;
            for (const QString &tip : {u"first"_s, u"second"_s}) {
                const QIcon icon = Icons::get(tip == u"first"_s ? u"gavel"_s : u"mic"_s);
                buttons.append({icon, tip, [this, id, tip] { m_pressed << id + u' ' + tip; }});
            }
            return buttons;
        });
    }

private Q_SLOTS:
    void init()
    {
        MemberActions::installInMembersPanel();
        m_pressed.clear();
        m_window = new QWidget;
        m_window->resize(900, 700);
        m_notices = new RecordingNotices;
        const Json meeting{{"ID", 7}, {"UserID", 1}, {"SFU", "127.0.0.1:9"}};
        m_session = new RoomSession(meeting, Json{{"ID", 1}, {"Name", "Ada"}}, m_notices);
        m_self = m_session->selfMemberId().toUtf8();
        m_reporter = new NoticeReporter(m_window);
        m_panel = new MembersPanel(*m_session, *m_reporter, m_window);
        m_panel->setOpen(true);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    // A session starts making the DTLS identity in the background; a run
    // this short would otherwise end while OpenSSL is still at it.
    void cleanupTestCase() { DtlsCertificate::waitUntilPrepared(); }

    void cleanup()
    {
        delete m_window;
        delete m_reporter;
        delete m_session;
        delete m_notices;
    }

    void rowsFollowTheMemberLists()
    {
        apply({{"b", "Bob", 's'}, {"c", "Carol", 'a'}, {"d", "Dan", 'a'}});
        QCOMPARE(shown(m_panel), (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Bob"_s,
                                              u"# Audience"_s, u"Carol"_s, u"Dan"_s}));
        QCOMPARE(tooltips(m_panel, QString::fromLatin1(m_self)), QStringList());
        QCOMPARE(tooltips(m_panel, u"d"_s),
                 (QStringList{u"Promoted to co-host"_s, u"Promoted to speaker"_s}));

        // A new name redraws that row only.
        QSignalSpy changed(m_panel->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(m_panel->model(), &QAbstractItemModel::modelReset);
        apply({{"b", "Robert", 's'}, {"c", "Carol", 'a'}, {"d", "Dan", 'a'}});
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), m_panel->model()->rowOf(u"b"_s));
        QCOMPARE(m_panel->model()->row(3).name, u"\u2068Robert\u2069"_s);

        // Carol becomes a speaker: her row moves under Speakers with the
        // speaker's buttons.
        apply({{"b", "Robert", 's'}, {"c", "Carol", 's'}, {"d", "Dan", 'a'}});
        QCOMPARE(shown(m_panel), (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Robert"_s,
                                              u"Carol"_s, u"# Audience"_s, u"Dan"_s}));
        QCOMPARE(tooltips(m_panel, u"c"_s),
                 (QStringList{u"Promoted to co-host"_s, u"Demoted to audience"_s}));

        // The filter hides speakers and audience, never their headings.
        m_panel->searchField()->setText(u"Rob"_s);
        m_panel->refresh();
        QCOMPARE(shown(m_panel), (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Robert"_s,
                                              u"# Audience"_s}));
        m_panel->searchField()->clear();

        // Dan leaves: the Audience heading goes with the last audience row.
        apply({{"b", "Robert", 's'}, {"c", "Carol", 's'}});
        QCOMPARE(shown(m_panel),
                 (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Robert"_s, u"Carol"_s}));
    }

    void busyMarkReplacesTheButtonsAndGivesThemBack()
    {
        apply({{"b", "Bob", 'a'}, {"c", "Carol", 'a'}});
        m_session->setMemberBusy(u"b"_s, true);
        m_panel->refresh();
        QVERIFY(row(m_panel, u"b"_s)->busy);
        QVERIFY(tooltips(m_panel, u"b"_s).isEmpty());
        QCOMPARE(tooltips(m_panel, u"c"_s).size(), 2);
        QCOMPARE(busyRows(m_panel), 1);
        QVERIFY(m_panel->model()
                    ->index(m_panel->model()->rowOf(u"b"_s))
                    .data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .contains(u"busy"_s));
        m_session->setMemberBusy(u"b"_s, false);
        m_panel->refresh();
        QCOMPARE(busyRows(m_panel), 0);
        QCOMPARE(tooltips(m_panel, u"b"_s).size(), 2);
    }

    // A click sends the action for the member it was pressed on. When a
    // member list moves another member under the mouse between press and
    // release, nothing is sent.
    void aPressLandsOnlyOnTheMemberItStartedOn()
    {
        recordPresses();
        apply({{"b", "Bob", 'a'}, {"c", "Carol", 'a'}});
        QVERIFY(press(m_panel, u"c"_s, u"second"_s));
        QTRY_COMPARE(m_pressed, QStringList{u"c second"_s});

        const QPoint onCarol = m_panel->list()->buttonRect(u"c"_s, 1).center();
        QTest::mousePress(m_panel->list()->viewport(), Qt::LeftButton, {}, onCarol);
        // Bob leaves and Eve joins after Carol: Eve's row is where Carol's was.
        apply({{"c", "Carol", 'a'}, {"e", "Eve", 'a'}});
        QCOMPARE(m_panel->list()->buttonRect(u"e"_s, 1).center(), onCarol);
        QTest::mouseRelease(m_panel->list()->viewport(), Qt::LeftButton, {}, onCarol);
        QTest::qWait(100);
        QCOMPARE(m_pressed, QStringList{u"c second"_s});
    }

    // Up and Down go from member to member, Right onto the row's buttons,
    // Enter presses the focused one; the list comes after the search field
    // and the brief in Tab order, and announces each member by name.
    void keyboardReachesEveryButton()
    {
        recordPresses();
        apply({{"b", "Bob", 's'}, {"c", "Carol", 'a'}});
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_panel->searchField()->setFocus();
        QTest::keyClick(m_panel->searchField(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_panel->briefButton());
        QTest::keyClick(m_panel->briefButton(), Qt::Key_Tab);
        MemberListView *list = m_panel->list();
        QCOMPARE(QApplication::focusWidget(), list);

        list->setCurrentIndex(m_panel->model()->index(m_panel->model()->rowOf(u"b"_s)));
        QTest::keyClick(list, Qt::Key_Down); // the Audience heading
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().data(MemberListModel::MemberIdRole).toString(), u"c"_s);
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right); // stays on the last button
        QCOMPARE(list->focusedButton(), 1);
        // The focused button has a frame in both themes (screenshots).
        QVERIFY(QDir().mkpath(TestEnvironment::screenshotDirectory()));
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            Theme::apply(scheme);
            QTest::qWait(50);
            QVERIFY(m_panel->grab().save(
                QDir(TestEnvironment::screenshotDirectory())
                    .filePath(u"members-panel-focus-%1.png"_s.arg(
                        scheme == Theme::Scheme::Dark ? u"dark"_s : u"light"_s))));
        }
        Theme::apply(Theme::Scheme::Light);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(m_pressed, QStringList{u"c second"_s});
        QTest::keyClick(list, Qt::Key_Left);
        QTest::keyClick(list, Qt::Key_Space);
        QTRY_COMPARE(m_pressed, (QStringList{u"c second"_s, u"c first"_s}));

        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
        QVERIFY(view);
        QStringList announced;
        for (int i = 0; i < view->childCount(); ++i)
            announced << plain(view->child(i)->text(QAccessible::Name));
        QCOMPARE(announced, (QStringList{u"Host"_s, u"Ada"_s, u"Speakers"_s, u"Bob"_s,
                                         u"Audience"_s, u"Carol"_s}));
    }

    // Names are someone else's text: each row draws its name inside an
    // isolate, so an override cannot reverse what follows it, without line
    // breaks, and a name that would draw as nothing as the member's guest
    // name. The join notice names the member the same way.
    void hostileNamesAreDrawnSafely()
    {
        struct Named
        {
            const char *id;
            const char *name;
            QString drawn;
        };
        const QList<Named> named{
            {"p", "Paula", u"Paula"_s},
            {"r", "\u202Eexe.tseuq Alice", u"exe.tseuq Alice"_s},
            {"e", "\u202AEve\u202C", u"Eve"_s},
            {"z", "\u200B\u200B", DisplayName::guestName(u"z"_s, false)},
            {"h", "\u3164", DisplayName::guestName(u"h"_s, false)},
            {"l", "Lee\u2028Ann", u"Lee Ann"_s},
            {"m", "<b>Max</b>", u"<b>Max</b>"_s},
        };
        Json list = memberList({{m_self.constData(), "Ada", 'h'}});
        for (const Named &n : named)
            list["MemberList"].push_back(entry({n.id, n.name, 's'}));
        list["NewMember"] = list["MemberList"][2];
        applyList(list);
        for (const Named &n : named) {
            const MemberListModel::Row *shownRow = row(m_panel, QString::fromUtf8(n.id));
            QVERIFY(shownRow);
            QCOMPARE(shownRow->name, QChar(0x2068) + n.drawn + QChar(0x2069));
        }
        QTRY_COMPARE(m_notices->notices,
                     QStringList{u"\u2068exe.tseuq Alice\u2069 joined the meeting"_s});
    }

    // Ten thousand members in one list: the roster takes the first 5,000
    // (and any host after them) with a warning, and the panel shows them
    // as rows of one list, scrolled like any other.
    void aListOfTenThousandIsBounded()
    {
        Json list = memberList({});
        for (int i = 0; i < 10000; ++i) {
            const std::string id = "m" + std::to_string(i);
            list["MemberList"].push_back(entry({id.c_str(), "Someone", 'a'}));
        }
        list["MemberList"].push_back(entry({m_self.constData(), "Ada", 'h'}));
        QTest::ignoreMessage(QtWarningMsg, "member list: 5000 entries beyond 5000 dropped");
        applyList(list);
        QCOMPARE(m_session->audience().size(), MemberRoster::maxMembers);
        QVERIFY(m_session->hostMember());
        QCOMPARE(m_panel->model()->rowCount(), MemberRoster::maxMembers + 3);
        m_panel->list()->scrollToBottom();
        QCOMPARE(m_panel->list()
                     ->indexAt(m_panel->list()->viewport()->rect().bottomLeft() + QPoint(20, -5))
                     .data(MemberListModel::MemberIdRole),
                 u"m4999"_s);
    }
};

QTEST_MAIN(MembersPanelTest)
#include "MembersPanelTest.moc"

// The members panel across member lists: rows are kept and updated in
// place, move with a role change, swap their buttons for the busy mark and
// back, and keep their order, headings and Tab order. The lists are applied
// to a real room session, as the signalling channel hands them over.
#include "room/screen/MembersPanel.h"

#include "app/base/DisplayName.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/NoticeReporter.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/screen/MemberActions.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class QuietNotices : public NoticeSink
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

// A name as drawn, without the isolates around it.
QString plain(QString name)
{
    return name.remove(QChar(0x2068)).remove(QChar(0x2069));
}

Json memberList(const QList<Member> &members)
{
    Json list = Json::array();
    for (const Member &m : members) {
        list.push_back(Json{{"MemberID", m.id},
                            {"Name", m.name},
                            {"IsHost", m.role == 'h'},
                            {"IsCoHost", m.role == 'c'},
                            {"IsAudience", m.role == 'a'},
                            {"VideoDisabled", true}});
    }
    return Json{{"Kind", "member-list"}, {"MemberList", list}};
}

} // namespace

class MembersPanelTest : public QObject
{
    Q_OBJECT

    QWidget *m_window = nullptr;
    QuietNotices *m_notices = nullptr;
    RoomSession *m_session = nullptr;
    NoticeReporter *m_reporter = nullptr;
    MembersPanel *m_panel = nullptr;

    void apply(const QList<Member> &members)
    {
        QCoro::waitFor(m_session->applyMemberList(memberList(members)));
        m_panel->refresh();
    }

    // What the list shows, top to bottom: "# heading" and "name".
    QStringList shown() const
    {
        QStringList lines;
        QLayout *layout = m_panel->list()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *widget = layout->itemAt(i)->widget();
            if (!widget)
                continue;
            if (widget->objectName() == u"memberHeading"_s)
                lines << u"# "_s + qobject_cast<QLabel *>(widget)->text();
            else
                lines << plain(widget->findChild<QLabel *>(u"memberName"_s)->text());
        }
        return lines;
    }

    QWidget *row(const QString &id) const
    {
        for (QWidget *w : m_panel->list()->findChildren<QWidget *>(u"memberRow"_s)) {
            if (w->property("memberId").toString() == id)
                return w;
        }
        return nullptr;
    }

    QList<QToolButton *> buttons(const QString &id) const
    {
        QWidget *w = row(id);
        return w ? w->findChildren<QToolButton *>() : QList<QToolButton *>();
    }

private Q_SLOTS:
    void init()
    {
        MemberActions::installInMembersPanel();
        m_window = new QWidget;
        m_window->resize(900, 700);
        m_notices = new QuietNotices;
        const Json meeting{{"ID", 7}, {"UserID", 1}, {"SFU", "127.0.0.1:9"}};
        m_session = new RoomSession(meeting, Json{{"ID", 1}, {"Name", "Ada"}}, m_notices);
        m_reporter = new NoticeReporter(m_window);
        m_panel = new MembersPanel(*m_session, *m_reporter, m_window);
        m_panel->setOpen(true);
        m_window->show();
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

    void rowsAreKeptUpdatedInPlaceAndMovedByARoleChange()
    {
        const QByteArray self = m_session->selfMemberId().toUtf8();
        apply({{self.constData(), "Ada", 'h'},
               {"b", "Bob", 's'},
               {"c", "Carol", 'a'},
               {"d", "Dan", 'a'}});
        QCOMPARE(shown(), (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Bob"_s,
                                       u"# Audience"_s, u"Carol"_s, u"Dan"_s}));
        const QPointer<QWidget> bob = row(u"b"_s), carol = row(u"c"_s), dan = row(u"d"_s);
        const QPointer<QToolButton> dansButton = buttons(u"d"_s).value(0);
        QVERIFY(bob && carol && dan && dansButton);

        // A new name changes the label in place; no other row is touched.
        apply({{self.constData(), "Ada", 'h'},
               {"b", "Robert", 's'},
               {"c", "Carol", 'a'},
               {"d", "Dan", 'a'}});
        QCOMPARE(row(u"b"_s), bob.data());
        QCOMPARE(bob->findChild<QLabel *>(u"memberName"_s)->text(), u"\u2068Robert\u2069"_s);
        QCOMPARE(buttons(u"d"_s).value(0), dansButton.data());

        // Carol becomes a speaker: her row moves under Speakers with the
        // speaker's buttons; the audience row she leaves is gone at once.
        apply({{self.constData(), "Ada", 'h'},
               {"b", "Robert", 's'},
               {"c", "Carol", 's'},
               {"d", "Dan", 'a'}});
        QCOMPARE(shown(), (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Robert"_s,
                                       u"Carol"_s, u"# Audience"_s, u"Dan"_s}));
        QCOMPARE(m_panel->list()->findChildren<QWidget *>(u"memberRow"_s).size(), 4);
        QVERIFY(row(u"c"_s) != carol.data());
        QStringList tips;
        for (QToolButton *b : buttons(u"c"_s))
            tips << b->toolTip();
        QCOMPARE(tips, (QStringList{u"Promoted to co-host"_s, u"Demoted to audience"_s}));
        QCOMPARE(row(u"d"_s), dan.data());
        QCOMPARE(buttons(u"d"_s).value(0), dansButton.data());

        // Tab follows the rows as shown, Carol's new buttons included.
        QList<QToolButton *> expected = buttons(u"b"_s) + buttons(u"c"_s) + buttons(u"d"_s);
        QTRY_VERIFY(expected.first()->isVisible() && buttons(u"c"_s).first()->isVisible());
        QWidget *focus = m_panel->briefButton();
        for (QToolButton *button : expected) {
            focus = focus->nextInFocusChain();
            while (focus->focusPolicy() == Qt::NoFocus || !focus->isVisible())
                focus = focus->nextInFocusChain();
            QCOMPARE(focus, button);
            QCOMPARE(button->accessibleName(), button->toolTip());
        }

        // Dan leaves: the Audience heading goes with the last audience row.
        apply({{self.constData(), "Ada", 'h'}, {"b", "Robert", 's'}, {"c", "Carol", 's'}});
        QCOMPARE(shown(),
                 (QStringList{u"# Host"_s, u"Ada"_s, u"# Speakers"_s, u"Robert"_s, u"Carol"_s}));
        QCOMPARE(m_panel->list()->findChildren<QLabel *>(u"memberHeading"_s).size(), 2);
    }

    void busyMarkSwapsInAndOutOnTheSameRow()
    {
        const QByteArray self = m_session->selfMemberId().toUtf8();
        apply({{self.constData(), "Ada", 'h'}, {"b", "Bob", 'a'}, {"c", "Carol", 'a'}});
        const QPointer<QWidget> bob = row(u"b"_s);
        const QPointer<QToolButton> carolsButton = buttons(u"c"_s).value(0);
        QCOMPARE(buttons(u"b"_s).size(), 2);

        m_session->setMemberBusy(u"b"_s, true);
        m_panel->refresh();
        QCOMPARE(row(u"b"_s), bob.data());
        QVERIFY(buttons(u"b"_s).isEmpty());
        QVERIFY(!bob->findChild<QLabel *>(u"audienceIcon"_s));
        QCOMPARE(m_panel->list()->findChildren<BusyIndicator *>(u"memberBusy"_s).size(), 1);
        QVERIFY(bob->findChild<BusyIndicator *>(u"memberBusy"_s));
        QCOMPARE(buttons(u"c"_s).value(0), carolsButton.data());

        m_session->setMemberBusy(u"b"_s, false);
        m_panel->refresh();
        QCOMPARE(row(u"b"_s), bob.data());
        QVERIFY(m_panel->list()->findChildren<BusyIndicator *>(u"memberBusy"_s).isEmpty());
        QCOMPARE(buttons(u"b"_s).size(), 2);
        QVERIFY(bob->findChild<QLabel *>(u"audienceIcon"_s));
        // The buttons that came back are shown once laid out.
        QTRY_VERIFY(buttons(u"b"_s).first()->isVisible());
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
        Json list = Json::array();
        list.push_back(Json{{"MemberID", m_session->selfMemberId().toStdString()},
                            {"Name", "Ada"},
                            {"IsHost", true},
                            {"IsAudience", false}});
        for (const Named &n : named)
            list.push_back(Json{{"MemberID", n.id}, {"Name", n.name}, {"IsAudience", false}});
        const Json message{{"Kind", "member-list"}, {"MemberList", list}, {"NewMember", list[2]}};
        QCoro::waitFor(m_session->applyMemberList(message));
        m_panel->refresh();
        for (const Named &n : named) {
            QWidget *shownRow = row(QString::fromUtf8(n.id));
            QVERIFY(shownRow);
            auto *label = shownRow->findChild<QLabel *>(u"memberName"_s);
            QCOMPARE(label->text(), QChar(0x2068) + n.drawn + QChar(0x2069));
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->sizeHint().height(),
                     row(u"p"_s)->findChild<QLabel *>(u"memberName"_s)->sizeHint().height());
        }
        QTRY_COMPARE(m_notices->notices,
                     QStringList{u"\u2068exe.tseuq Alice\u2069 joined the meeting"_s});
    }
};

QTEST_MAIN(MembersPanelTest)
#include "MembersPanelTest.moc"

// Room panels benchmark, on the offscreen platform with the app's fonts and
// theme, no server needed. Prints:
//   chat: 1000 messages into an open panel: X ms per message (median Y ms, max Z ms)
//   chat: opening the panel with 1000 entries: X ms
//   chat: building and opening a panel on 1000 lines: X ms
//   members: applyMemberList with 500 members and the panel rebuilt: X ms (median of N)
//   members: applyMemberList with 500 members, 3 rows changed: X ms (median of N)
// and the same with rows that carry no host actions, for comparison.
// A message's time is the UI thread's from the signal's arrival until the
// panel has been laid out and drawn again; an opening's lasts until the
// panel is drawn where it opens.
#include "app/base/Json.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/NoticeReporter.h"
#include "app/widgets/Theme.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/ChatPanel.h"
#include "room/screen/MemberActions.h"
#include "room/screen/MemberRowActions.h"
#include "room/screen/MembersPanel.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int chatMessages = 1000;
constexpr int members = 500;
constexpr int memberRuns = 7;

class QuietNotices : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &message) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
        co_return;
    }
    void showNotice(const QString &) override {}
};

// Chat lines of mixed length and markdown, as people write them.
QString lineText(int i)
{
    switch (i % 6) {
    case 0:
        return u"ok"_s;
    case 1:
        return u"Shall we move **item %1** to next week?"_s.arg(i);
    case 2:
        return u"Notes:\n\n1. budget\n2. ~~dates~~ timeline\n\n- [x] draft\n- [ ] review"_s;
    case 3:
        return u"See [the doc](https://example.com/doc/%1) and `make release`"_s.arg(i);
    case 4:
        return u"A longer message that goes on for a while, the way people explain a point in a "
               u"meeting chat when they do not want to interrupt the speaker, with a few words "
               u"more to wrap over several lines of the panel. 中文也在这里。"_s;
    default:
        return u"![chart](https://example.com/chart%1.png) here"_s.arg(i);
    }
}

QString chatSignal(int i)
{
    const Json line{{"Name", i % 2 ? "Bob" : "Carol Wright-Castellanos"},
                    {"CreatedAt", QDateTime::currentSecsSinceEpoch() - (chatMessages - i) * 30},
                    {"Text", toStd(lineText(i))}};
    return QString::fromStdString(Json{{"Kind", "message"}, {"Payload", line.dump()}}.dump());
}

void feed(RoomSession &session, int i)
{
    QCoro::waitFor(session.handleSignal(chatSignal(i)));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Screen
{
    QWidget window;
    QuietNotices notices;
    RoomSession session;
    Screen(const Json &meeting, const Json &user) : session(meeting, user, &notices)
    {
        window.resize(1000, 720);
        window.show();
    }
};

void benchChat()
{
    const Json meeting{{"ID", 7}, {"UserID", 1}, {"MinutesUserID", 1}, {"SFU", "127.0.0.1:9"}};
    const Json user{{"ID", 1}, {"Name", "Ada"}};
    {
        Screen screen(meeting, user);
        ChatPanel panel(screen.session, &screen.notices, &screen.window);
        panel.open();
        QApplication::processEvents();
        std::vector<double> each;
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < chatMessages; ++i) {
            QElapsedTimer one;
            one.start();
            feed(screen.session, i);
            QApplication::processEvents();
            panel.repaint();
            each.push_back(one.nsecsElapsed() / 1e6);
        }
        std::printf("chat: %d messages into an open panel: %.2f ms per message (median %.2f ms, "
                    "max %.2f ms)\n",
                    chatMessages, total.nsecsElapsed() / 1e6 / chatMessages, median(each),
                    *std::max_element(each.begin(), each.end()));
    }
    {
        // The panel exists from the room's start; the lines came while it was closed.
        Screen screen(meeting, user);
        ChatPanel panel(screen.session, &screen.notices, &screen.window);
        for (int i = 0; i < chatMessages; ++i)
            feed(screen.session, i);
        QApplication::processEvents();
        QElapsedTimer open;
        open.start();
        panel.open();
        QApplication::processEvents();
        panel.repaint();
        std::printf("chat: opening the panel with %d entries: %.1f ms\n", chatMessages,
                    open.nsecsElapsed() / 1e6);
    }
    {
        Screen screen(meeting, user);
        for (int i = 0; i < chatMessages; ++i)
            feed(screen.session, i);
        QElapsedTimer build;
        build.start();
        ChatPanel panel(screen.session, &screen.notices, &screen.window);
        panel.open();
        QApplication::processEvents();
        panel.repaint();
        std::printf("chat: building and opening a panel on %d lines: %.1f ms\n", chatMessages,
                    build.nsecsElapsed() / 1e6);
    }
}

// withActions: rows carry the host's buttons (this user hosts), or none.
void benchMembers(bool withActions)
{
    const Json meeting{{"ID", 7}, {"UserID", 1}, {"MinutesUserID", 1}, {"SFU", "127.0.0.1:9"}};
    const Json user{{"ID", 1}, {"Name", "Ada"}};
    Screen screen(meeting, user);
    NoticeReporter reporter(&screen.window);
    if (withActions)
        MemberActions::installInMembersPanel();
    else
        MemberRowActions::setFactory({});
    MembersPanel panel(screen.session, reporter, &screen.window);
    panel.setOpen(true);
    std::vector<double> runs;
    for (int run = 0; run < memberRuns; ++run) {
        // The host (this user) first, then co-hosts, speakers and audience;
        // each run names new members, so every row is built anew.
        Json list = Json::array();
        list.push_back(Json{{"MemberID", toStd(screen.session.selfMemberId())},
                            {"Name", "Ada"},
                            {"IsHost", true},
                            {"IsCoHost", false},
                            {"IsAudience", false},
                            {"VideoDisabled", true}});
        for (int i = 1; i < members; ++i) {
            list.push_back(
                Json{{"MemberID", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                     {"Name", toStd(u"Member %1 of run %2"_s.arg(i).arg(run))},
                     {"IsHost", false},
                     {"IsCoHost", i % 50 == 0},
                     {"IsAudience", i % 5 != 0},
                     {"VideoDisabled", true}});
        }
        const Json memberList{{"Kind", "member-list"}, {"MemberList", list}};
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(screen.session.applyMemberList(memberList));
        panel.refresh();
        QApplication::processEvents();
        screen.window.repaint();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("members: applyMemberList with %d members and the panel rebuilt%s: %.1f ms "
                "(median of %d, max %.1f ms)\n",
                members, withActions ? "" : " (rows without host actions)", median(runs),
                memberRuns, *std::max_element(runs.begin(), runs.end()));
}

// One list of 500 first, then lists where a name changes, an audience
// member becomes a speaker and another member is marked busy and unmarked.
void benchMemberUpdates(bool withActions)
{
    const Json meeting{{"ID", 7}, {"UserID", 1}, {"MinutesUserID", 1}, {"SFU", "127.0.0.1:9"}};
    const Json user{{"ID", 1}, {"Name", "Ada"}};
    Screen screen(meeting, user);
    NoticeReporter reporter(&screen.window);
    if (withActions)
        MemberActions::installInMembersPanel();
    else
        MemberRowActions::setFactory({});
    MembersPanel panel(screen.session, reporter, &screen.window);
    panel.setOpen(true);
    Json list = Json::array();
    list.push_back(Json{{"MemberID", toStd(screen.session.selfMemberId())},
                        {"Name", "Ada"},
                        {"IsHost", true},
                        {"IsCoHost", false},
                        {"IsAudience", false},
                        {"VideoDisabled", true}});
    for (int i = 1; i < members; ++i) {
        list.push_back(Json{{"MemberID", toStd(u"member-%1"_s.arg(i))},
                            {"Name", toStd(u"Member %1"_s.arg(i))},
                            {"IsHost", false},
                            {"IsCoHost", i % 50 == 0},
                            {"IsAudience", i % 5 != 0},
                            {"VideoDisabled", true}});
    }
    auto apply = [&] {
        QCoro::waitFor(
            screen.session.applyMemberList(Json{{"Kind", "member-list"}, {"MemberList", list}}));
        panel.refresh();
        QApplication::processEvents();
        screen.window.repaint();
    };
    apply();
    std::vector<double> runs;
    for (int run = 0; run < memberRuns; ++run) {
        const int base = 1 + run * 7;
        list[base]["Name"] = toStd(u"Renamed %1"_s.arg(run));
        list[base + 1]["IsAudience"] = false; // promoted to speaker
        const QString busyId = u"member-%1"_s.arg(base + 2);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        apply();
        screen.session.setMemberBusy(busyId, true);
        panel.refresh();
        QApplication::processEvents();
        screen.session.setMemberBusy(busyId, false);
        panel.refresh();
        QApplication::processEvents();
        screen.window.repaint();
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("members: applyMemberList with %d members, 3 rows changed%s: %.1f ms "
                "(median of %d, max %.1f ms)\n",
                members, withActions ? "" : " (rows without host actions)", median(runs),
                memberRuns, *std::max_element(runs.begin(), runs.end()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::install();
    Theme::apply(Theme::Scheme::Light);
    benchChat();
    benchMembers(true);
    benchMembers(false);
    benchMemberUpdates(true);
    benchMemberUpdates(false);
    std::fflush(stdout);
    return 0;
}

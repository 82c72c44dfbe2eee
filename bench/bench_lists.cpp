// Long lists benchmark, on the offscreen platform with the app's fonts and
// theme. Prints:
//   members: panel built for 100 members: X ms (median of 5, max Y ms)
//   members: panel built for 500 members: X ms (median of 5, max Y ms)
//   members: one list of 10000 members: UI blocked X ms; back to 10 members: Y ms
//   meetings: a first page of 30 entries: UI blocked X ms (longest stall), N rows shown
//   meetings: a first page of 5000 entries: ...
// and with --page N only the last line for a page of N, followed by
//   meetings: peak RSS with a page of N entries: X MB
// (run it alone, so that nothing else has raised the process's peak).
// Members: the UI thread's time from a member list's arrival until the open
// panel has been laid out and drawn again, this user hosting (rows with
// host actions). Meetings: the home page started against the test HTTPS
// server, whose first GetMeetingList page holds N meetings; the longest gap
// between two ticks of a 5 ms timer from the start until the list shows.
#include "account/HomePage.h"
#include "account/MeetingsTab.h"
#include "app/base/Json.h"
#include "app/base/NoticeSink.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/NoticeReporter.h"
#include "app/widgets/Theme.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/screen/MemberActions.h"
#include "room/screen/MembersPanel.h"
#include "testkit/ApiPath.h"
#include "testkit/PageWindow.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TestKit;

namespace {

constexpr int memberRuns = 5;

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Room
{
    QWidget window;
    QuietNotices notices;
    RoomSession session;
    NoticeReporter reporter{&window};
    MembersPanel panel{session, reporter, &window};

    Room()
        : session(Json{{"ID", 7}, {"UserID", 1}, {"MinutesUserID", 1}, {"SFU", "127.0.0.1:9"}},
                  Json{{"ID", 1}, {"Name", "Ada"}}, &notices)
    {
        window.resize(1000, 800);
        window.show();
        panel.setOpen(true);
    }

    // This user hosts; then co-hosts, speakers and an audience of new members.
    Json list(int members, int run)
    {
        Json entries = Json::array();
        entries.push_back(Json{{"MemberID", toStd(session.selfMemberId())},
                               {"Name", "Ada"},
                               {"IsHost", true},
                               {"IsCoHost", false},
                               {"IsAudience", false},
                               {"VideoDisabled", true}});
        for (int i = 1; i < members; ++i) {
            entries.push_back(
                Json{{"MemberID", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                     {"Name", toStd(u"Member %1 of run %2"_s.arg(i).arg(run))},
                     {"IsHost", false},
                     {"IsCoHost", i % 50 == 0},
                     {"IsAudience", i % 5 != 0},
                     {"VideoDisabled", true}});
        }
        return Json{{"Kind", "member-list"}, {"MemberList", entries}};
    }

    double apply(const Json &memberList)
    {
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(session.applyMemberList(memberList));
        panel.refresh();
        QApplication::processEvents();
        window.repaint();
        return timer.nsecsElapsed() / 1e6;
    }
};

void benchMembers()
{
    MemberActions::installInMembersPanel();
    for (int members : {100, 500}) {
        Room room;
        std::vector<double> runs;
        for (int run = 0; run < memberRuns; ++run)
            runs.push_back(room.apply(room.list(members, run)));
        std::printf("members: panel built for %d members: %.1f ms (median of %d, max %.1f ms)\n",
                    members, median(runs), memberRuns, *std::max_element(runs.begin(), runs.end()));
        std::fflush(stdout);
    }
    Room room;
    const double arrived = room.apply(room.list(10000, 0));
    const double left = room.apply(room.list(10, 1));
    std::printf("members: one list of 10000 members: UI blocked %.1f ms; back to 10 members: "
                "%.1f ms\n",
                arrived, left);
    std::fflush(stdout);
}

QByteArray meetingPage(int count)
{
    std::string page = "[";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const qint64 id = 1000000 - i;
        const qint64 begin = now - i * 3600;
        const Json meeting{{"ID", id},
                           {"UserID", 7},
                           {"MinutesUserID", 7},
                           {"IsAudienceDefault", 2},
                           {"Topic", "Weekly planning " + std::to_string(id)},
                           {"Description", ""},
                           {"Minutes", ""},
                           {"Code", "abc"},
                           {"SFU", ""},
                           {"TURN", ""},
                           {"BeginAt", begin},
                           {"EndAt", begin + 1800},
                           {"Recurring", i % 7 == 0 ? 1 : 0}};
        if (i > 0)
            page += ',';
        page += meeting.dump();
    }
    page += ']';
    return QByteArray::fromStdString(page);
}

void benchMeetingPage(int count)
{
    TestHttpsServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "the test HTTPS server did not start\n");
        return;
    }
    const QByteArray page = meetingPage(count);
    server.handle(path("GetMeetingList"), [page](const RecordedRequest &request) {
        return ScriptedReply::json(
            request.queryValue(u"LastMeetingID"_s).isEmpty() ? page : QByteArray("[]"));
    });
    server.reply(path("GetUser"),
                 ScriptedReply::json(R"({"ID":12,"Email":"ada@example.com","Name":"Ada",)"
                                     R"("UUID":"0f8fad5b-d9cb-469f-a165-70867728950e"})"));
    writeSetting(SettingsStore::apiServerKey, server.address());
    writeSetting(SettingsStore::tokenKey, u"ab12"_s);

    ScriptedNavigator navigator;
    auto *home = new HomePage(navigator);
    PageWindow window(home);
    auto *tab = home->findChild<MeetingsTab *>();

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    heartbeat.start();
    window.show();
    while ((home->loading() || tab->meetingCount() == 0) && total.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Whatever the list does once its first entries are in (more layout,
    // a further request) counts too.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    heartbeat.stop();
    std::printf("meetings: a first page of %d entries: UI blocked %.1f ms (longest stall), %d "
                "rows shown, %lld ms in all\n",
                count, longest / 1e6, tab->meetingCount(),
                static_cast<long long>(total.elapsed() - 500));
    std::fflush(stdout);
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Fonts::install();
    Theme::apply(Theme::Scheme::Light);
    TestCertificateAuthority::instance().trustInProcess();
    TestEnvironment::useFreshSettings();

    const QStringList args = app.arguments();
    const qsizetype pageAt = args.indexOf(u"--page"_s);
    if (pageAt >= 0 && pageAt + 1 < args.size()) {
        const int count = args[pageAt + 1].toInt();
        benchMeetingPage(count);
        std::printf("meetings: peak RSS with a page of %d entries: %ld MB\n", count, peakRssMb());
    } else {
        benchMembers();
        benchMeetingPage(30);
        benchMeetingPage(5000);
    }
    DtlsCertificate::waitUntilPrepared();
    std::fflush(stdout);
    return 0;
}

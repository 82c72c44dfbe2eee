// Big and hostile texts on screen: the longest the UI thread is kept busy at
// a time while each is shown, as a user would meet it. Prints one line each:
//   <case>: longest UI-thread block B ms (shown after S ms)
// B is the longest gap between two beats of a 2 ms heartbeat timer, from the
// first user action until the case has settled (its text or image shown,
// then two more seconds of Qt's stepwise layout and painting). S is the time
// until it was shown. The app's fonts and light theme, offscreen.
//
// Briefs: the meeting detail page loads the meeting from the test HTTPS
// server on 127.0.0.1 and the user opens the Brief tab, then narrows the
// window (a second line for each); and a brief of 200 KB in one paragraph,
// which no piece boundary can cut. Briefs of 190 KB,
// 200 KB (the most the server accepts) and 1 MB of mixed markdown (headings,
// lists, tables, links, code, emoji), and a brief holding one 20000x20000 PNG
// (or 5000x5000) from the same server.
// Chat: one message arrives in an open chat panel of a room session: 1 MiB
// of plain text (one paragraph of words), 1 MiB of tables of links,
// 20,000 links, 1 MiB of emphasis in one paragraph (Qt's import is quadratic
// in the spans of a paragraph), and the plain text with the panel closed.
//   bench_texts [case-substring]
#include "app/base/Json.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/NoticeReporter.h"
#include "app/widgets/Theme.h"
#include "planning/MarkdownImageCache.h"
#include "planning/MeetingDetailPage.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/ChatEntry.h"
#include "room/screen/ChatPanel.h"
#include "testkit/ApiPath.h"
#include "testkit/PageWindow.h"
#include "testkit/ScriptedNavigator.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestHttpsServer.h"
#include "testkit/TestSettings.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The longest gap between two beats, while it runs.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(beat);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest / 1e6;
    }

private:
    static constexpr int beat = 2;
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last - qint64(beat) * 1'000'000);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds (or `limitMs` passes), then for
// `settleMs` more; returns when `done` first held, in ms from `since`.
double runUntil(const std::function<bool()> &done, const QElapsedTimer &since, int limitMs,
                int settleMs = 2000)
{
    while (!done() && since.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double shown = done() ? double(since.elapsed()) : -1;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return shown;
}

void report(const char *name, double block, double shown)
{
    if (shown == -2)
        std::printf("%s: longest UI-thread block %.0f ms\n", name, block);
    else if (shown < 0)
        std::printf("%s: longest UI-thread block %.0f ms (not shown in time)\n", name, block);
    else
        std::printf("%s: longest UI-thread block %.0f ms (shown after %.0f ms)\n", name, block,
                    shown);
    std::fflush(stdout);
}

// About `bytes` of markdown as long briefs are written.
QString brief(qsizetype bytes)
{
    QString text;
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += u"## Section %1 :rocket:\n\nParagraph with **bold**, *italic*, ~~struck~~ text, "
                "a [link](https://example.org/%1) and `inline code` :tada:. 会议预知 and more "
                "words to wrap across the line.\n\n"_s.arg(section);
        for (int item = 0; item < 20; ++item)
            text +=
                u"- item %1 of the long list, with a little text :white_check_mark:\n"_s.arg(item);
        text += u"\n| Name | Role | Notes |\n|---|---|---|\n"_s;
        for (int row = 0; row < 8; ++row)
            text +=
                u"| Person %1 | [speaker](https://example.org/p/%1) | ~~old~~ new |\n"_s.arg(row);
        text += u"\n```\n"_s;
        for (int line = 0; line < 10; ++line)
            text += u"int value%1 = compute(%1);\n"_s.arg(line);
        text += u"```\n\n"_s;
    }
    return text + u"The end."_s;
}

QByteArray png(int side)
{
    // One bit per pixel keeps the making cheap; the decoder still has every
    // pixel to go through.
    QImage image(side, side, QImage::Format_Mono);
    image.fill(1);
    for (int y = 0; y < image.height(); y += 97)
        std::fill_n(image.scanLine(y), image.bytesPerLine(), uchar(0x55));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

Json meetingDetail(const QString &description)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Json host{{"ID", 7}, {"Email", "h@example.com"}, {"Name", "Hana"}, {"UUID", "u-7"}};
    return Json{{"Meeting",
                 {{"ID", 41},
                  {"UserID", 7},
                  {"MinutesUserID", 7},
                  {"IsAudienceDefault", 1},
                  {"Topic", "Review"},
                  {"Description", toStd(description)},
                  {"Minutes", ""},
                  {"Code", "xyz"},
                  {"SFU", ""},
                  {"TURN", ""},
                  {"BeginAt", now + 3600},
                  {"EndAt", now + 7200},
                  {"Recurring", 0}}},
                {"User", host},
                {"MinutesUser", host},
                {"MeetingUserList", Json::array({{{"UserID", 7}, {"CreatedAt", now}}})},
                {"UserList", Json::array({host})}};
}

// The detail page loads the meeting, then the user opens the Brief tab.
void benchBrief(TestHttpsServer &server, const char *name, const QString &description,
                const std::function<bool(QWidget *)> &shown, int limitMs = 120'000,
                bool resized = false)
{
    server.reply(TestKit::path("GetMeeting"),
                 ScriptedReply::json(QByteArray::fromStdString(meetingDetail(description).dump())));
    TestKit::PageWindow window;
    window.resize(900, 800);
    window.show();
    QCoreApplication::processEvents();
    ScriptedNavigator navigator;
    const Json me{{"ID", 7}, {"Email", "h@example.com"}, {"Name", "Hana"}, {"UUID", "u-7"}};
    auto *page = new MeetingDetailPage(41, me, false, navigator);
    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    auto pushed = window.stack()->push(page);
    runUntil([page] { return !page->loading(); }, clock, 30'000, 0);
    page->tabs()->setCurrentIndex(1);
    const double at = runUntil([&] { return shown(&window); }, clock, limitMs);
    report(name, heartbeat.stop(), at);
    if (resized) {
        // Then the user narrows the window: the text is laid out again.
        heartbeat.start();
        clock.restart();
        window.resize(700, 800);
        runUntil([] { return true; }, clock, 0, 3000);
        report(QByteArray(QByteArray(name) + ", window narrowed").constData(), heartbeat.stop(),
               -2);
    }
    MarkdownImageCache::instance().clear();
}

const Json roomMeeting{{"ID", 7}, {"UserID", 1}, {"MinutesUserID", 1}, {"SFU", "127.0.0.1:9"}};
const Json roomUser{{"ID", 1}, {"Name", "Ada"}};

// One message arrives in an open chat panel, or a closed one (which shows
// the message as a notice on the room screen).
void benchChat(const char *name, const QString &text, bool open = true)
{
    QWidget window;
    window.resize(1000, 720);
    window.show();
    // The notices a room screen shows, in a bar over the window.
    NoticeReporter notices(&window);
    RoomSession session(roomMeeting, roomUser, &notices);
    ChatPanel panel(session, &notices, &window);
    if (open)
        panel.open();
    QCoreApplication::processEvents();
    const Json line{{"Name", "Mallory"},
                    {"CreatedAt", QDateTime::currentSecsSinceEpoch()},
                    {"Text", toStd(text)}};
    const QString signal =
        QString::fromStdString(Json{{"Kind", "message"}, {"Payload", line.dump()}}.dump());
    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    bool handled = false;
    QTimer::singleShot(0, &window, [&] {
        auto task = session.handleSignal(signal);
        QCoro::connect(std::move(task), &window, [&handled] { handled = true; });
    });
    const double at = runUntil(
        [&] {
            return handled && !panel.entries().isEmpty() &&
                   (!open || panel.entries().last()->isVisible());
        },
        clock, 300'000);
    report(name, heartbeat.stop(), at);
}

QString plainText(qsizetype bytes)
{
    static const QStringList words{u"meeting"_s, u"budget"_s,   u"review"_s,
                                   u"agenda"_s,  u"timeline"_s, u"a"_s,
                                   u"of"_s,      u"the"_s,      u"speaker"_s};
    QString text;
    for (int i = 0; text.size() < bytes; ++i)
        text += words[i * 7 % words.size()] + u' ';
    return text;
}

QString tablesOfLinks(qsizetype bytes)
{
    QString text;
    for (int table = 0; text.size() < bytes; ++table) {
        text += u"| Link | Other | Third |\n|---|---|---|\n"_s;
        for (int row = 0; row < 20; ++row)
            text += u"| [a%1](https://example.com/%1/%2) | [b](http://example.org/b%2) | "
                    "<https://example.net/c%2> |\n"_s.arg(table)
                        .arg(row);
        text += u'\n';
    }
    return text;
}

QString manyLinks(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"[link %1](https://example.com/%1) "_s.arg(i);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Fonts::install();
    Theme::apply(Theme::Scheme::Light);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto wanted = [&only](const char *name) {
        return only.isEmpty() || QString::fromLatin1(name).contains(only);
    };

    TestEnvironment::useFreshSettings();
    TestCertificateAuthority::instance().trustInProcess();
    TestHttpsServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot start the test server\n");
        return 1;
    }
    TestKit::writeSetting(SettingsStore::apiServerKey, server.address());
    TestKit::writeSetting(SettingsStore::tokenKey, u"ab12"_s);
    server.reply(TestKit::path("GetFS"), ScriptedReply::text(server.address().toUtf8()));

    // Shown: the brief's last paragraph is in the view.
    const auto rendered = [](QWidget *window) {
        auto *view = window->findChild<QTextEdit *>(u"briefView"_s);
        return view && view->document()->lastBlock().text() == u"The end."_s;
    };
    const struct
    {
        const char *name;
        qsizetype bytes;
    } briefs[] = {{"brief 190 KB", 190'000}, {"brief 200 KB", 200'000}, {"brief 1 MB", 1'000'000}};
    for (const auto &b : briefs) {
        if (wanted(b.name))
            benchBrief(server, b.name, brief(b.bytes), rendered, 120'000, true);
    }
    if (wanted("brief 200 KB in one paragraph")) {
        QString paragraph;
        for (int i = 0; paragraph.size() < 200'000; ++i)
            paragraph += u"word%1 and **bold** "_s.arg(i % 100);
        benchBrief(server, "brief 200 KB in one paragraph", paragraph + u"\n\nThe end."_s, rendered,
                   120'000, true);
    }
    // 20000x20000 is past QImageReader's allocation limit and is refused
    // by the reader (the case waits 20 s for it); 5000x5000 is decoded.
    for (const int side : {20000, 5000}) {
        const QByteArray name =
            "brief with a " + QByteArray::number(side) + "x" + QByteArray::number(side) + " PNG";
        if (!wanted(name.constData()))
            continue;
        const QString path = u"/image%1.png"_s.arg(side);
        server.reply(path, {200, png(side), "image/png"});
        const QUrl url(u"https://"_s + server.address() + path);
        bool arrived = false;
        QObject guard;
        QObject::connect(&MarkdownImageCache::instance(), &MarkdownImageCache::imageReady, &guard,
                         [&arrived] { arrived = true; });
        benchBrief(
            server, name.constData(), u"# Plan\n\n![site plan]("_s + url.toString() + u")\n"_s,
            [&arrived](QWidget *) { return arrived; }, 20'000);
    }
    if (wanted("chat 1 MiB plain text"))
        benchChat("chat 1 MiB plain text", plainText(1 << 20));
    if (wanted("chat 1 MiB tables and links"))
        benchChat("chat 1 MiB tables and links", tablesOfLinks(1 << 20));
    if (wanted("chat 20,000 links"))
        benchChat("chat 20,000 links", manyLinks(20'000));
    if (wanted("chat 1 MiB of emphasis in one paragraph")) {
        QString emphasis;
        while (emphasis.size() < (1 << 20))
            emphasis += u"*a* "_s;
        benchChat("chat 1 MiB of emphasis in one paragraph", emphasis);
    }
    if (wanted("chat 1 MiB plain text, panel closed"))
        benchChat("chat 1 MiB plain text, panel closed", plainText(1 << 20), false);
    return 0;
}

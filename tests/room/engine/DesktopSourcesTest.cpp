/*
 * Checks screen and window listing and display capture against an Xvfb server started afresh for
 * each test, so ids, names and sizes are known in advance. The fixture is an X client of its own:
 * it creates, renames and destroys a window, while the code under test reaches the same server
 * through the display name. Requests from separate X connections have no order between them, so
 * each change is followed by XSync before the other side looks. The last test runs without the
 * fixture, on a display name with no server behind it.
 */
#include "room/engine/capture/DesktopSources.h"

#include "EngineCall.h"
#include "app/base/AppError.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "testkit/Wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
// Xlib comes after GoogleTest: its macros clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

using namespace Qt::StringLiterals;

namespace {

// A private X server with two screens and one window whose title the tests
// change.
class DesktopSourcesTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here leaves the test body out, but GoogleTest still calls
    // TearDown, which therefore has to cope with a half-built fixture.
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty())
            GTEST_SKIP() << "no Xvfb";
        // Xvfb picks a free display itself and names it on standard output
        // once it accepts connections.
        m_server.setChildProcessModifier(
            [] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }); // ends with the test
        m_server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"640x480x24"_s,
                              u"-screen"_s, u"1"_s, u"320x240x24"_s, u"-nolisten"_s, u"tcp"_s});
        ASSERT_TRUE(m_server.waitForStarted());
        // Waits for a whole line, not just for some output, so that a display number can't be read
        // in part.
        ASSERT_TRUE(waitUntil([&] { return m_server.canReadLine(); }, std::chrono::seconds(10)));
        bool ok = false;
        const int number = m_server.readLine().trimmed().toInt(&ok);
        ASSERT_TRUE(ok);
        m_displayName = u":%1"_s.arg(number);
        m_display = XOpenDisplay(m_displayName.toLatin1().constData());
        ASSERT_NE(m_display, nullptr);
        // A child of screen 0's root with no border, so its captured picture measures exactly
        // 200x100.
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0,
                                       0, WhitePixel(m_display, 0));
        setTitle("Quarterly notes");
        XMapWindow(m_display, m_window);
        // Xlib buffers requests. Without this round trip the window might not exist yet when
        // another connection lists the windows.
        XSync(m_display, False);
    }

    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
        // A server that was never started is in NotRunning too, so the skipped case does nothing
        // here.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(3000);
        }
    }

    void setTitle(const char *title)
    {
        const Atom netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        // With format 8 the length counts bytes, and the terminating zero is left out.
        // PropModeReplace makes a second call overwrite the title instead of extending it.
        XChangeProperty(m_display, m_window, netWmName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title), int(strlen(title)));
        XSync(m_display, False);
    }

    // Lower-case hex without padding: window 2097153 gives "window:0x200001".
    QString windowId() const { return u"window:0x"_s + QString::number(qulonglong(m_window), 16); }

    QProcess m_server;
    QString m_displayName;
    ::Display *m_display = nullptr;
    // The window belongs to m_display's connection, so closing that destroys it and TearDown needs
    // no step for it.
    Window m_window = 0;
};

const QList<DesktopSource::Kind> bothKinds{DesktopSource::Kind::Screen,
                                           DesktopSource::Kind::Window};

TEST_F(DesktopSourcesTest, ListsScreensAndWindowsAndReportsChanges)
{
    DesktopSources sources(m_displayName);
    const QList<DesktopSource> listed = awaitTask(sources.list(bothKinds));
    // Two screens and one window. This and the later size checks are ASSERTs because the lines
    // after them index into the list.
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].id, u"screen:0"_s);
    EXPECT_EQ(listed[0].kind, DesktopSource::Kind::Screen);
    EXPECT_EQ(listed[0].thumbnail.width(), DesktopSources::thumbnailWidth);
    EXPECT_EQ(listed[1].id, u"screen:1"_s);
    EXPECT_EQ(listed[1].name, u"Screen 2"_s);
    const DesktopSource &window = listed[2];
    EXPECT_EQ(window.kind, DesktopSource::Kind::Window);
    EXPECT_EQ(window.name, u"Quarterly notes"_s);
    EXPECT_EQ(window.id, windowId());
    EXPECT_FALSE(window.thumbnail.isNull());

    QList<DesktopSource> renamed, removed, added;
    QObject::connect(&sources, &DesktopSources::sourceNameChanged, &sources,
                     [&](const DesktopSource &source) { renamed.append(source); });
    QObject::connect(&sources, &DesktopSources::sourceRemoved, &sources,
                     [&](const DesktopSource &source) { removed.append(source); });
    QObject::connect(&sources, &DesktopSources::sourceAdded, &sources,
                     [&](const DesktopSource &source) { added.append(source); });

    // This refresh has to compare with what list() found; treating the three known sources as new
    // would fill `added`.
    awaitTask(sources.refresh(bothKinds));
    EXPECT_TRUE(renamed.isEmpty() && removed.isEmpty() && added.isEmpty()) << "nothing changed yet";

    setTitle("Quarterly notes (edited)");
    awaitTask(sources.refresh(bothKinds));
    ASSERT_EQ(renamed.size(), 1);
    // A new title must not change the id: the same window is reported as renamed, not as removed
    // and added.
    EXPECT_EQ(renamed[0].id, window.id);
    EXPECT_EQ(renamed[0].name, u"Quarterly notes (edited)"_s);

    XDestroyWindow(m_display, m_window);
    XSync(m_display, False);
    awaitTask(sources.refresh(bothKinds));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].id, window.id);
    // The removed window has to leave the stored list as well, so only the two screens remain.
    EXPECT_EQ(sources.sources().size(), 2);
}

// Picks the source by exact device id and asks for no sound, for example {"video": {"deviceId":
// {"exact": "screen:1"}}, "audio": false}.
Json displayConstraints(const QString &sourceId)
{
    return Json{{"video", {{"deviceId", {{"exact", sourceId.toStdString()}}}}}, {"audio", false}};
}

TEST_F(DesktopSourcesTest, SharedScreenAndWindowArriveAtTheirOwnSize)
{
    WebRtcEngine engine(std::make_shared<DeviceCaptureSources>(m_displayName));
    struct Case
    {
        QString sourceId;
        QSize size;
    };
    // The three sizes differ, so a picture taken from the wrong source can't pass.
    for (const Case &c :
         {Case{u"screen:0"_s, QSize(640, 480)}, Case{u"screen:1"_s, QSize(320, 240)},
          Case{windowId(), QSize(200, 100)}}) {
        MediaStream *shared = awaitTask(engine.captureDisplay(displayConstraints(c.sourceId)));
        VideoRenderer *preview = engine.createVideoRenderer();
        preview->setSource(shared);
        EXPECT_TRUE(waitUntil([&] { return preview->frameSize() == c.size; }))
            << c.sourceId.toStdString() << " arrived at " << preview->frameSize().width() << "x"
            << preview->frameSize().height();
        preview->dispose();
        shared->dispose();
    }
    // There is no wait before this check: once the dispose calls have returned, the captures and
    // previews of all three rounds must have left the pipeline.
    EXPECT_EQ(GST_BIN_NUMCHILDREN(engine.pipeline()), 0);

    // One id with a number that isn't hex, one with window number zero and one of an unknown kind.
    // The error has to repeat the id as given.
    for (const QString &bad : {u"window:zz"_s, u"window:0x0"_s, u"monitor:1"_s}) {
        try {
            awaitTask(engine.captureDisplay(displayConstraints(bad)));
            ADD_FAILURE() << "captured " << bad.toStdString();
        } catch (const AppError &error) {
            EXPECT_EQ(error.text(), u"unknown screen or window: "_s + bad);
        }
    }
}

TEST_F(DesktopSourcesTest, ClosingASharedWindowLeavesTheEngineWorking)
{
    WebRtcEngine engine(std::make_shared<DeviceCaptureSources>(m_displayName));
    QStringList errors;
    QObject::connect(&engine, &WebRtcEngine::pipelineError, &engine,
                     [&](const QString &text) { errors.append(text); });
    MediaStream *window = awaitTask(engine.captureDisplay(displayConstraints(windowId())));
    VideoRenderer *preview = engine.createVideoRenderer();
    preview->setSource(window);
    // The window must already be delivering frames when it is destroyed; otherwise the test would
    // only cover a capture that is starting up.
    ASSERT_TRUE(waitUntil([&] { return preview->frameSize() == QSize(200, 100); }));

    XDestroyWindow(m_display, m_window);
    XSync(m_display, False);
    m_window = 0;
    // A few frames' time: X errors from the gone window must not reach the
    // process (Xlib's default handler would exit it).
    QTest::qWait(300);

    // The same engine has to start a new capture after losing the window. `errors` is checked
    // last, so it covers both captures.
    MediaStream *screen = awaitTask(engine.captureDisplay(displayConstraints(u"screen:1"_s)));
    VideoRenderer *screenPreview = engine.createVideoRenderer();
    screenPreview->setSource(screen);
    EXPECT_TRUE(waitUntil([&] { return screenPreview->frameSize() == QSize(320, 240); }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"; "_s).toStdString();
}

// A plain TEST, so it also runs on machines without Xvfb. A display that can't be opened must give
// an empty list, not an exception.
TEST(DesktopSourcesWithoutDisplay, ListsNothing)
{
    DesktopSources sources(u":12345"_s);
    EXPECT_TRUE(awaitTask(sources.list(bothKinds)).isEmpty());
}

} // namespace

#include "room/engine/DesktopSources.h"

#include "EngineCall.h"
#include "testkit/Wait.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's macros clash with GoogleTest's names.
#undef None
#undef Bool
#undef Status

using namespace Qt::StringLiterals;

namespace {

// A private X server with one window whose title the test changes.
class DesktopSourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty())
            GTEST_SKIP() << "no Xvfb";
        m_number = 90 + int(QCoreApplication::applicationPid() % 100);
        m_displayName = u":%1"_s.arg(m_number);
        m_server.start(xvfb, {m_displayName, u"-screen"_s, u"0"_s, u"640x480x24"_s, u"-nolisten"_s, u"tcp"_s});
        ASSERT_TRUE(m_server.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(m_number)); }));
        m_display = XOpenDisplay(m_displayName.toLatin1().constData());
        ASSERT_NE(m_display, nullptr);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0,
                                       WhitePixel(m_display, 0));
        setTitle("Quarterly notes");
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }

    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(3000);
        }
    }

    void setTitle(const char *title)
    {
        const Atom netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        XChangeProperty(m_display, m_window, netWmName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title), int(strlen(title)));
        XSync(m_display, False);
    }

    QProcess m_server;
    int m_number = 0;
    QString m_displayName;
    ::Display *m_display = nullptr;
    Window m_window = 0;
};

const QList<DesktopSource::Kind> bothKinds{DesktopSource::Kind::Screen, DesktopSource::Kind::Window};

TEST_F(DesktopSourcesTest, ListsScreensAndWindowsAndReportsChanges)
{
    DesktopSources sources(m_displayName);
    const QList<DesktopSource> listed = awaitTask(sources.list(bothKinds));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].id, u"screen:0"_s);
    EXPECT_EQ(listed[0].kind, DesktopSource::Kind::Screen);
    EXPECT_EQ(listed[0].thumbnail.width(), DesktopSources::thumbnailWidth);
    EXPECT_EQ(listed[1].kind, DesktopSource::Kind::Window);
    EXPECT_EQ(listed[1].name, u"Quarterly notes"_s);
    EXPECT_EQ(listed[1].id, u"window:0x"_s + QString::number(qulonglong(m_window), 16));
    EXPECT_FALSE(listed[1].thumbnail.isNull());

    QList<DesktopSource> renamed, removed, added;
    QObject::connect(&sources, &DesktopSources::sourceNameChanged, &sources,
                     [&](const DesktopSource &source) { renamed.append(source); });
    QObject::connect(&sources, &DesktopSources::sourceRemoved, &sources,
                     [&](const DesktopSource &source) { removed.append(source); });
    QObject::connect(&sources, &DesktopSources::sourceAdded, &sources,
                     [&](const DesktopSource &source) { added.append(source); });

    awaitTask(sources.refresh(bothKinds));
    EXPECT_TRUE(renamed.isEmpty() && removed.isEmpty() && added.isEmpty()) << "nothing changed yet";

    setTitle("Quarterly notes (edited)");
    awaitTask(sources.refresh(bothKinds));
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed[0].id, listed[1].id);
    EXPECT_EQ(renamed[0].name, u"Quarterly notes (edited)"_s);

    XDestroyWindow(m_display, m_window);
    XSync(m_display, False);
    awaitTask(sources.refresh(bothKinds));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].id, listed[1].id);
    EXPECT_EQ(sources.sources().size(), 1);
}

TEST(DesktopSourcesWithoutDisplay, ListsNothing)
{
    DesktopSources sources(u":12345"_s);
    EXPECT_TRUE(awaitTask(sources.list(bothKinds)).isEmpty());
}

} // namespace

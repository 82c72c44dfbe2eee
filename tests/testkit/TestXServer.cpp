/*
 * Starts Xvfb, a virtual X server, and opens its own Xlib connection to it to create, title and
 * destroy plain windows. start() must have returned true before the window methods are used, as
 * they pass the connection to Xlib unchecked. Each change ends with XSync, so the server has
 * processed it when the call returns.
 */
#include "TestXServer.h"

#include "Wait.h"

#include <QStandardPaths>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <csignal>
#include <sys/prctl.h>

namespace {
::Display *display(void *handle)
{
    return static_cast<::Display *>(handle);
}
} // namespace

TestXServer::~TestXServer()
{
    // Closed before the server ends, because Xlib by default exits the whole process when its
    // connection breaks.
    if (m_display)
        XCloseDisplay(display(m_display));
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
}

bool TestXServer::start(int width, int height)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return false;
    // Xvfb picks a free display itself and names it on standard output once
    // it accepts connections.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(xvfb,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Waiting for a full line keeps a display number from being read half-written, such as "1" for
    // "12".
    if (!m_process.waitForStarted() ||
        !waitUntil([&] { return m_process.canReadLine(); }, std::chrono::seconds(10)))
        return false;
    bool ok = false;
    const int number = m_process.readLine().trimmed().toInt(&ok);
    if (!ok)
        return false;
    m_displayName = QStringLiteral(":%1").arg(number);
    m_display = XOpenDisplay(m_displayName.toLatin1().constData());
    return m_display != nullptr;
}

unsigned long TestXServer::createWindow(const QString &title, int width, int height)
{
    ::Display *x = display(m_display);
    const Window window =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, width, height, 0, 0, WhitePixel(x, 0));
    // Titled before it is mapped, so the window already has its name when it appears.
    setTitle(window, title);
    XMapWindow(x, window);
    XSync(x, False);
    return window;
}

void TestXServer::setTitle(unsigned long window, const QString &title)
{
    ::Display *x = display(m_display);
    const QByteArray utf8 = title.toUtf8();
    // With format 8 the length counts bytes, not characters: "ü" counts as two.
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False),
                    XInternAtom(x, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    XSync(x, False);
}

void TestXServer::destroyWindow(unsigned long window)
{
    XDestroyWindow(display(m_display), window);
    XSync(display(m_display), False);
}

QString TestXServer::windowSourceId(unsigned long window)
{
    // Lower-case hexadecimal without padding: window 4194305 gives "window:0x400001".
    return QStringLiteral("window:0x") + QString::number(qulonglong(window), 16);
}

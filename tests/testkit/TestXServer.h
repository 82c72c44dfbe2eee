#pragma once

#include <QProcess>
#include <QString>
#include <optional>

// A private X server (Xvfb) for tests of the desktop sources, with plain
// windows whose titles a test sets. It ends with the test process, even
// after a crash. Qt itself keeps using its own platform (offscreen).
class TestXServer
{
public:
    TestXServer() = default;
    ~TestXServer();
    TestXServer(const TestXServer &) = delete;
    TestXServer &operator=(const TestXServer &) = delete;

    // Starts Xvfb with one screen of the given size; false when there is no
    // Xvfb or it did not come up within 10 seconds.
    bool start(int width = 640, int height = 480);
    // ":N", the display to hand to DesktopSources.
    QString displayName() const { return m_displayName; }

    // A mapped top-level window; returns its X id.
    unsigned long createWindow(const QString &title, int width = 200, int height = 100);
    void setTitle(unsigned long window, const QString &title);
    void destroyWindow(unsigned long window);
    // The desktop source id of a window: "window:0x..." in hexadecimal.
    static QString windowSourceId(unsigned long window);

private:
    QProcess m_process;
    QString m_displayName;
    void *m_display = nullptr; // ::Display *, kept out of this header (Xlib's macros)
};

#include "ChromiumCommandLine.h"

#include <QStandardPaths>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString ChromiumCommandLine::executable()
{
    for (const QString &name : {u"chromium"_s, u"chromium-browser"_s}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QStringList ChromiumCommandLine::arguments(const QString &profileDir)
{
    QStringList arguments{
        u"--headless"_s, u"--disable-gpu"_s, u"--disable-quic"_s, u"--no-first-run"_s,
        u"--no-default-browser-check"_s, u"--disable-background-networking"_s,
        u"--disable-component-update"_s, u"--disable-sync"_s, u"--disable-domain-reliability"_s,
        u"--disable-client-side-phishing-detection"_s, u"--disable-default-apps"_s,
        u"--disable-extensions"_s, u"--metrics-recording-only"_s,
        u"--user-data-dir="_s + profileDir,
        // Nothing but 127.0.0.1 resolves: no Google host can be reached even
        // if some part of the browser tried.
        u"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"_s,
        // Fake devices, allowed without asking.
        u"--use-fake-device-for-media-stream"_s, u"--use-fake-ui-for-media-stream"_s,
        u"--autoplay-policy=no-user-gesture-required"_s,
        // ICE on loopback, with plain addresses instead of mDNS host names.
        u"--allow-loopback-in-peer-connection"_s,
        u"--disable-features=WebRtcHideLocalIpsWithMdns"_s, u"--enable-logging=stderr"_s,
        u"--v=0"_s};
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0)
        arguments.append(u"--no-sandbox"_s);
    return arguments;
}

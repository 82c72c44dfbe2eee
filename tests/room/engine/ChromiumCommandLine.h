#pragma once

#include <QString>
#include <QStringList>

// How this project starts Debian's headless Chromium: the executable, and
// the switches that keep it to this machine (no background, sync, update or
// metrics traffic, every host name but 127.0.0.1 unresolvable, no mDNS host
// names for ICE) with fake camera and microphone allowed without asking.
class ChromiumCommandLine
{
public:
    static QString executable(); // "" when Chromium is not installed
    // The switches for a fresh profile in profileDir; the caller adds its
    // own and the page to open.
    static QStringList arguments(const QString &profileDir);
};

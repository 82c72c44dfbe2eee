#pragma once

#include "app/base/Json.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocketServer>

class QWebSocket;

// Debian's headless Chromium running the project's participant page
// (browser/participant.html), with fake camera and microphone and a fresh
// profile. The page takes its instructions from, and reports four times a
// second to, a plain WebSocket on 127.0.0.1 that this object serves.
//
// Chromium is told to keep to this machine: no background, sync, update or
// metrics traffic, every host name but 127.0.0.1 unresolvable, no mDNS
// host names for ICE. The only certificate it accepts beyond its own trust
// store is the one whose key is named at start().
class ChromiumParticipant : public QObject
{
    Q_OBJECT
public:
    ChromiumParticipant();
    ~ChromiumParticipant() override;

    static QString executable(); // "" when Chromium is not installed

    // serverKeySha256: base64 SHA-256 of the SubjectPublicKeyInfo of the
    // signalling server's certificate. Returns once the page is listening,
    // false (with the reason in errorText()) when it does not come up.
    bool start(const QByteArray &serverKeySha256);
    // {"signalUrl", "iceServers", "relayOnly", "videoCodec" ("" for the browser's choice)}
    void join(const Json &settings);

    // The page's latest report (see the page); null before the first.
    const Json &report() const { return m_report; }
    // The remote entry of the page's report for a stream id (null if none).
    Json remote(const QString &streamId) const;
    QStringList pageErrors() const { return m_pageErrors; }
    QString errorText() const { return m_error; }
    // The end of Chromium's own output, for failure messages.
    QString log() const;

private:
    void onPageMessage(const QString &text);

    QWebSocketServer m_control;
    QPointer<QWebSocket> m_page;
    QProcess m_process;
    QTemporaryDir m_profile;
    QByteArray m_output;
    Json m_report;
    QStringList m_pageErrors;
    QString m_error;
};

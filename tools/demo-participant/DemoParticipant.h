#pragma once

#include "ConsoleNotices.h"
#include "api/ServerAddress.h"
#include "app/base/Json.h"
#include "room/engine/session/ScreenSourceChooser.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class DemoCaptureSources;
class RoomSession;

// One participant without a screen: signs in to the development server
// with the one-time code from its outbox, joins a meeting with the test
// pattern and the tone, sends both, and stays until stop() or until the
// room ends. Prints on standard output:
//   code ID-CODE        the meeting it joins
//   topic TEXT          and its topic
//   member ID           its MemberID in this room visit
//   ready               once its media flows
//   joined NAME / left NAME as members come and go
//   shared / unshared   after the "share" and "unshare" commands
//   ended REASON        when the room ended by itself (the error shown), not
//                       because the participant was stopped
// and on standard error what it is waiting for when joining takes long.
class DemoParticipant : public QObject, private ScreenSourceChooser
{
    Q_OBJECT
public:
    struct Options
    {
        ServerAddress server;
        QString email;
        QString outboxPath;    // the development server's outbox.txt
        QString meetingCode;   // "ID-Code"; empty: a meeting of the user running now
        QString label;         // burnt into the video; empty: the account's name
        bool sendOnly = false; // drop received media before decoding
        bool commands = false; // read "share" and "unshare" from standard input
        QString token;         // a sign-in token to use instead of signing in
    };

    explicit DemoParticipant(Options options, QObject *parent = nullptr);
    ~DemoParticipant() override;

    // Signs in and joins; failures end the run with exit code 1.
    QCoro::Task<> run();
    // Leaves the room and ends the run with exit code 0.
    void stop();

Q_SIGNALS:
    void finished(int exitCode);

private:
    QCoro::Task<QString> signIn();
    QCoro::Task<QString> codeFromOutbox(qint64 offset);
    QCoro::Task<QString> runningMeetingCode(Json user);
    QCoro::Task<> goLive();
    QCoro::Task<> end(int exitCode);
    void reportMembers();
    void reportSlowJoin() const;
    void runCommand(const QString &command);
    QCoro::Task<> switchShare(bool share);
    // The test pattern stands in for a screen: there is no picker to ask.
    QCoro::Task<std::optional<QString>> chooseSource() override;

    Options m_options;
    ConsoleNotices m_notices;
    std::shared_ptr<DemoCaptureSources> m_sources;
    std::unique_ptr<RoomSession> m_session;
    QHash<QString, QString> m_members; // member id -> name, others only
    bool m_live = false;               // connected: sending has been asked for
    bool m_ready = false;              // sending
    bool m_ending = false;
    bool m_stopRequested = false;
    bool m_switching = false;
};

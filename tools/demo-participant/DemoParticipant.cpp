/*
 * Drives one room visit as coroutines on the event loop. run() obtains a token and a meeting code,
 * joins, then builds and starts the session; the session's changed signal launches goLive() once
 * and keeps the member report current. A stop, the session's close request or a failed start leads
 * to end(), which tears the session down and emits finished(). The coroutines share the m_ flags
 * and test them again after waiting, because other code may have run meanwhile.
 */
#include "DemoParticipant.h"

#include "CommandInput.h"
#include "DemoCaptureSources.h"
#include "IncomingMediaDrop.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/SettingsStore.h"
#include "room/engine/session/JoinPhases.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/WebRtcEngine.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Standard output to a pipe is block-buffered, so without the flush a driving program would get
// these lines late.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString meetingCodeOf(const Json &meeting)
{
    return QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code");
}

// A join takes well under a second on one machine; one that is still under
// way after this says which of its steps have happened.
constexpr auto slowJoinReportDelay = 20s;

} // namespace

DemoParticipant::DemoParticipant(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

// Defined here because the unique_ptr needs the complete RoomSession type to delete it.
DemoParticipant::~DemoParticipant() = default;

QCoro::Task<> DemoParticipant::run()
{
    // A catch handler may not contain co_await, so it only sets this flag and end(1) is awaited
    // after it.
    bool failed = false;
    try {
        auto &store = SettingsStore::instance();
        co_await store.writeString(SettingsStore::apiServerKey, m_options.server.toString());
        // A driver that starts many participants signs them in once: the
        // server limits how often an address may ask for a code.
        QString token = m_options.token;
        if (token.isEmpty())
            token = co_await signIn();
        co_await store.writeString(SettingsStore::tokenKey, token);
        Json user = co_await Api::getUser();
        if (jsonString(user, "Name").isEmpty()) {
            // A new account: name it, as the app's name editor would.
            const QString name =
                m_options.label.isEmpty() ? m_options.email.section(u'@', 0, 0) : m_options.label;
            co_await Api::updateUser(name);
            user = co_await Api::getUser();
        }
        // No co_await inside a conditional expression: GCC 12 miscompiles it.
        QString code = m_options.meetingCode;
        if (code.isEmpty())
            code = co_await runningMeetingCode(user);
        const Json meeting = co_await Api::joinMeetingByCode(code);
        say(u"code "_s + code);
        say(u"topic "_s + jsonString(meeting, "Topic"));
        // A stop() during sign-in found no session to leave, so it takes effect here. There is no
        // co_await between this test and startRoom().
        if (m_stopRequested) {
            co_await end(0);
            co_return;
        }

        const QString label =
            m_options.label.isEmpty() ? jsonString(user, "Name") : m_options.label;
        m_sources = std::make_shared<DemoCaptureSources>(label);
        m_session = std::make_unique<RoomSession>(meeting, user, &m_notices, m_sources);
        // Must come before startRoom(), as the drop covers only peer connections added after it is
        // installed.
        if (m_options.sendOnly)
            IncomingMediaDrop::install(m_session->engine()->pipeline());
        m_session->setScreenSourceChooser(this);
        connect(m_session.get(), &RoomSession::closeRequested, this, [this] {
            // Leave has been asked for by stop(); anything else is the room's end.
            if (!m_stopRequested)
                say(u"ended "_s + m_notices.lastError());
            // end() sets m_ending before it calls leave(), so a close request caused by leaving
            // does not launch it again.
            if (!m_ending)
                launch(end(m_stopRequested ? 0 : 1), this, &m_notices);
        });
        connect(m_session.get(), &RoomSession::changed, this, [this] {
            // The signal can come many times; m_live is set before the launch, so only the first
            // one that finds the session neither connecting nor closing starts goLive().
            if (!m_live && !m_session->connecting() && !m_session->closing()) {
                m_live = true;
                launch(goLive(), this, &m_notices);
            }
            reportMembers();
        });
        std::fprintf(stderr, "demo-participant: joining \"%s\" (%s) as %s; stop with Ctrl+C\n",
                     jsonString(meeting, "Topic").toUtf8().constData(), qPrintable(code),
                     label.toUtf8().constData());
        say(u"member "_s + m_session->selfMemberId());
        if (m_options.commands) {
            auto *input = new CommandInput(this);
            connect(input, &CommandInput::command, this, &DemoParticipant::runCommand);
        }
        m_session->startRoom();
        QTimer::singleShot(slowJoinReportDelay, this, &DemoParticipant::reportSlowJoin);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "demo-participant: %s\n", qPrintable(errorText(error)));
        failed = true;
    }
    if (failed)
        co_await end(1);
}

void DemoParticipant::stop()
{
    // Set before leaving, so that the close request is not reported as the room ending by itself.
    m_stopRequested = true;
    if (!m_session) {
        // Still signing in: the run ends as soon as it reaches the room.
        return;
    }
    if (!m_ending)
        launch(end(0), this, &m_notices);
}

// The outbox size is taken before the code is requested; taken afterwards, the new code could
// already lie before the offset and be missed. A file that does not exist yet has size 0, so all
// of it is read later.
QCoro::Task<QString> DemoParticipant::signIn()
{
    // Only codes written after this request count: the outbox keeps older ones.
    const qint64 offset = QFileInfo(m_options.outboxPath).size();
    const QString codeToken = co_await Api::signinSendCode(m_options.server, m_options.email);
    const QString code = co_await codeFromOutbox(offset);
    co_return co_await Api::signin(m_options.server, m_options.email, code, codeToken);
}

QCoro::Task<QString> DemoParticipant::codeFromOutbox(qint64 offset)
{
    const QString wanted = m_options.email.trimmed().toLower();
    QDeadlineTimer deadline(5s);
    for (;;) {
        QFile outbox(m_options.outboxPath);
        if (outbox.open(QIODevice::ReadOnly) && outbox.seek(offset)) {
            QString code;
            for (const QByteArray &line : outbox.readAll().split('\n')) {
                const QList<QByteArray> fields = line.trimmed().split(' ');
                if (fields.size() == 2 && QString::fromUtf8(fields[0]) == wanted)
                    code = QString::fromUtf8(fields[1]);
            }
            if (!code.isEmpty())
                co_return code;
        }
        if (deadline.hasExpired())
            throw AppError(u"no sign-in code for "_s + wanted + u" in "_s + m_options.outboxPath +
                           u" (is it the development server's data folder?)"_s);
        co_await QCoro::sleepFor(100ms);
    }
}

QCoro::Task<QString> DemoParticipant::runningMeetingCode(Json user)
{
    const qint64 self = jsonInt(user, "ID");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Json page = co_await Api::getFirstMeetingPage();
    std::optional<qint64> newestHosted;
    for (const Json &meeting : page) {
        if (jsonInt(meeting, "UserID") != self)
            continue;
        // The last minute does not count as running: with EndAt 1000, a meeting is taken at 939
        // but not at 940.
        if (jsonInt(meeting, "BeginAt") <= now && now < jsonInt(meeting, "EndAt") - 60)
            co_return meetingCodeOf(meeting);
        if (!newestHosted)
            newestHosted = jsonInt(meeting, "ID"); // the list comes newest first
    }
    // None is running (the seeded one has ended): start one now, with the
    // attendees of the newest meeting the user hosts, so that they find it
    // in their list.
    Api::NewMeeting fresh;
    fresh.isAudienceDefault = 1;
    // From 60 seconds ago to 10800 seconds ahead, so the new meeting itself passes the running
    // test above.
    fresh.beginAt = now - 60;
    fresh.endAt = now + 3 * 3600;
    fresh.topic = u"Demo meeting (running now)"_s;
    fresh.description = u"A meeting with the demo participant."_s;
    Json created;
    bool copied = false;
    if (newestHosted) {
        try {
            created = co_await Api::createMeeting(QString(), fresh, newestHosted);
            copied = true;
        } catch (const std::exception &) {
            // A recurring meeting takes one follow-up only; start one without attendees.
        }
    }
    // Reached when there is no meeting to copy from or copying failed. A failure here is not
    // caught and ends the run through run().
    if (!copied)
        created = co_await Api::createMeeting(QString(), fresh);
    co_return meetingCodeOf(created);
}

// Has the server lift the video block, applies the member list it returns, and only then turns the
// media on. A failure is just printed: the participant stays in the room, but m_ready stays false
// and share commands are ignored.
QCoro::Task<> DemoParticipant::goLive()
{
    // Send the pattern and the tone, as the Video and Audio controls would:
    // the server starts every member with video disabled.
    RoomSession *session = m_session.get();
    try {
        const Json members = co_await Api::updateVideoDisabled(
            session->sfuAddress(), jsonInt(session->meeting(), "ID"), false);
        // end() may have destroyed the session during the wait, leaving the local pointer
        // dangling, so m_session is tested before that pointer is used again.
        if (!m_session || m_ending)
            co_return;
        co_await session->applyMemberList(members);
        if (!m_session || m_ending)
            co_return;
        session->setCameraOn(true);
        session->setLocalVideoEnabled(true);
        if (!session->hostedSfu()) {
            session->setMicrophoneOn(true);
            session->setLocalAudioEnabled(true);
        }
        m_ready = true;
        say(u"ready"_s);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "demo-participant: cannot send video: %s\n",
                     qPrintable(errorText(error)));
    }
}

// Compares the room with the previous report by member id, so two members of the same name are
// told apart. If Ann and Bob were noted and Bob and Cy are there now, it prints "joined Cy" and
// "left Ann". The first report names everybody already present.
void DemoParticipant::reportMembers()
{
    if (!m_session)
        return;
    // Member id -> name of everybody else in the room now.
    QHash<QString, QString> now;
    auto note = [&](const Json &member) {
        const QString id = jsonString(member, "MemberID");
        if (id != m_session->selfMemberId())
            now.insert(id, jsonString(member, "Name"));
    };
    if (m_session->hostMember())
        note(*m_session->hostMember());
    for (const QList<Json> *group :
         {&m_session->coHosts(), &m_session->speakers(), &m_session->audience()}) {
        for (const Json &member : *group)
            note(member);
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!m_members.contains(it.key()))
            say(u"joined "_s + it.value());
    }
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
        if (!now.contains(it.key()))
            say(u"left "_s + it.value());
    }
    m_members = now;
}

void DemoParticipant::reportSlowJoin() const
{
    if (m_ready || m_ending || !m_session)
        return;
    QString steps;
    const JoinPhases &phases = m_session->joinPhases();
    // A step that has not happened has a negative time and shows as "-"; one at 850.4 ms shows as
    // 850.
    for (int phase = 0; phase < JoinPhases::PhaseCount; ++phase) {
        const double at = phases.at(JoinPhases::Phase(phase));
        steps += u' ' + QString::fromLatin1(JoinPhases::name(JoinPhases::Phase(phase))) + u' ' +
                 (at < 0 ? u"-"_s : QString::number(at, 'f', 0));
    }
    if (m_live)
        steps += u"; asking to send video"_s;
    std::fprintf(stderr, "demo-participant: still joining after %llds (ms since start:%s)\n",
                 qlonglong(std::chrono::seconds(slowJoinReportDelay).count()), qPrintable(steps));
}

// m_ending is set before the first wait, so later calls return at once, finished() is emitted once
// and the first caller's exit code stands. The session is destroyed only after its teardown has
// completed.
QCoro::Task<> DemoParticipant::end(int exitCode)
{
    if (m_ending)
        co_return;
    m_ending = true;
    if (m_session) {
        if (!m_session->closing())
            m_session->leave();
        co_await m_session->teardownRoom();
        m_session.reset();
    }
    Q_EMIT finished(exitCode);
}

void DemoParticipant::runCommand(const QString &command)
{
    if (command == u"share" || command == u"unshare")
        launch(switchShare(command == u"share"), this, &m_notices);
    else
        std::fprintf(stderr, "demo-participant: unknown command \"%s\"\n", qPrintable(command));
}

// As the Screen share control does: the capture switches, the flags follow,
// and the video track stays enabled while something is sent.
QCoro::Task<> DemoParticipant::switchShare(bool share)
{
    // Commands that come before media is sent, or during another switch, are dropped without a
    // reply.
    if (!m_ready || m_ending || m_switching || !m_session)
        co_return;
    m_switching = true;
    RoomSession *session = m_session.get();
    session->setSwitchingMedia(true);
    QString failure;
    try {
        // "environment" selects the screen and "user" the camera, as the flags set below show.
        co_await session->switchCapture(share ? u"environment"_s : u"user"_s);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    m_switching = false;
    if (!m_session || m_ending)
        co_return;
    // After a failed switch the sharing and camera flags keep their old values, matching the
    // capture before it.
    if (failure.isEmpty()) {
        session->setScreenSharing(share);
        session->setCameraOn(!share);
        session->setLocalVideoEnabled(true);
    }
    session->setSwitchingMedia(false);
    say(failure.isEmpty() ? (share ? u"shared"_s : u"unshared"_s) : u"share failed "_s + failure);
}

// run() registers this object as the chooser, so the session gets this fixed id without a dialog.
QCoro::Task<std::optional<QString>> DemoParticipant::chooseSource()
{
    co_return QString(u"pattern"_s);
}

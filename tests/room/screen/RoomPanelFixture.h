#pragma once

// Shared by the room panels' tests: users signed in on a development server,
// each with a real RoomSession in a window that stands for the room screen,
// and notices that are both shown (the real dialog) and recorded.

#include "api/ApiOperations.h"
#include "app/base/Json.h"
#include "app/base/SettingsStore.h"
#include "app/widgets/NoticeReporter.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/RoomSession.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"
#include "testkit/WidgetTestKit.h"

#include <QDateTime>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

namespace PanelFixture {

using namespace TestKit;
using namespace std::chrono_literals;

// Records every notice and error, and shows them as the room screen does.
class ScreenNotices : public NoticeSink
{
public:
    explicit ScreenNotices(QWidget *screen) : m_reporter(screen) {}
    QStringList notices;
    QStringList errors;
    QCoro::Task<> showError(const QString &message) override
    {
        errors.append(message);
        co_await m_reporter.showError(message);
    }
    void showNotice(const QString &text) override
    {
        notices.append(text);
        m_reporter.showNotice(text);
    }

private:
    NoticeReporter m_reporter;
};

// One participant: a signed-in user, a window for the room screen, its
// notices and its room visit.
struct Participant
{
    QString name;
    QString token;
    Json user;
    std::shared_ptr<PatternCaptureSources> sources = std::make_shared<PatternCaptureSources>();
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ScreenNotices> notices;
    RoomSession *session = nullptr; // owned by window

    QString memberId() const { return session->selfMemberId(); }
};

inline QCoro::Task<QString> signIn(ServerAddress api, const DevServer *server, QString email)
{
    const QString codeToken = co_await Api::signinSendCode(api, email);
    co_return co_await Api::signin(api, email, server->lastCodeFor(email), codeToken);
}

inline QCoro::Task<Json> nameAndLoad(QString name)
{
    co_await Api::updateUser(name);
    co_return co_await Api::getUser();
}

// A development server and the people and rooms of one test.
class Rooms
{
public:
    bool start()
    {
        m_server = std::make_unique<DevServer>(DevServer::Options{});
        if (!m_server->start())
            return false;
        writeSetting(SettingsStore::apiServerKey, m_server->address());
        return true;
    }
    QString errorText() const { return m_server ? m_server->errorText() : QString(); }
    DevServer &server() { return *m_server; }

    Participant &person(const QString &name)
    {
        auto participant = std::make_unique<Participant>();
        participant->name = name;
        const QString email = QStringLiteral("user%1@example.com").arg(++m_accounts);
        participant->token =
            waitForTask(signIn(ServerAddress::parse(m_server->address()), m_server.get(), email));
        useToken(participant->token);
        participant->user = waitForTask(nameAndLoad(name));
        m_people.push_back(std::move(participant));
        return *m_people.back();
    }

    // A meeting running now, hosted by host and confirmed by every guest.
    // audienceDefault 2: guests start in the audience.
    Json meetingOf(Participant &host, const std::vector<Participant *> &guests,
                   int audienceDefault = 1, const QString &minutes = {})
    {
        useToken(host.token);
        Api::NewMeeting fields;
        fields.isAudienceDefault = audienceDefault;
        fields.beginAt = QDateTime::currentSecsSinceEpoch() - 60;
        fields.endAt = fields.beginAt + 3600;
        fields.topic = QStringLiteral("Panels");
        Json meeting = waitForTask(Api::createMeeting(QString(), fields));
        const QString code =
            QString::number(jsonInt(meeting, "ID")) + u'-' + jsonString(meeting, "Code");
        for (Participant *guest : guests) {
            useToken(guest->token);
            waitForTask(Api::registerAttendance(code));
        }
        if (!minutes.isEmpty())
            meeting["Minutes"] = toStd(minutes);
        return meeting;
    }

    // Opens the participant's room window and starts its session; returns
    // once the channel exists (the next one's token may be stored then).
    bool join(Participant &participant, const Json &meeting)
    {
        useToken(participant.token);
        participant.window = std::make_unique<QWidget>();
        participant.window->resize(900, 640);
        participant.window->setWindowTitle(participant.name);
        participant.notices = std::make_unique<ScreenNotices>(participant.window.get());
        participant.session = new RoomSession(meeting, participant.user, participant.notices.get(),
                                              participant.sources, participant.window.get());
        m_joined.push_back(&participant);
        participant.session->startRoom();
        return waitUntil(
                   [&] { return participant.session->signal() || participant.session->closing(); },
                   20s) &&
               !participant.session->closing();
    }

    bool allConnected(std::chrono::milliseconds limit = 20s)
    {
        return waitUntil(
            [&] {
                for (Participant *p : m_joined) {
                    if (p->session->connecting())
                        return false;
                }
                return true;
            },
            limit);
    }

    static void leave(Participant &participant)
    {
        if (!participant.session)
            return;
        participant.session->leave();
        waitForTask(participant.session->teardownRoom(), 20s);
        participant.window.reset();
        participant.session = nullptr;
        participant.notices.reset();
    }

    void leaveAll()
    {
        for (Participant *p : m_joined)
            leave(*p);
        m_joined.clear();
        m_people.clear();
    }

private:
    std::unique_ptr<DevServer> m_server;
    std::vector<std::unique_ptr<Participant>> m_people;
    std::vector<Participant *> m_joined;
    int m_accounts = 0;
};

} // namespace PanelFixture

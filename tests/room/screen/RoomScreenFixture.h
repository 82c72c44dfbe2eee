#pragma once

// Shared by the room screen's tests: users signed in to a development
// server, meetings running now, participants that are bare room sessions
// (the far ends), and a window with a page stack holding the RoomPage under
// test.

#include "api/ApiOperations.h"
#include "app/base/SettingsStore.h"
#include "room/engine/DevServerMeetings.h"
#include "room/engine/RoomFixtures.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/RoomPage.h"
#include "testkit/DevServer.h"
#include "testkit/PageWindow.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/WidgetTestKit.h"

#include <QRegularExpression>
#include <memory>
#include <optional>

namespace RoomScreenFixture {

using namespace TestKit;
using namespace std::chrono_literals;

struct Person
{
    QString name;
    QString token;
    Json user;
};

// A far end: a room session of its own with test-pattern devices.
struct Peer
{
    Person person;
    RecordingNotices notices;
    std::unique_ptr<RoomSession> session;
    QString memberId() const { return session->selfMemberId(); }
};

inline QCoro::Task<Json> signInAndName(ServerAddress api, QString email, QString name,
                                       const DevServer *server)
{
    const QString token = co_await DevServerMeetings::signIn(api, server, email);
    co_await SettingsStore::instance().writeString(SettingsStore::tokenKey, token);
    Json user = co_await DevServerMeetings::nameAndLoad(name);
    user["token"] = toStd(token);
    co_return user;
}

inline Person signIn(const DevServer &server, const QString &name)
{
    static int accounts = 0;
    QString local = name.toLower();
    local.remove(QRegularExpression(QStringLiteral("[^a-z]")));
    const QString email =
        local + u'.' + QString::number(++accounts) + QStringLiteral("@example.com");
    Json user = waitForTask(
        signInAndName(ServerAddress::parse(server.address()), email, name, &server), 20s);
    const QString token = jsonString(user, "token");
    user.erase("token");
    return {name, token, user};
}

// A meeting running now that every guest has confirmed. audienceDefault 1:
// guests are speakers; 2: they are audience.
inline Json meetingOf(const Person &host, const QList<const Person *> &guests,
                      qint64 audienceDefault = 1,
                      const QString &topic = QStringLiteral("Weekly planning"))
{
    QStringList guestTokens;
    for (const Person *guest : guests)
        guestTokens.append(guest->token);
    return DevServerMeetings::runningMeetingWith(host.token, guestTokens, topic,
                                                 int(audienceDefault));
}

// Starts the far end's room and waits until it is in the meeting.
inline bool joinPeer(Peer &peer, const Json &meeting)
{
    useToken(peer.person.token);
    peer.session = std::make_unique<RoomSession>(meeting, peer.person.user, &peer.notices,
                                                 std::make_shared<TestSources>());
    peer.session->startRoom();
    return waitUntil([&] { return !peer.session->connecting() || peer.session->closing(); }, 20s) &&
           !peer.session->closing();
}

inline void leavePeer(Peer &peer)
{
    if (!peer.session)
        return;
    peer.session->leave();
    waitForTask(peer.session->teardownRoom(), 20s);
    peer.session.reset();
}

// The far end turns its camera on, as its Video control would.
inline void startCamera(Peer &peer)
{
    useToken(peer.person.token);
    RoomSession &room = *peer.session;
    const Json reply = waitForTask(
        Api::updateVideoDisabled(room.sfuAddress(), jsonInt(room.meeting(), "ID"), false), 20s);
    waitForTask(room.applyMemberList(reply), 20s);
    room.setCameraOn(true);
    room.setLocalVideoEnabled(true);
}

// Host actions done by someone else than the page's user, with their token.
inline void assignCoHost(const Person &actor, const RoomSession &room, const QString &memberId)
{
    useToken(actor.token);
    waitForTask(Api::assignCoHost(room.sfuAddress(), jsonInt(room.meeting(), "ID"), memberId), 20s);
}

// The page under test in its own window, with its result watched.
class OpenRoom
{
public:
    // sources: the page's devices; test patterns when null.
    OpenRoom(const Person &user, Json meeting, bool hosted = false,
             std::shared_ptr<CaptureSourceFactory> sources = {})
        : m_window(std::make_unique<PageWindow>())
    {
        if (hosted)
            meeting["SFU"] = "";
        useToken(user.token);
        m_window->resize(1000, 720);
        m_window->show();
        if (!sources)
            sources = std::make_shared<TestSources>();
        m_page = new RoomPage(std::move(meeting), user.user, std::move(sources));
        m_result.emplace(m_window->stack()->push(m_page));
    }
    ~OpenRoom()
    {
        closeAllDialogs();
        if (m_page && !m_page->isFinished())
            m_page->leave();
        waitUntil([&] { return m_result->finished(); }, 5s);
        m_window.reset();
        // Let the session's teardown run before the next test.
        QTest::qWait(300);
    }

    RoomPage *page() const { return m_page; }
    RoomSession &session() const { return m_page->session(); }
    PageWindow *window() const { return m_window.get(); }
    const PendingCall<QVariant> &result() const { return *m_result; }

    bool waitUntilInMeeting() const
    {
        return waitUntil(
            [&] { return !session().connecting() && session().selfRole().has_value(); }, 20s);
    }

private:
    std::unique_ptr<PageWindow> m_window;
    QPointer<RoomPage> m_page;
    std::optional<PendingCall<QVariant>> m_result;
};

} // namespace RoomScreenFixture

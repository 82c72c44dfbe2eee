// A room whose SFU breaks DTLS (the development server's --dtls-fault): ICE
// connects, but the handshake that keys the media fails or never completes.
// The room must end with its start-up text instead of staying "connected"
// with no picture.
#include "DevServerMeetings.h"
#include "RoomFixtures.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RoomSession.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Fault
{
    const char *mode;                // --dtls-fault
    std::chrono::milliseconds limit; // the handshake limit the room runs with
    const char *error;               // the one error the room ends with
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.mode;
}

class DtlsFailureTest : public ::testing::TestWithParam<Fault>
{
protected:
    void SetUp() override
    {
        DevServer::Options options;
        options.extraArguments = {u"--dtls-fault="_s + QString::fromLatin1(GetParam().mode)};
        m_server = std::make_unique<DevServer>(options);
        ASSERT_TRUE(m_server->start()) << qPrintable(m_server->errorText());
        TestKit::writeSetting(SettingsStore::apiServerKey, m_server->address());
        PeerLink::setDtlsLimitForTesting(GetParam().limit);
    }

    void TearDown() override
    {
        if (m_session) {
            m_session->leave();
            waitForTask(m_session->teardownRoom(), 20s);
            m_session.reset();
        }
        PeerLink::setDtlsLimitForTesting(std::nullopt);
        m_server.reset();
    }

    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<RoomSession> m_session;
};

} // namespace

TEST_P(DtlsFailureTest, RoomEndsWithItsStartTextAfterIceConnected)
{
    const QString token = waitForTask(DevServerMeetings::signIn(
        ServerAddress::parse(m_server->address()), m_server.get(), u"dana@dtls.example.com"_s));
    TestKit::useToken(token);
    const Json user = waitForTask(DevServerMeetings::nameAndLoad(u"Dana"_s));
    const Json meeting = waitForTask(DevServerMeetings::createRunningMeeting(u"Broken DTLS"_s));

    RecordingNotices notices;
    m_session = std::make_unique<RoomSession>(meeting, user, &notices,
                                              std::make_shared<PatternCaptureSources>());
    bool iceConnected = false;
    QObject::connect(m_session.get(), &RoomSession::changed, m_session.get(),
                     [&] { iceConnected = iceConnected || !m_session->connecting(); });
    QElapsedTimer clock;
    clock.start();
    m_session->startRoom();

    // Capture and signalling take a few seconds on a loaded machine; the
    // handshake's end comes on top of that.
    ASSERT_TRUE(waitUntil([&] { return !notices.errors.isEmpty(); }, GetParam().limit + 20s))
        << "the room stayed open; connecting: " << m_session->connecting();
    EXPECT_TRUE(iceConnected) << "ICE never connected: the fault was not the handshake's";
    EXPECT_EQ(notices.errors, QStringList{QString::fromUtf8(GetParam().error)});
    EXPECT_TRUE(m_session->closing());
    std::printf("%s: room ended %lld ms after its start\n", GetParam().mode, clock.elapsed());
    // Nothing else is reported while the room goes down.
    waitForTask(m_session->teardownRoom(), 20s);
    EXPECT_EQ(notices.errors.size(), 1);
}

// "alert": every DTLS record the SFU sends is a fatal internal_error alert;
// the product's limit (15 s) is left in place, so only the alert can end
// the room this soon. "drop": the SFU's DTLS is lost both ways and the room
// ends at the (shortened) limit. It is kept under the microphone watchdog's
// 2 s: until DTLS connects webrtcbin holds the outgoing media, which stalls
// the capture, and the watchdog would start reopening the microphone.
INSTANTIATE_TEST_SUITE_P(
    Faults, DtlsFailureTest,
    ::testing::Values(
        Fault{"alert", PeerLink::dtlsHandshakeLimit, "ri:the DTLS handshake with the SFU failed"},
        Fault{"drop", 1s, "ri:the DTLS handshake with the SFU did not complete within 1 s"}),
    [](const auto &info) { return std::string(info.param.mode); });

// A browser in the room: Debian's headless Chromium joins a meeting of the
// development server through the project's participant page, next to a
// Parlavo session, in meeting SFU mode, directly and through the TURN relay
// with host candidates refused. Video and audio must flow both ways: frames
// decoded and audio received on each side, counted.
#include "ChromiumParticipant.h"
#include "DevServerMeetings.h"
#include "RoomFixtures.h"
#include "api/ApiOperations.h"
#include "app/base/SettingsStore.h"
#include "room/engine/capture/PatternCaptureSources.h"
#include "room/engine/session/PeerLink.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/session/SignalChannel.h"
#include "room/engine/webrtc/MediaStream.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"
#include "testkit/DevServer.h"
#include "testkit/PendingCall.h"
#include "testkit/TestSettings.h"
#include "testkit/Wait.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QUuid>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Where the machine allows it (as root), this process and all it starts (the
// development server, coturn, Chromium) live in a network namespace of their
// own with nothing but a loopback interface: whatever a browser might try,
// no packet can leave the machine. It must happen before any thread exists.
const bool s_loopbackOnly = [] {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up =
        fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
        (request.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0)
        close(fd);
    return up;
}();

class BrowserInteropTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        DevServer::Options options;
        options.turn = true;
        s_server = std::make_unique<DevServer>(options);
        s_started = s_server->start();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        if (ChromiumParticipant::executable().isEmpty())
            GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";
        ASSERT_TRUE(s_started) << qPrintable(s_server->errorText());
        std::fprintf(stderr, "network: %s\n",
                     s_loopbackOnly ? "a namespace with loopback only" : "the machine's");
        TestKit::writeSetting(SettingsStore::apiServerKey, s_server->address());
    }

    void TearDown() override
    {
        if (m_session) {
            m_session->leave();
            waitForTask(m_session->teardownRoom(), 20s);
        }
    }

    struct Account
    {
        QString token;
        Json user;
    };

    Account account(const QString &name)
    {
        const QString email =
            name.toLower() + u'.' + QString::number(++s_accounts) + u"@example.com"_s;
        Account result;
        result.token = waitForTask(DevServerMeetings::signIn(
            ServerAddress::parse(s_server->address()), s_server.get(), email));
        TestKit::useToken(result.token);
        result.user = waitForTask(DevServerMeetings::nameAndLoad(name));
        return result;
    }

    // The SHA-256 of the development server's public key, as Chromium's
    // certificate exception names it.
    static QByteArray serverKeyHash()
    {
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(s_server->dataDirectory() + u"/server.crt"_s);
        if (certificates.isEmpty())
            return {};
        return QCryptographicHash::hash(certificates.first().publicKey().toDer(),
                                        QCryptographicHash::Sha256)
            .toBase64();
    }

    // Parlavo (the host) and the browser (a guest) in one meeting; each
    // sees and hears the other.
    // videoCodec: what the browser sends ("VP8", its own choice, or "H264").
    void meetAndExpectMediaBothWays(bool relayOnly, const QString &videoCodec = u"VP8"_s)
    {
        const Account host = account(u"Parla"_s);
        const Account guest = account(u"Browser"_s);
        const Json meeting =
            DevServerMeetings::runningMeetingWith(host.token, {guest.token}, u"With a browser"_s);
        const QString turnCredential = waitForTask(Api::getTurnCredential());

        ChromiumParticipant browser;
        ASSERT_TRUE(browser.start(serverKeyHash()))
            << qPrintable(browser.errorText()) << qPrintable(browser.log());

        TestKit::useToken(host.token);
        m_session = std::make_unique<RoomSession>(meeting, host.user, &m_notices, m_sources);
        if (relayOnly)
            DevServerMeetings::forceRelay(m_session->engine()->pipeline());
        m_session->startRoom();
        ASSERT_TRUE(
            waitUntil([&] { return !m_session->connecting() || m_session->closing(); }, 20s));
        ASSERT_FALSE(m_session->closing()) << qPrintable(m_notices.errors.join(u'\n'));

        const QString browserId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json configuration = PeerLink::peerConfiguration(false, jsonString(meeting, "TURN"),
                                                               turnCredential, QString());
        Json settings = {{"signalUrl", SignalChannel::signalUrl(m_session->sfuAddress(),
                                                                guest.token, meeting, browserId)
                                           .toString()
                                           .toStdString()},
                         {"iceServers", configuration["iceServers"]},
                         {"relayOnly", relayOnly},
                         {"videoCodec", videoCodec == u"VP8" ? "" : videoCodec.toStdString()}};
        browser.join(settings);

        const QString parlavoId = m_session->selfMemberId();
        auto parlavoSeesBrowser = [&] {
            VideoRenderer *window = m_session->smallRenderers().value(browserId);
            return window ? window->frameCount() : 0;
        };
        auto browserSees = [&] { return jsonInt(browser.remote(parlavoId), "framesDecoded"); };
        auto browserHears = [&] { return browser.remote(parlavoId).value("audioEnergy", 0.0); };
        auto state = [&] {
            return "parlavo sees " + std::to_string(parlavoSeesBrowser()) + " frames, hears " +
                   std::to_string(m_sources->audibleBuffers()) + " buffers; browser reports " +
                   browser.report().dump() +
                   "; page errors: " + browser.pageErrors().join(u" | "_s).toStdString() +
                   "; room errors: " + m_notices.errors.join(u" | "_s).toStdString();
        };
        EXPECT_TRUE(
            waitUntil([&] { return parlavoSeesBrowser() >= 30 && browserSees() >= 30; }, 30s))
            << state() << "\n"
            << qPrintable(browser.log());
        // 10 ms buffers at our speaker: the browser's fake microphone beeps.
        EXPECT_TRUE(
            waitUntil([&] { return m_sources->audibleBuffers() >= 20 && browserHears() > 0; }, 20s))
            << state();
        EXPECT_EQ(browser.report().value("sent", Json::object()).value("videoCodec", ""),
                  "video/" + videoCodec.toStdString())
            << state();
        // What Parlavo sends the browser is always VP8.
        EXPECT_EQ(browser.remote(parlavoId).value("videoCodec", ""), "video/VP8") << state();
        if (relayOnly) {
            EXPECT_EQ(browser.report().value("localCandidate", ""), "relay") << state();
        }
        EXPECT_TRUE(browser.pageErrors().isEmpty()) << state();
        EXPECT_TRUE(m_notices.errors.isEmpty()) << state();
    }

    inline static std::unique_ptr<DevServer> s_server;
    inline static bool s_started = false;
    inline static int s_accounts = 0;
    std::shared_ptr<PatternCaptureSources> m_sources = std::make_shared<PatternCaptureSources>();
    RecordingNotices m_notices;
    std::unique_ptr<RoomSession> m_session;
};

} // namespace

TEST_F(BrowserInteropTest, BrowserAndParlavoSeeAndHearEachOtherThroughTheSfu)
{
    meetAndExpectMediaBothWays(false);
}

TEST_F(BrowserInteropTest, BrowserAndParlavoSeeAndHearEachOtherThroughTheTurnRelayOnly)
{
    meetAndExpectMediaBothWays(true);
}

// The browser prefers H.264 for what it sends: the SFU forwards it to us
// only because our offer names H.264 beside VP8, and sends it only because
// our answer keeps it.
TEST_F(BrowserInteropTest, BrowserSendingH264IsShown)
{
    meetAndExpectMediaBothWays(false, u"H264"_s);
}

// What the room screen paints is the sender's picture: both ends send still
// colour bars, and the painted large view and small windows must show those
// bars where the fit rule puts them, mirrored for the own camera preview,
// at two window sizes; hidden small windows stop decoding and come back.
// Catches a wrong colour order, a lost or doubled mirror, frames scaled or
// cropped off the place the tile draws them, and a window that decodes
// while hidden or resumes on pictures without their key frame.
#include "RoomScreenFixture.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/IconButton.h"
#include "room/engine/gst/GstSupport.h"
#include "room/screen/LargeView.h"
#include "room/screen/SmallWindowRow.h"
#include "room/screen/VideoTile.h"
#include "testkit/TestEnvironment.h"

#include <QImage>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace RoomScreenFixture;

namespace {

constexpr auto roomTimeout = 20000;
constexpr QSize sent{640, 360};

// videotestsrc's SMPTE pattern, still: seven bars over the top two thirds.
class BarsSources : public TestSources
{
public:
    GstElement *createCamera(const CameraRequest &) override
    {
        return parseBin("videotestsrc is-live=true pattern=smpte ! capsfilter "
                        "caps=video/x-raw,width=" +
                        QByteArray::number(sent.width()) +
                        ",height=" + QByteArray::number(sent.height()) + ",framerate=30/1");
    }
};

const QColor bars[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};

// The mean colour of a 5x5 square.
QColor meanAround(const QImage &image, QPoint centre)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(centre + QPoint(dx, dy));
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    return QColor(r / n, g / n, b / n);
}

// Where each bar should be in the painted tile (covering it: the pictures
// are wider than high), and whether it is; "" when every visible bar matches.
QString barsMismatch(VideoTile *tile, bool mirrored)
{
    const QImage image = tile->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const qreal width = tile->width() * ratio, height = tile->height() * ratio;
    const qreal scale = std::max(width / sent.width(), height / sent.height());
    const qreal left = (width - sent.width() * scale) / 2;
    const qreal top = (height - sent.height() * scale) / 2;
    const qreal barWidth = sent.width() / 7.0 * scale;
    const int y = qRound(top + sent.height() * 0.3 * scale);
    int checked = 0;
    QStringList wrong;
    for (int i = 0; i < 7; ++i) {
        qreal x = left + (i + 0.5) * barWidth;
        if (mirrored)
            x = width - x;
        // Only bars wholly inside, away from the focus frame.
        if (x - barWidth / 2 < 6 || x + barWidth / 2 > width - 6 || barWidth < 12)
            continue;
        ++checked;
        const QColor seen = meanAround(image, QPoint(qRound(x), y));
        const QColor &want = bars[i];
        if (std::abs(seen.red() - want.red()) > 48 || std::abs(seen.green() - want.green()) > 48 ||
            std::abs(seen.blue() - want.blue()) > 48)
            wrong << u"bar %1 at x %2: %3 instead of %4"_s.arg(i).arg(qRound(x)).arg(seen.name(),
                                                                                     want.name());
    }
    if (checked < 3)
        return u"only %1 bars in a tile of %2x%3"_s.arg(checked).arg(width).arg(height);
    return wrong.join(u"; "_s);
}

// Waits until the tile paints the bars (the first pictures after a key frame
// request may still be coarse); fails with what it saw last.
bool showsBars(VideoTile *tile, bool mirrored, QString &why)
{
    const bool ok = waitUntil(
        [&] {
            if (!tile->renderer() || tile->paintedFrames() == 0)
                return (why = u"nothing painted"_s), false;
            why = barsMismatch(tile, mirrored);
            return why.isEmpty();
        },
        std::chrono::milliseconds(10000));
    why = u"%1x%2 tile%3: %4"_s.arg(tile->width())
              .arg(tile->height())
              .arg(mirrored ? u" (mirrored)"_s : QString())
              .arg(why);
    return ok;
}

} // namespace

class VideoPictureTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::useFreshSettings();
        Fonts::install();
        DevServer::Options options;
        options.turn = true;
        m_server = std::make_unique<DevServer>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        writeSetting(SettingsStore::apiServerKey, m_server->address());
    }

    void cleanupTestCase() { m_server.reset(); }

    void paintedTilesShowTheSentBars()
    {
        const Person alice = signIn(*m_server, u"Alice"_s);
        const Person bob = signIn(*m_server, u"Bob"_s);
        const Json meeting = meetingOf(alice, {&bob});
        Peer far{bob, {}, {}};
        useToken(bob.token);
        far.session = std::make_unique<RoomSession>(meeting, bob.user, &far.notices,
                                                    std::make_shared<BarsSources>());
        far.session->startRoom();
        QVERIFY(waitUntil([&] { return !far.session->connecting(); }, 20s));
        OpenRoom room(alice, meeting, false, std::make_shared<BarsSources>());
        QVERIFY(room.waitUntilInMeeting());
        RoomPage *page = room.page();
        // The own camera on, as its Video control does.
        QTest::mouseClick(page->findChild<IconButton *>(u"videoControl"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(room.session().cameraOn() && !room.session().switchingMedia(),
                                 roomTimeout);
        assignCoHost(alice, room.session(), far.memberId());
        startCamera(far);
        useToken(alice.token);
        const QString bobId = far.memberId();
        QTRY_COMPARE_WITH_TIMEOUT(page->smallWindows()->keys(), QStringList{bobId}, roomTimeout);
        QString why;

        for (const QSize windowSize : {QSize(1000, 720), QSize(640, 480)}) {
            room.window()->resize(windowSize);
            QTRY_COMPARE(page->smallWindows()->side(), page->width() / 5);
            // The own camera large and mirrored, Bob small.
            if (!room.session().bigScreenKey().isEmpty())
                page->swapIntoLargeView(QString());
            QVERIFY2(showsBars(page->largeView()->tile(), true, why), qPrintable(why));
            QVERIFY2(showsBars(page->smallWindows()->tileOf(bobId), false, why), qPrintable(why));
            // Swapped: Bob large, the own preview small and still mirrored.
            page->swapIntoLargeView(bobId);
            QTRY_COMPARE(page->smallWindows()->keys(), QStringList{QString()});
            QVERIFY2(showsBars(page->largeView()->tile(), false, why), qPrintable(why));
            QVERIFY2(showsBars(page->smallWindows()->tileOf(QString()), true, why),
                     qPrintable(why));
        }

        // Hidden small windows decode nothing, and after a while give their
        // decoder and renderer branch back; shown again, they start at a key
        // frame and paint the bars.
        page->swapIntoLargeView(QString());
        QTRY_COMPARE(page->smallWindows()->keys(), QStringList{bobId});
        VideoRenderer *bobRenderer = page->smallWindows()->tileOf(bobId)->renderer();
        QVERIFY(bobRenderer->shown());
        QTest::mouseClick(page->findChild<IconButton *>(u"hideSmallControl"_s), Qt::LeftButton);
        QTRY_VERIFY(room.session().hideSmallScreens());
        QTRY_VERIFY(!bobRenderer->shown());
        QTest::qWait(300); // what was on its way
        const quint64 before = bobRenderer->frameCount();
        QTest::qWait(VideoRenderer::releaseDelayMs);
        QCOMPARE(bobRenderer->frameCount(), before);
        QTest::mouseClick(page->findChild<IconButton *>(u"hideSmallControl"_s), Qt::LeftButton);
        QTRY_VERIFY(bobRenderer->shown());
        QTRY_VERIFY_WITH_TIMEOUT(bobRenderer->frameCount() > before + 5, 5000);
        QVERIFY2(showsBars(page->smallWindows()->tileOf(bobId), false, why), qPrintable(why));
        leavePeer(far);
    }
};

QTEST_MAIN(VideoPictureTest)
#include "VideoPictureTest.moc"

/*
 * Works the device check panel by keyboard and mouse while the test plugs and pulls cameras and
 * sound devices, and looks for the effect in the preview picture, the stored settings and the
 * streams on the sound server. open() shows a new panel in its own window and keeps the pending
 * result of that panel in m_closed; the other helpers read the preview colour or move through the
 * choices by key. The sound server and its devices last for the whole run, while init() plugs two
 * cameras before each test and cleanup() pulls them again. A test that plugs a further camera has
 * to pull it itself.
 */
#include "room/screen/DevicePanel.h"

#include "app/base/SettingsStore.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "room/engine/TestCameras.h"
#include "room/engine/capture/DeviceCaptureSources.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/engine/webrtc/AudioOutput.h"
#include "room/engine/webrtc/DtlsCertificate.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/screen/VideoTile.h"
#include "testkit/AccessibilityAudit.h"
#include "testkit/PageWindow.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestSettings.h"
#include "testkit/TestSoundServer.h"
#include "testkit/Wait.h"
#include "testkit/WidgetTestKit.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <optional>

using namespace TestKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The device panel as a user meets it before entering a room, on the
// machine's kind of devices: test cameras that GStreamer's device monitor
// lists, microphones and speakers of a private PulseAudio server.
class DevicePanelTest : public QObject
{
    Q_OBJECT

    TestSoundServer m_sound;
    // Built in initTestCase() and not with the test object, so it stays null when the run is
    // skipped there.
    std::unique_ptr<TestCameras> m_cameras;
    std::unique_ptr<PageWindow> m_window;
    // Empty until open() pushes a panel. A test learns that the panel has closed when finished()
    // turns true.
    std::optional<PendingCall<QVariant>> m_closed;

    // Returns null instead of asserting, because QVERIFY contains a plain return and cannot stand
    // in a function with a result. Each caller therefore checks the pointer first.
    DevicePanel *open()
    {
        m_window = std::make_unique<PageWindow>();
        m_window->resize(560, 720);
        m_window->show();
        auto *panel =
            new DevicePanel(new DeviceCheck(std::make_shared<DeviceCaptureSources>()), true);
        m_closed.emplace(m_window->stack()->push(panel));
        // Callers read the choices and the preview at once, so the check must have started. The
        // wait of up to 10 seconds is not begun at all when the window never gets exposed.
        if (!QTest::qWaitForWindowExposed(m_window.get()) ||
            !waitUntil([&] { return panel->check()->started(); }, 10s))
            return nullptr;
        return panel;
    }

    // Takes the middle pixel of the latest frame, for example (320, 240) of a 640 by 480 picture.
    // Without a renderer or a frame the colour is invalid, which previewTurns() counts as not
    // there yet.
    static QColor previewColour(const DevicePanel *panel)
    {
        const VideoRenderer *renderer = panel->check()->preview();
        const QImage frame = renderer ? renderer->frame() : QImage();
        return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
    }

    static bool previewTurns(const DevicePanel *panel, Qt::GlobalColor colour)
    {
        const QColor wanted(colour);
        // Polls for up to 5 seconds, since frames of the previous camera may still be showing
        // after a switch. With red wanted (255, 0, 0), a pixel of (230, 20, 15) passes, as its
        // channels are 25, 20 and 15 off; one of (210, 0, 0) is 45 off and fails.
        const bool turned = waitUntil(
            [&] {
                const QColor seen = previewColour(panel);
                // Through YUV and back: near, not equal.
                return seen.isValid() && qAbs(seen.red() - wanted.red()) < 40 &&
                       qAbs(seen.green() - wanted.green()) < 40 &&
                       qAbs(seen.blue() - wanted.blue()) < 40;
            },
            5s);
        // An invalid colour also prints as #000000, so that text can mean that no frame came at
        // all.
        if (!turned)
            qWarning("the preview shows %s", qPrintable(previewColour(panel).name()));
        return turned;
    }

    // Down on the focused choice until it shows the device; false when it never does.
    static bool pickByKeys(QComboBox *box, const QString &name)
    {
        // Searches downwards only, from the current entry, and compares the item data, not the
        // visible text. The entry count bounds the presses: with three entries it gives up after
        // three. Entries passed on the way become current too, so their devices may be selected
        // for a moment.
        for (int step = 0; step < box->count() && box->currentData().toString() != name; ++step)
            QTest::keyClick(box, Qt::Key_Down);
        return box->currentData().toString() == name;
    }

    // The key goes to whatever has the focus, so a test must give the focus to some widget before
    // the first call.
    static QWidget *tab()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase() skips every test of the class, not just this function.
        if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
            QSKIP("no pulseaudio");
        TestEnvironment::useFreshSettings();
        Fonts::install();
        QVERIFY2(m_sound.start(), qPrintable(m_sound.errorText()));
        QVERIFY(m_sound.plugMicrophone(u"desk"_s) >= 0); // the default
        QVERIFY(m_sound.plugToneMicrophone(u"tone"_s) >= 0);
        QVERIFY(m_sound.plugSpeaker(u"headphones"_s) >= 0);
        m_cameras = std::make_unique<TestCameras>();
    }

    // OpenSSL's exit cleanup must not meet the engine's certificate work.
    void cleanupTestCase() { DtlsCertificate::waitUntilPrepared(); }

    void init()
    {
        useLanguage(false);
        Theme::apply(Theme::Scheme::Light);
        m_cameras->plug(u"camera-1-red"_s, 4); // the default: first by name
        m_cameras->plug(u"camera-2-blue"_s, 6);
        // Choices stored by the test before would be picked up by the next panel, so they are
        // blanked before open().
        for (const QString &key :
             {SettingsStore::cameraDeviceKey, SettingsStore::microphoneDeviceKey,
              SettingsStore::speakerDeviceKey})
            writeSetting(key, QString());
    }

    // The panel's window goes before the cameras are pulled, so no panel is left to react to their
    // loss. withoutAnyDeviceThePanelSaysSoAndStillCloses() also calls this itself, so it must bear
    // running twice in a row.
    void cleanup()
    {
        closeAllDialogs();
        m_closed.reset();
        m_window.reset();
        m_cameras->unplug(u"camera-1-red"_s);
        m_cameras->unplug(u"camera-2-blue"_s);
    }

    // One walk through the panel with keys alone. The steps build on each other: each tab() starts
    // from the control that the step before left focused, so a step cannot be moved or dropped on
    // its own.
    void theKeyboardReachesEveryChoiceInReadingOrderAndEachTakesEffect()
    {
        DevicePanel *panel = open();
        QVERIFY(panel);
        QCOMPARE(panel->title(), u"Check devices"_s);
        QVERIFY(!child<QLabel>(panel, "noDevicesNotice")->isVisible());
        const QStringList unnamed = AccessibilityAudit::unnamedControls(m_window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        const QStringList breaks = AccessibilityAudit::tabOrderBreaks(panel);
        QVERIFY2(breaks.isEmpty(), qPrintable(breaks.join(u", "_s)));
        QVERIFY(previewTurns(panel, Qt::red));
        // Its own capture is on: no note about a device turned off.
        QVERIFY(!panel->cameraOffNote()->isVisible());
        QVERIFY(!panel->microphoneOffNote()->isVisible());

        // Puts the focus just before the first choice, so that one Tab must land on the camera.
        child<QWidget>(panel, "backButton")->setFocus(Qt::TabFocusReason);
        QComboBox *camera = panel->choice(DeviceKind::Camera);
        QCOMPARE(tab(), camera);
        QCOMPARE(camera->currentText(), u"System default"_s);
        // The default entry and the two cameras from init().
        QCOMPARE(camera->count(), 3);
        // Focus shows: the focused choice is drawn differently.
        const QImage focused = camera->grab().toImage();
        // Two presses: from the default at index 0 over camera-1-red to camera-2-blue.
        QVERIFY(pickByKeys(camera, u"camera-2-blue"_s));
        QVERIFY(previewTurns(panel, Qt::blue));
        // Polled, so the setting may be written after the picture has changed.
        QTRY_COMPARE(readSetting(SettingsStore::cameraDeviceKey), u"camera-2-blue"_s);

        QComboBox *microphone = panel->choice(DeviceKind::Microphone);
        QCOMPARE(tab(), microphone);
        QVERIFY(camera->grab().toImage() != focused);
        // The default microphone hears silence; the tone one moves the meter.
        QCOMPARE(panel->levelMeter()->value(), 0);
        QVERIFY(pickByKeys(microphone, u"tone"_s));
        QTRY_VERIFY_WITH_TIMEOUT(panel->levelMeter()->value() > 5, 5000);
        QTRY_COMPARE(readSetting(SettingsStore::microphoneDeviceKey), u"tone"_s);

        QComboBox *speaker = panel->choice(DeviceKind::Speaker);
        QCOMPARE(tab(), speaker);
        QVERIFY(pickByKeys(speaker, u"headphones"_s));
        QTRY_COMPARE(readSetting(SettingsStore::speakerDeviceKey), u"headphones"_s);

        // The test sound plays on the chosen speaker, and only there.
        QPushButton *testSound = panel->testSoundButton();
        QCOMPARE(tab(), testSound);
        QTest::keyClick(testSound, Qt::Key_Space);
        // Not polled: the sound must count as playing as soon as the key press has been handled.
        QVERIFY(panel->check()->playingTestSound());
        QCOMPARE(testSound->text(), u"Playing test sound…"_s);
        QTRY_COMPARE(m_sound.playingOn(), QStringList{u"headphones"_s});
        // The label returns when the tone is over, so the limit is the length of the tone plus two
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(testSound->text(), u"Play test sound"_s,
                                  int(AudioOutput::toneLength.count()) + 2000);

        // Escape leaves the check; its capture goes with it.
        QTest::keyClick(testSound, Qt::Key_Escape);
        QTRY_VERIFY(m_closed->finished());
        QTRY_COMPARE(m_sound.recordingStreams(), 0);
        // Leaving with Escape keeps the choices made; it does not undo them.
        QCOMPARE(readSetting(SettingsStore::speakerDeviceKey), u"headphones"_s);
    }

    void theRememberedChoiceIsShownAndAGoneOneFallsBackToTheDefault()
    {
        writeSetting(SettingsStore::cameraDeviceKey, u"camera-2-blue"_s);
        // No device of this name is ever plugged, unlike the camera above, so one panel shows both
        // outcomes.
        writeSetting(SettingsStore::microphoneDeviceKey, u"unplugged-microphone"_s);
        DevicePanel *panel = open();
        QVERIFY(panel);
        QCOMPARE(panel->choice(DeviceKind::Camera)->currentData().toString(), u"camera-2-blue"_s);
        QVERIFY(previewTurns(panel, Qt::blue));
        // Not listed: the choice shows the default, and capture uses it.
        QCOMPARE(panel->choice(DeviceKind::Microphone)->currentIndex(), 0);
        // The fallback is silent: a remembered device that is gone is not reported as a problem.
        QVERIFY(panel->check()->microphoneProblem().isEmpty());
    }

    // By name the broken camera sorts between the others: default at 0, camera-1-red at 1,
    // camera-1-zbroken at 2, camera-2-blue at 3. One press of Down from the red one therefore
    // lands on it.
    void aCameraThatDoesNotOpenIsReportedAndThePreviousOneStays()
    {
        // Listed right after the default camera, which the check opened.
        m_cameras->plug(u"camera-1-zbroken"_s, TestCameras::brokenPattern);
        DevicePanel *panel = open();
        QVERIFY(panel);
        QVERIFY(previewTurns(panel, Qt::red));
        QComboBox *camera = panel->choice(DeviceKind::Camera);
        camera->setFocus(Qt::TabFocusReason);
        // Picks the red camera by name, so that the return after the failure must lead to this
        // entry and not merely to the default.
        QVERIFY(pickByKeys(camera, u"camera-1-red"_s)); // the one in use: nothing reopens
        QTRY_COMPARE(readSetting(SettingsStore::cameraDeviceKey), u"camera-1-red"_s);
        QTest::keyClick(camera, Qt::Key_Down); // onto the broken one
        QTRY_COMPARE(errorMessage(), u"cannot open the camera"_s);
        closeErrorDialog();
        // The box, the check and the stored setting must all agree on the old camera again.
        QTRY_COMPARE(camera->currentData().toString(), u"camera-1-red"_s);
        QCOMPARE(panel->check()->chosen(DeviceKind::Camera), u"camera-1-red"_s);
        QCOMPARE(readSetting(SettingsStore::cameraDeviceKey), u"camera-1-red"_s);
        // A frozen last frame would be red as well. Only a frame counter that keeps growing shows
        // that the old camera still delivers.
        const quint64 frames = panel->check()->preview()->frameCount();
        QTRY_VERIFY(panel->check()->preview()->frameCount() > frames + 5);
        QVERIFY(previewTurns(panel, Qt::red));
        // cleanup() pulls just the two cameras that init() plugs.
        m_cameras->unplug(u"camera-1-zbroken"_s);
    }

    void devicesPluggedWhileThePanelIsOpenAreOffered()
    {
        DevicePanel *panel = open();
        QVERIFY(panel);
        QComboBox *camera = panel->choice(DeviceKind::Camera);
        QCOMPARE(camera->count(), 3);
        m_cameras->plug(u"camera-3-green"_s, 5);
        // The open panel takes up the change by itself; the new camera sorts last, after the
        // default, red and blue, and so gets index 3.
        QTRY_COMPARE(camera->count(), 4);
        QCOMPARE(camera->itemData(3).toString(), u"camera-3-green"_s);
        m_cameras->unplug(u"camera-3-green"_s);
        QTRY_COMPARE(camera->count(), 3);
    }

    void withoutAnyDeviceThePanelSaysSoAndStillCloses_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("noCamera");
        QTest::newRow("English")
            << false << u"No camera, microphone or speaker was found on this computer."_s
            << u"No camera found"_s;
        QTest::newRow("Chinese") << true << u"这台电脑上没有找到摄像头、麦克风或扬声器。"_s
                                 << u"没有找到摄像头"_s;
    }

    void withoutAnyDeviceThePanelSaysSoAndStillCloses()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, notice);
        QFETCH(QString, noCamera);
        useLanguage(chinese);
        cleanup(); // no camera plugged
        // A sound server that is not there: no microphone, no speaker.
        const QByteArray server = qgetenv("PULSE_SERVER");
        // Must be set before open(), which creates the check that looks for sound devices.
        qputenv("PULSE_SERVER", "unix:/nonexistent/parlavo-no-sound");
        DevicePanel *panel = open();
        // Restored before the QVERIFY below, which leaves the test when it fails and would
        // otherwise keep the later tests away from the private sound server.
        qputenv("PULSE_SERVER", server);
        QVERIFY(panel);
        // Hardware of the machine itself cannot be hidden, and with it the notice would rightly be
        // missing.
        if (panel->check()->hasDevices())
            QSKIP("this machine has devices of its own");
        QVERIFY(child<QLabel>(panel, "noDevicesNotice")->isVisible());
        QCOMPARE(child<QLabel>(panel, "noDevicesNotice")->text(), notice);
        QVERIFY(!panel->choice(DeviceKind::Camera)->isVisible());
        QCOMPARE(child<QLabel>(panel, "cameraChoiceMissing")->text(), noCamera);
        QVERIFY(child<QLabel>(panel, "cameraChoiceMissing")->isVisible());
        QVERIFY(child<QLabel>(panel, "noCameraPicture")->isVisible());
        QVERIFY(!panel->preview()->isVisible());
        // Both rows would write the same file name, so only the English one saves its picture.
        if (!chinese)
            QVERIFY(m_window->grab().save(QDir(TestEnvironment::screenshotDirectory())
                                              .filePath(u"device-panel-no-devices.png"_s)));
        QTest::mouseClick(child<QWidget>(panel, "backButton"), Qt::LeftButton);
        QTRY_VERIFY(m_closed->finished());
    }

    void screenshots()
    {
        const QString directory = TestEnvironment::screenshotDirectory();
        // Four pictures, one for each scheme and language, with names such as
        // device-panel-zh-dark.png.
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            for (const bool zh : {false, true}) {
                useLanguage(zh);
                Theme::apply(scheme);
                DevicePanel *panel = open();
                QVERIFY(panel);
                QCOMPARE(panel->title(), zh ? u"检查设备"_s : u"Check devices"_s);
                QVERIFY(previewTurns(panel, Qt::red));
                // Focus shows only in the active window.
                m_window->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
                panel->choice(DeviceKind::Camera)->setFocus(Qt::TabFocusReason);
                QTest::qWait(150);
                const QString name =
                    u"device-panel-"_s + (zh ? u"zh-"_s : u"en-"_s) +
                    (scheme == Theme::Scheme::Dark ? u"dark.png"_s : u"light.png"_s);
                QVERIFY(m_window->grab().save(QDir(directory).filePath(name)));
                // cleanup() runs only after the last round, so each round takes down its own panel
                // before the next open().
                m_closed.reset();
                m_window.reset();
            }
        }
        Theme::apply(Theme::Scheme::Light);
    }
};

QTEST_MAIN(DevicePanelTest)
#include "DevicePanelTest.moc"

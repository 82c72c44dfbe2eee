/*
 * Drives the screen picker as a user would and checks what it lists, how a tile is painted and
 * what the pending choice ends with. One X server and its first window live for the whole run,
 * while the sources, page window, chooser and pending call are rebuilt around each test. A test
 * that needs the picker calls openPicker(), which starts the choice and returns the page it put on
 * the stack. Tiles arrive later through the event loop, so they are polled for rather than read at
 * once. The painting test needs none of this and builds a tile directly.
 */
#include "room/screen/ScreenPickerDialog.h"

#include "app/widgets/Fonts.h"
#include "app/widgets/Theme.h"
#include "room/engine/capture/DesktopSources.h"
#include "room/screen/ScreenPickerChooser.h"
#include "room/screen/ScreenSourceTile.h"
#include "testkit/AccessibilityAudit.h"
#include "testkit/PageWindow.h"
#include "testkit/PendingCall.h"
#include "testkit/TestEnvironment.h"
#include "testkit/TestXServer.h"
#include "testkit/WidgetTestKit.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace TestKit;
using namespace Qt::StringLiterals;

// The screen picker over a private X server: the tiles follow its windows,
// and the chooser hands the room the id of the tile the user picked.
class ScreenPickerDialogTest : public QObject
{
    Q_OBJECT

    TestXServer m_x;
    // Created once in initTestCase and shared by the tests, which therefore start from two tiles:
    // the screen and this window.
    unsigned long m_notes = 0;
    std::unique_ptr<DesktopSources> m_sources;
    std::unique_ptr<PageWindow> m_window; // its root page stands for the room
    std::unique_ptr<ScreenPickerChooser> m_chooser;
    // The outer optional is empty until openPicker() starts a call; the inner one is the answer,
    // with nullopt for no choice.
    std::optional<PendingCall<std::optional<QString>>> m_choice;

    // Returns null when the top page is not the picker. A second call within one test needs
    // cleanup() and init() first, because the chooser keeps using the window and sources it was
    // given.
    ScreenPickerDialog *openPicker()
    {
        m_window = std::make_unique<PageWindow>();
        m_window->resize(800, 640);
        m_window->show();
        m_chooser = std::make_unique<ScreenPickerChooser>(m_window->root(), m_sources.get());
        // The stack is read straight after this, with no wait, so the picker must already be on
        // top when the call has been started.
        m_choice.emplace(m_chooser->chooseSource());
        auto *picker = qobject_cast<ScreenPickerDialog *>(m_window->stack()->topPage());
        return picker;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_x.start())
            QSKIP("no Xvfb");
        m_notes = m_x.createWindow(u"Quarterly notes"_s);
        Fonts::install();
    }

    void init()
    {
        useLanguage(false);
        m_sources = std::make_unique<DesktopSources>(m_x.displayName());
    }

    void cleanup()
    {
        // Users go before what they use: the call, then the chooser, then the window whose root it
        // was given, and the sources last.
        m_choice.reset();
        m_chooser.reset();
        m_window.reset();
        m_sources.reset();
    }

    void theChoiceIsTheTilePickedOrNothing_data()
    {
        // Selects the branch in the test; a value other than click, back or escape takes the
        // keyboard path.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("click") << u"click"_s << true;
        QTest::newRow("Tab, arrow, Enter") << u"enter"_s << true;
        QTest::newRow("Tab, arrow, Space") << u"space"_s << true;
        QTest::newRow("back control") << u"back"_s << false;
        QTest::newRow("Escape") << u"escape"_s << false;
    }

    void theChoiceIsTheTilePickedOrNothing()
    {
        QFETCH(QString, how);
        QFETCH(bool, chosen);
        ScreenPickerDialog *picker = openPicker();
        QVERIFY(picker);
        QCOMPARE(picker->title(), u"Select Screen"_s);
        // Order matters here: the screen comes first, then the window, and the arrow key step
        // below relies on it.
        QTRY_COMPARE(picker->tileIds(),
                     (QStringList{u"screen:0"_s, TestXServer::windowSourceId(m_notes)}));
        const QList<ScreenSourceTile *> tiles = picker->findChildren<ScreenSourceTile *>();
        ScreenSourceTile *notes = nullptr;
        for (ScreenSourceTile *tile : tiles) {
            if (tile->sourceId() == TestXServer::windowSourceId(m_notes))
                notes = tile;
        }
        QVERIFY(notes);
        QCOMPARE(notes->accessibleName(), u"Quarterly notes"_s);

        if (how == u"click"_s) {
            QTest::mouseClick(notes, Qt::LeftButton);
        } else if (how == u"back"_s) {
            QTest::mouseClick(picker->findChild<QToolButton *>(u"backButton"_s), Qt::LeftButton);
        } else if (how == u"escape"_s) {
            QTest::keyClick(picker, Qt::Key_Escape);
        } else {
            // Tab from the page reaches the first tile; the arrow moves on.
            for (int i = 0; i < 4 && !qobject_cast<ScreenSourceTile *>(QApplication::focusWidget());
                 ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : picker,
                                Qt::Key_Tab);
            // The loop presses Tab at most four times and stops at the first tile focused. That
            // must be the screen's, so that a single Right lands on the notes tile.
            auto *focused = qobject_cast<ScreenSourceTile *>(QApplication::focusWidget());
            QVERIFY(focused);
            QCOMPARE(focused->sourceId(), u"screen:0"_s);
            QTest::keyClick(focused, Qt::Key_Right);
            QCOMPARE(QApplication::focusWidget(), notes);
            QTest::keyClick(notes, how == u"enter"_s ? Qt::Key_Return : Qt::Key_Space);
        }
        QTRY_VERIFY(m_choice->finished());
        // Backing out is also a successful call; only its value, nullopt, tells it from a pick.
        QVERIFY(m_choice->succeeded());
        QCOMPARE(m_choice->value(),
                 chosen ? std::optional(TestXServer::windowSourceId(m_notes)) : std::nullopt);
        // The room's page is shown again.
        QTRY_COMPARE(m_window->stack()->topPage(), m_window->root());
    }

    void tilesFollowTheDesktop()
    {
        ScreenPickerDialog *picker = openPicker();
        // Valid only before the event loop has delivered the first list, so nothing may wait
        // between opening and this check.
        QVERIFY(picker->tileIds().isEmpty()); // loading
        QTRY_COMPARE(picker->tileIds().size(), 2);

        // Opened while the picker is shown: a new tile at the end within a refresh.
        const unsigned long diagram = m_x.createWindow(u"Diagram"_s, 160, 120);
        const QString diagramId = TestXServer::windowSourceId(diagram);
        QTRY_COMPARE_WITH_TIMEOUT(picker->tileIds().size(), 3, 5000);
        QCOMPARE(picker->tileIds().last(), diagramId);

        // Renamed: it keeps its place and shows the new title.
        m_x.setTitle(m_notes, u"Quarterly notes (edited)"_s);
        // Searches again at every poll, so no tile pointer is kept across a refresh.
        auto notesTile = [&] {
            for (ScreenSourceTile *tile : picker->findChildren<ScreenSourceTile *>()) {
                if (tile->sourceId() == TestXServer::windowSourceId(m_notes))
                    return tile;
            }
            // The cast gives both returns the same type; a plain nullptr would break the lambda's
            // return type deduction.
            return static_cast<ScreenSourceTile *>(nullptr);
        };
        QTRY_COMPARE_WITH_TIMEOUT(notesTile()->accessibleName(), u"Quarterly notes (edited)"_s,
                                  5000);
        QCOMPARE(picker->tileIds().indexOf(TestXServer::windowSourceId(m_notes)), 1);
        // The window outlives this test, and theChoiceIsTheTilePickedOrNothing compares its
        // original title.
        m_x.setTitle(m_notes, u"Quarterly notes"_s);

        // Closed: its tile goes.
        m_x.destroyWindow(diagram);
        QTRY_COMPARE_WITH_TIMEOUT(picker->tileIds().size(), 2, 5000);
        QVERIFY(!picker->tileIds().contains(diagramId));

        // After the choice the picker no longer follows the desktop, and the
        // tile's id is returned even though its window has gone meanwhile.
        QTest::mouseClick(notesTile(), Qt::LeftButton);
        QTRY_VERIFY(m_choice->finished());
    }

    void thePictureFillsTheTileBelowItsName_data()
    {
        QTest::addColumn<QImage>("thumbnail");
        QTest::addColumn<QColor>("painted");
        // Far wider than the picture area: kept at 5:1, even the tile's full 240 pixels of width
        // would give a height of 48, while the sampled rows lie 125 apart. Only a stretched
        // picture colours all four points.
        QImage wide(100, 20, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QTest::newRow("no thumbnail: black") << QImage() << QColor(Qt::black);
        QTest::newRow("thumbnail stretched") << wide << QColor(Qt::red);
    }

    void thePictureFillsTheTileBelowItsName()
    {
        QFETCH(QImage, thumbnail);
        QFETCH(QColor, painted);
        DesktopSource source;
        source.id = u"window:0x1"_s;
        source.name =
            u"A window whose title is much too long to fit on the two lines of its tile"_s;
        source.kind = DesktopSource::Kind::Window;
        source.thumbnail = thumbnail;
        ScreenSourceTile tile(source);
        const QImage picture = tile.grab().toImage();
        // The sample points below are fixed pixel positions, so they hold only for this size.
        QCOMPARE(picture.size(), QSize(240, 240));
        for (const QPoint corner :
             {QPoint(15, 100), QPoint(225, 100), QPoint(15, 225), QPoint(225, 225)})
            QCOMPARE(picture.pixelColor(corner), painted);
        QVERIFY(picture.pixelColor(120, 12) != painted); // the name's area
        if (thumbnail.isNull())
            QVERIFY(picture.save(QDir(TestEnvironment::screenshotDirectory())
                                     .filePath(u"screen-picker-tile-long-name.png"_s)));
    }

    // Screenshots in both languages and themes, each passing the audit.
    void screenshots()
    {
        // Gathered over all four rounds and judged at the end, so one run reports every
        // combination.
        QStringList faults;
        const QString directory = TestEnvironment::screenshotDirectory();
        const unsigned long chinese =
            m_x.createWindow(u"会议纪要 — 第四季度的计划与预算，以及很长的窗口标题"_s, 300, 200);
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            for (const bool zh : {false, true}) {
                // Set in each round before the picker is built, since init() puts the language
                // back to English.
                useLanguage(zh);
                Theme::apply(scheme);
                ScreenPickerDialog *picker = openPicker();
                QTRY_COMPARE(picker->tileIds().size(), 3);
                QCOMPARE(picker->title(), zh ? u"选择画面"_s : u"Select Screen"_s);
                QTest::qWait(80);
                const QString name =
                    u"screen-picker-"_s + (zh ? u"zh-"_s : u"en-"_s) +
                    (scheme == Theme::Scheme::Dark ? u"dark.png"_s : u"light.png"_s);
                QVERIFY(m_window->grab().save(QDir(directory).filePath(name)));
                // The audit moves the focus and sends Tab keys, so it runs after the picture is
                // saved.
                for (const QString &fault : AccessibilityAudit::faults(picker))
                    faults << name + u": "_s + fault;
                // Qt Test calls these only around the whole function; each round needs its own
                // window and chooser, and the last init() leaves a fresh state for the final
                // cleanup().
                cleanup();
                init();
            }
        }
        m_x.destroyWindow(chinese);
        // init() resets the language but not the theme, so a dark theme would carry over into
        // later tests.
        Theme::apply(Theme::Scheme::Light);
        for (const QString &fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + u" faults"_s));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included here.
QTEST_MAIN(ScreenPickerDialogTest)
#include "ScreenPickerDialogTest.moc"

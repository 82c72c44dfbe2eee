/*
 * Runs the application's frame with its real pages: the root window with its page stack, the
 * navigator that pushes screens on it, the language rule, the themes and the icons. Most tests
 * build their own RootWindow, wait until it is shown and then look at the top page of its stack.
 * The default locale and the theme are shared by the whole process: cleanup() restores the locale
 * after each test, but a test that changes the theme has to see to it itself. The last test saves
 * one picture for each language and theme.
 */
#include "account/HomePage.h"
#include "app/AppNavigator.h"
#include "app/RootWindow.h"
#include "app/base/Locale.h"
#include "app/widgets/Fonts.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/PageStack.h"
#include "app/widgets/Theme.h"
#include "planning/CreateMeetingPage.h"
#include "planning/MeetingDetailPage.h"
#include "room/screen/RoomPage.h"
#include "testkit/PendingCall.h"
#include "testkit/TestCertificateAuthority.h"
#include "testkit/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The lightness of the most opaque pixel: the colour an icon is drawn in.
int inkLightness(const QImage &image)
{
    // Below any real alpha, so even a fully transparent first pixel is taken. The comparison is
    // strict: among equally opaque pixels the first one, row by row, decides. An image without
    // pixels gives -1.
    int best = -1;
    int lightness = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.alpha() > best) {
                best = color.alpha();
                lightness = color.lightness();
            }
        }
    }
    return lightness;
}

} // namespace

class ShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TestCertificateAuthority::instance().trustInProcess();
        TestEnvironment::useFreshSettings();
        // Fonts are installed before the first window exists, and the font test below depends on
        // it.
        Fonts::install();
    }

    // Runs after every test function and every data row, so a locale set by one row does not reach
    // the next, even when that row failed.
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void chineseRuleFollowsThePrimaryLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("chinese");
        // Both Chinese rows share the language zh and differ in territory and script, so a rule
        // that looks at the territory alone would fail one of them.
        QTest::newRow("simplified") << u"zh_CN"_qs << true;
        QTest::newRow("traditional") << u"zh_TW"_qs << true;
        QTest::newRow("english") << u"en_GB"_qs << false;
        QTest::newRow("japanese") << u"ja_JP"_qs << false;
    }

    void chineseRuleFollowsThePrimaryLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(bool, chinese);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(isChinese(), chinese);
    }

    void rootShowsTheHomePageWithTheApplicationFont()
    {
        RootWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), u"Parlavo"_qs);
        QVERIFY(qobject_cast<HomePage *>(window.pages()->widget(0)));
        // QFontInfo names the font Qt really found, while QFont::family() would only repeat the
        // name asked for. A font that failed to install shows up here.
        QCOMPARE(QFontInfo(window.font()).family(), u"LXGW WenKai"_qs);
    }

    // The navigator pushes the real screens on the stack of the page that
    // asks, and hands back what they close with.
    void navigatorOpensTheRealScreens()
    {
        RootWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        AppNavigator navigator;
        // Taken while the stack holds nothing else. It stays the asking page for the three calls
        // below, each of which closes its screen before the next opens.
        Page *home = window.pages()->topPage();
        const Json user{{"ID", 7}, {"Name", "Ada"}};

        // The screen opens without the task being awaited. The test closes the page with a value
        // first, and only then waitForTask collects it.
        auto created = navigator.openCreateMeeting(home);
        QTRY_VERIFY(qobject_cast<CreateMeetingPage *>(window.pages()->topPage()));
        const Json meeting{{"ID", 90}, {"Topic", "Planned"}};
        window.pages()->topPage()->finish(QVariant::fromValue(meeting));
        const std::optional<Json> record = waitForTask(std::move(created));
        QVERIFY(record && jsonInt(*record, "ID") == 90);

        auto detail = navigator.openMeetingDetail(home, 90, user, false);
        QTRY_VERIFY(qobject_cast<MeetingDetailPage *>(window.pages()->topPage()));
        window.pages()->topPage()->finish();
        // finish() without a value must arrive as an empty result, not as some default.
        QVERIFY(!waitForTask(std::move(detail)));

        const Json room{{"ID", -2}, {"SFU", "no-port-here"}, {"Topic", "Room"}};
        auto minutes = navigator.openRoom(home, room, user);
        QTRY_VERIFY(qobject_cast<RoomPage *>(window.pages()->topPage()));
        window.pages()->topPage()->finish(u"Minutes"_qs);
        // Comparing with an optional checks both that a result came back and that it is the text
        // the room closed with.
        QCOMPARE(waitForTask(std::move(minutes)), std::optional<QString>(u"Minutes"_qs));
    }

    // Ctrl+Q quits from a screen pushed over the home page, with the focus
    // in one of its text fields.
    void controlQQuitsFromAnyScreen()
    {
        RootWindow window;
        window.show();
        // A shortcut reaches only the active window, so being visible is not enough here.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AppNavigator navigator;
        // Not awaited, but kept in a variable so that the task lives as long as the page it
        // opened.
        auto created = navigator.openCreateMeeting(window.pages()->topPage());
        QTRY_VERIFY(qobject_cast<CreateMeetingPage *>(window.pages()->topPage()));
        auto *field = window.pages()->topPage()->findChild<QLineEdit *>();
        QVERIFY(field);
        field->setFocus();

        // The shortcut ends the application's event loop, so it is pressed
        // from inside one; a loop still running after 10 s fails.
        QTimer::singleShot(0, field,
                           [field] { QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier); });
        // Bound to the window, so the timer dies with it when the test returns and cannot end an
        // event loop of a later test. Its exit code 1 tells a timeout from the 0 of a normal quit.
        QTimer::singleShot(10000, &window, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window.isVisible());
    }

    void themesDiffer()
    {
        Theme::apply(Theme::Scheme::Dark);
        const QColor dark = QApplication::palette().color(QPalette::Window);
        Theme::apply(Theme::Scheme::Light);
        const QColor light = QApplication::palette().color(QPalette::Window);
        // Lightness runs from 0 to 255. The wide gap between 60 and 200 leaves room to adjust
        // colours without touching the test.
        QVERIFY(dark.lightness() < 60);
        QVERIFY(light.lightness() > 200);
    }

    // Icons follow a live theme switch: on buttons (drawn from the icon at
    // paint time) and on icon labels (which hold a pixmap) alike.
    void iconsFollowALiveThemeSwitch()
    {
        Theme::apply(Theme::Scheme::Light);
        QWidget window;
        auto *button = new QToolButton(&window);
        // Each icon is set once and not again after the switch, so the change must come from the
        // icon and the label themselves.
        button->setIcon(Icons::get(u"add"_qs));
        button->setIconSize(QSize(24, 24));
        auto *label = new IconLabel(24, &window);
        label->setIcon(Icons::get(u"info"_qs));
        label->move(40, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The button's pixmap is made afresh from its icon at each call, while the label hands out
        // the one it holds. The label therefore passes the later check only if it has replaced its
        // pixmap.
        const int buttonLight = inkLightness(button->icon().pixmap(24, 24).toImage());
        const int labelLight = inkLightness(label->pixmap().toImage());
        QVERIFY2(buttonLight < 100 && labelLight < 100,
                 qPrintable(u"%1 %2"_qs.arg(buttonLight).arg(labelLight)));

        Theme::apply(Theme::Scheme::Dark);
        // Lets the event loop deliver what the theme change has posted before the pixmaps are
        // read.
        QTest::qWait(20);
        QVERIFY(inkLightness(button->icon().pixmap(24, 24).toImage()) > 150);
        QVERIFY(inkLightness(label->pixmap().toImage()) > 150);
        // cleanup() resets only the locale, so the light theme is restored here for the tests that
        // follow.
        Theme::apply(Theme::Scheme::Light);
    }

    void screenshotsInBothLanguagesAndThemes()
    {
        const QString directory = TestEnvironment::screenshotDirectory();
        for (const auto scheme : {Theme::Scheme::Light, Theme::Scheme::Dark}) {
            for (const auto language : {QLocale::English, QLocale::Chinese}) {
                // Language and theme are set before the window is built, and each combination gets
                // a new window, so no text or colour is left from the one before. The four files
                // run from shell-en-light.png to shell-zh-dark.png.
                QLocale::setDefault(QLocale(language));
                Theme::apply(scheme);
                RootWindow window;
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QTest::qWait(50);
                const QString name =
                    u"shell-"_qs % (language == QLocale::Chinese ? u"zh"_qs : u"en"_qs) % u'-' %
                    (scheme == Theme::Scheme::Dark ? u"dark"_qs : u"light"_qs) % u".png"_qs;
                QVERIFY(window.grab().save(QDir(directory).filePath(name)));
            }
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ShellTest)
#include "ShellTest.moc"

/*
 * Chooses a light or dark scheme and applies it to the whole application as a Fusion style, a
 * palette and a style sheet. followSystem() is the usual way in: it applies systemScheme() once,
 * then leaves a listener on the session bus whose slot calls apply() when the desktop's colour
 * scheme changes. The palette and the style sheet are built from the same Colors value, so the two
 * agree. g_current is the state shared between these steps.
 */
#include "app/widgets/Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPalette>
#include <QStyleFactory>

namespace {

// The scheme last given to apply(), Light before that. onSettingChanged() compares against it to
// skip repeats.
Theme::Scheme g_current = Theme::Scheme::Light;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal answers 1 for dark, 2 for light, 0 for no preference.
std::optional<Theme::Scheme> schemeFromPortalValue(uint value)
{
    if (value == 1)
        return Theme::Scheme::Dark;
    if (value == 2)
        return Theme::Scheme::Light;
    // No preference, and any unknown number, is left to the caller: systemScheme() falls back on
    // the palette, onSettingChanged() keeps the scheme in use.
    return std::nullopt;
}

// Asks the portal for the colour scheme; empty without a session bus, on an error or timeout, and
// when there is no preference.
std::optional<Theme::Scheme> portalScheme()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                               QStringLiteral("Read"));
    call << appearance << colorSchemeKey;
    // This blocks the calling thread, so the wait is capped at 500 ms. A timeout comes back as an
    // error message and fails the type test below.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The value comes wrapped twice: a variant holding a variant holding a uint.
    QVariant value = reply.arguments().first();
    // Unwraps as many layers as there are, so a value wrapped only once works too.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is no number converts to 0, which reads as no preference.
    return schemeFromPortalValue(value.toUInt());
}

// Fills the colours into the style sheet template.
QString styleSheet(const Theme::Colors &c)
{
    // Each %name below is replaced by a colour as "#rrggbb"; the light border becomes "#e2e8f0".
    // No placeholder is the beginning of another, so the order of the replacements does not
    // matter; a new name that extends an existing one would have to be replaced before it. Focus
    // rules that widen the border take the same amount off the padding, so the control keeps its
    // size: a plain button has 1 + 7 px above its text, a focused one 2 + 6 px.
    return QStringLiteral(R"(
QMainWindow, QStackedWidget, Page { background: %window; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
#appBar { background: %surface; border-bottom: 1px solid %border; }
#pageTitle { font-size: 19px; font-weight: bold; }
#dialogTitle { font-size: 17px; font-weight: bold; }
QDialog { background: %card; border: 1px solid %border; border-radius: 10px; }
QFrame[card="true"] { background: %card; border: 1px solid %border; border-radius: 12px; }
QFrame[card="true"] QLabel { background: transparent; }
QLabel[muted="true"] { color: %muted; }
QLineEdit, QTextEdit, QPlainTextEdit, QDateTimeEdit, QComboBox, QSpinBox {
  background: %surface; border: 1px solid %border; border-radius: 8px; padding: 6px 8px;
  selection-background-color: %accent; selection-color: %onAccent; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QDateTimeEdit:focus, QComboBox:focus,
QSpinBox:focus { border: 1px solid %accent; }
QLineEdit:disabled { color: %muted; }
QPushButton { background: %surface; border: 1px solid %border; border-radius: 8px; padding: 7px 14px; }
QPushButton:hover { border-color: %secondary; }
QPushButton:focus { border: 2px solid %accent; padding: 6px 13px; }
QPushButton[filled="true"] { background: %accent; color: %onAccent; border: none; font-weight: bold; }
QPushButton[filled="true"]:focus { background: %secondary; }
QPushButton[filled="true"]:disabled { background: %border; color: %muted; }
QPushButton[textButton="true"] { background: transparent; border: none; color: %muted; padding: 4px 8px; font-size: 12px; }
QPushButton[textButton="true"]:hover { color: %text; }
QPushButton[textButton="true"]:focus { border: 1px solid %accent; border-radius: 6px; padding: 3px 7px; color: %text; }
QPushButton[chip="true"] { border-radius: 14px; padding: 4px 12px; background: %surface; }
QPushButton[chip="true"]:focus { padding: 3px 11px; }
QPushButton[chip="true"][bold="true"] { font-weight: bold; }
QToolButton { background: transparent; border: 2px solid transparent; border-radius: 6px; padding: 2px; }
QToolButton:hover { background: %border; }
QToolButton:focus { border-color: %accent; }
QFrame[listEntry="true"] { border: 2px solid transparent; border-radius: 8px; }
QFrame[listEntry="true"]:focus { border-color: %accent; }
QTabBar::tab { background: transparent; padding: 8px 18px; color: %muted; border: none; }
QTabBar::tab:selected { color: %accent; border-top: 2px solid %accent; font-weight: bold; }
QTabBar::tab:selected:focus { background: %border; }
QCheckBox:focus { background: %border; border-radius: 4px; }
QListWidget, QListView { background: transparent; border: none; outline: none; }
QListWidget::item { border-bottom: 1px solid %border; padding: 4px; }
QListWidget::item:selected, QListWidget::item:hover { background: %window; color: %text; }
QToolTip { background: %text; color: %window; border: none; padding: 4px 6px; }
#noticeBar { background: %text; color: %window; border-radius: 8px; padding: 8px 14px; }
QScrollBar:vertical { width: 8px; background: transparent; }
QScrollBar::handle:vertical { background: %border; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
)")
        .replace(QLatin1String("%window"), c.window.name())
        .replace(QLatin1String("%surface"), c.surface.name())
        .replace(QLatin1String("%card"), c.card.name())
        .replace(QLatin1String("%border"), c.border.name())
        .replace(QLatin1String("%text"), c.text.name())
        .replace(QLatin1String("%muted"), c.muted.name())
        .replace(QLatin1String("%secondary"), c.secondary.name())
        .replace(QLatin1String("%accent"), c.accent.name())
        .replace(QLatin1String("%onAccent"), c.onAccent.name())
        .replace(QLatin1String("%error"), c.error.name());
}

} // namespace

// The colours are given by position, in the order the Colors struct declares its fields: window,
// surface, card, border, text, muted, secondary, accent, onAccent, error. Reordering the fields
// would swap colours without a compile error.
Theme::Colors Theme::colors(Scheme scheme)
{
    if (scheme == Scheme::Dark) {
        // In the dark scheme muted and secondary are the same grey, and onAccent repeats the
        // surface colour so that text on the pale accent stays dark.
        return {QColor(0x00, 0x00, 0x00), QColor(0x12, 0x17, 0x1D), QColor(0x1E, 0x29, 0x3B),
                QColor(0x33, 0x41, 0x55), QColor(0xF8, 0xFA, 0xFC), QColor(0x94, 0xA3, 0xB8),
                QColor(0x94, 0xA3, 0xB8), QColor(0x90, 0xCA, 0xF9), QColor(0x12, 0x17, 0x1D),
                QColor(0xEF, 0x53, 0x50)};
    }
    return {QColor(0xF1, 0xF5, 0xF9), QColor(0xF8, 0xFA, 0xFC), QColor(0xFF, 0xFF, 0xFF),
            QColor(0xE2, 0xE8, 0xF0), QColor(0x02, 0x06, 0x17), QColor(0x47, 0x55, 0x69),
            QColor(0x33, 0x41, 0x55), QColor(0x03, 0x05, 0x14), QColor(0xFF, 0xFF, 0xFF),
            QColor(0xF4, 0x43, 0x36)};
}

Theme::Scheme Theme::current()
{
    return g_current;
}

void Theme::apply(Scheme scheme)
{
    // Set before the style and palette change, so that a widget asking current() while it handles
    // that change gets the new scheme.
    g_current = scheme;
    const Colors c = colors(scheme);
    // Fusion draws from the palette on every platform, where native styles may ignore parts of it.
    // The application takes ownership of the style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Base, c.surface);
    palette.setColor(QPalette::AlternateBase, c.card);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::Button, c.surface);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::Highlight, c.accent);
    palette.setColor(QPalette::HighlightedText, c.onAccent);
    palette.setColor(QPalette::PlaceholderText, c.muted);
    // Tooltips are inverted, text colour behind window colour, as in the style sheet's QToolTip
    // rule.
    palette.setColor(QPalette::ToolTipBase, c.text);
    palette.setColor(QPalette::ToolTipText, c.window);
    palette.setColor(QPalette::Link, c.accent);
    // The calls above set a role for all colour groups, so the disabled shades must come after
    // them or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, c.muted);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheet(c));
}

Theme::Scheme Theme::systemScheme()
{
    if (auto scheme = portalScheme())
        return *scheme;
    // Lightness runs from 0 to 255. Once apply() has run, this palette is the theme's own: the
    // light window #f1f5f9 has lightness 245 and gives Light, the dark one 0 and gives Dark.
    const QColor window = QApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Scheme::Dark : Scheme::Light;
}

void Theme::followSystem(QApplication *app)
{
    qRegisterMetaType<QDBusVariant>();
    // Comes before the bus check, so the application is themed even without a session bus.
    apply(systemScheme());
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The static functions need no object; this instance exists to receive the D-Bus signal and is
    // deleted with the application.
    auto *listener = new Theme;
    listener->setParent(app);
    // The slot is looked up by its text at run time, so this signature has to follow any change to
    // onSettingChanged().
    bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
                listener, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void Theme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The portal sends this signal for other settings as well.
    if (group != appearance || key != colorSchemeKey)
        return;
    QVariant inner = value.variant();
    // value is one layer of variant already; a second one inside is removed here.
    if (inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    // Applying restyles every widget, so a repeated value is ignored.
    if (auto scheme = schemeFromPortalValue(inner.toUInt()); scheme && *scheme != g_current)
        apply(*scheme);
}

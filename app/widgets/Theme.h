#pragma once

#include <QColor>
#include <QObject>

class QApplication;
class QDBusVariant;

// Light and dark slate themes, following the system's colour scheme.
//
// Screens mark widgets with these properties and object names; the style
// sheet does the rest:
//   QFrame[card="true"]          a rounded card on the page background
//   QLabel[muted="true"]         grey secondary text
//   QPushButton[filled="true"]   the primary action of a card
//   QPushButton[textButton="true"] small grey text button
//   QPushButton[chip="true"]     a chip (rounded outline); [bold="true"] for set values
//   #appBar, #pageTitle, #dialogTitle, #noticeBar
class Theme : public QObject
{
    Q_OBJECT
public:
    enum class Scheme
    {
        Light,
        Dark
    };

    struct Colors
    {
        QColor window, surface, card, border, text, muted, secondary, accent, onAccent, error;
    };

    static Colors colors(Scheme scheme);
    static Scheme current();
    static void apply(Scheme scheme);
    // The system's preference: the desktop portal's color-scheme, else the palette's lightness.
    static Scheme systemScheme();
    // Applies the system's scheme now and whenever the portal reports a change.
    static void followSystem(QApplication *app);

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

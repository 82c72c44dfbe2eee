#pragma once

#include <QKeySequence>
#include <QObject>

class IconButton;
class RoomTopBar;
class QWidget;

// The room's keyboard shortcuts, for a meeting without the mouse: each one
// presses its control of the top bar, so it takes the control's own path
// (the Leave shortcut leaves as the Leave button does) and does nothing
// while the control is absent or busy. They work wherever the focus is in
// the room (panels included), and each control tells its shortcut through
// its accessible description.
class RoomShortcuts : public QObject
{
    Q_OBJECT
public:
    // Microphone and camera as in common meeting apps; the others follow
    // the same family of keys.
    static inline const QKeySequence microphone{QStringLiteral("Ctrl+D")};
    static inline const QKeySequence camera{QStringLiteral("Ctrl+E")};
    static inline const QKeySequence raiseHand{QStringLiteral("Ctrl+Alt+H")};
    static inline const QKeySequence chat{QStringLiteral("Ctrl+Alt+C")};
    static inline const QKeySequence members{QStringLiteral("Ctrl+Alt+P")};
    static inline const QKeySequence leave{QStringLiteral("Ctrl+Shift+H")};

    // room: the room screen, whose focus decides; topBar: its controls.
    RoomShortcuts(QWidget *room, RoomTopBar *topBar, bool chinese);

private:
    void add(const QKeySequence &keys, IconButton *button);

    QWidget *m_room;
    bool m_chinese;
};

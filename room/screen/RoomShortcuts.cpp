#include "room/screen/RoomShortcuts.h"

#include "app/base/Locale.h"
#include "app/widgets/IconButton.h"
#include "room/screen/RoomControls.h"
#include "room/screen/RoomTopBar.h"

#include <QPointer>
#include <QShortcut>

using namespace Qt::StringLiterals;

RoomShortcuts::RoomShortcuts(QWidget *room, RoomTopBar *topBar, bool chinese)
    : QObject(room), m_room(room), m_chinese(chinese)
{
    RoomControls *controls = topBar->controls();
    add(microphone, controls->audioButton());
    add(camera, controls->videoButton());
    add(raiseHand, controls->raiseHandButton());
    add(chat, controls->chatButton());
    add(members, topBar->membersButton());
    add(leave, controls->leaveButton());
}

void RoomShortcuts::add(const QKeySequence &keys, IconButton *button)
{
    auto *shortcut = new QShortcut(keys, m_room);
    // Anywhere in the room, not only on the top bar; a page pushed over the
    // room (the meeting brief) has its own keys.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QPointer<IconButton> target = button;
    connect(shortcut, &QShortcut::activated, this, [target] {
        // An absent control (the role cannot use it) or a busy one (its
        // progress indicator stands in its place) takes no key either.
        if (target && !target->isHidden() && target->isEnabled())
            target->click();
    });
    const QString keyText = keys.toString(QKeySequence::NativeText);
    button->setShortcutDescription(
        pickText(m_chinese, u"Shortcut: "_s + keyText, u"快捷键："_s + keyText));
}

/*
 * Creates the button that floats over the room screen, decides who is offered it, and keeps it in
 * its corner by watching the screen's resize events through an event filter.
 */
#include "room/screen/MinutesButton.h"

#include "app/base/Locale.h"
#include "app/widgets/Icons.h"
#include "app/widgets/Theme.h"
#include "room/engine/session/RoomSession.h"

#include <QEvent>

using namespace Qt::StringLiterals;

namespace {
constexpr int margin = 16;
}

MinutesButton::MinutesButton(bool chinese, QWidget *screen) : QPushButton(screen)
{
    setObjectName(u"minutesButton"_s);
    // Drawn on the filled button's colour, not the page's text colour.
    setIcon(Icons::get(u"notes"_s, Theme::colors(Theme::current()).onAccent));
    setText(pickText(chinese, u"Meeting minutes"_s, u"会议记录"_s));
    setAccessibleName(text());
    setProperty("filled", true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    screen->installEventFilter(this);
    place();
}

bool MinutesButton::offeredFor(const RoomSession &session)
{
    const qint64 meetingId = jsonInt(session.meeting(), "ID");
    return meetingId >= 0 &&
           jsonInt(session.meeting(), "MinutesUserID") == jsonInt(session.user(), "ID");
}

void MinutesButton::place()
{
    const QWidget *screen = parentWidget();
    // Sized first, because the position is counted back from the button's own size: on a screen of
    // 800 by 600 a button of 180 by 40 goes to 800 - 180 - 16 = 604 and 600 - 40 - 16 = 544.
    resize(sizeHint());
    move(screen->width() - width() - margin, screen->height() - height() - margin);
    raise();
}

bool MinutesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QPushButton::eventFilter(watched, event);
}

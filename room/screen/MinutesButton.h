#pragma once

#include <QPushButton>

class RoomSession;

// The recorder's floating "Meeting minutes" button over the room screen,
// kept at the screen's lower right corner.
class MinutesButton : public QPushButton
{
    Q_OBJECT
public:
    MinutesButton(bool chinese, QWidget *screen);

    // Whether the local user may write the meeting's minutes in the room: a
    // scheduled meeting (ID 0 or more) whose recorder is the user.
    static bool offeredFor(const RoomSession &session);

    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

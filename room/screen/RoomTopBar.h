#pragma once

#include <QWidget>

class BusyIndicator;
class FadingTitle;
class IconButton;
class NoticeReporter;
class RoomControls;
class RoomSession;

// The room's top bar: the Members button where other pages have their back
// control, the topic with a busy indicator while connecting, and the
// in-meeting controls.
class RoomTopBar : public QWidget
{
    Q_OBJECT
public:
    RoomTopBar(RoomSession &session, NoticeReporter &notices, QWidget *parent = nullptr);

    void refresh();

    IconButton *membersButton() const { return m_members; }
    FadingTitle *title() const { return m_title; }
    BusyIndicator *connectingIndicator() const { return m_busy; }
    RoomControls *controls() const { return m_controls; }

Q_SIGNALS:
    void membersRequested();

private:
    RoomSession &m_session;
    IconButton *m_members;
    FadingTitle *m_title;
    BusyIndicator *m_busy;
    RoomControls *m_controls;
};

#pragma once

#include "app/base/Json.h"
#include "app/widgets/Page.h"

#include <QPointer>
#include <QVariant>
#include <memory>

class CaptureSourceFactory;
class ChatPanel;
class LargeView;
class MembersPanel;
class MinutesButton;
class MinutesPanel;
class RoomSession;
class RoomTopBar;
class ScreenSourceChooser;
class SidePanel;
class SmallWindowRow;

// The in-meeting screen: the top bar with the controls, the large view, the
// row of small windows, and the members and chat panels sliding in over it.
// It makes the room session when it is made and starts the room at once;
// the session is torn down after the page is gone. The page closes with the
// minutes text when Leave closes it after the minutes were opened, and with
// nothing otherwise.
class RoomPage : public Page
{
    Q_OBJECT
public:
    // sources: capture devices (nullptr: the machine's own).
    RoomPage(Json meeting, Json user, std::shared_ptr<CaptureSourceFactory> sources = {},
             QWidget *parent = nullptr);
    ~RoomPage() override;

    RoomSession &session() const { return *m_session; }
    // Where Screen share asks for the source; not owned, must outlive the page.
    void setScreenSourceChooser(ScreenSourceChooser *chooser);

    // Exchanges the large view with the small window of key.
    void swapIntoLargeView(const QString &key);
    void openMembersPanel();
    void openChatPanel();
    // The device panel over the room: choices take effect in the call.
    void openDevicePanel();
    // Meeting Brief: the meeting's Topic and Description in a page over the room.
    void openMeetingBrief();
    // Leave: the page closes with its result; the room is torn down after.
    void leave();

    RoomTopBar *topBar() const { return m_topBar; }
    LargeView *largeView() const { return m_largeView; }
    SmallWindowRow *smallWindows() const { return m_smallWindows; }
    MembersPanel *membersPanel() const { return m_membersPanel; }
    ChatPanel *chatPanel() const { return m_chatPanel; }
    // The recorder's minutes button and panel (nullptr for everyone else).
    MinutesButton *minutesButton() const { return m_minutesButton; }
    MinutesPanel *minutesPanel() const { return m_minutesPanel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void refreshLargeView();
    void refreshSmallWindows();
    void refreshPanels();
    void flipLargeViewFit();
    bool displayable(const QString &key) const;
    QString memberOf(const QString &key) const;
    // memberLabel of key as a tile draws it (DisplayName::display).
    QString tileLabel(const QString &key) const;

    RoomSession *m_session;
    RoomTopBar *m_topBar;
    LargeView *m_largeView;
    SmallWindowRow *m_smallWindows;
    MembersPanel *m_membersPanel;
    ChatPanel *m_chatPanel;
    MinutesButton *m_minutesButton = nullptr;
    MinutesPanel *m_minutesPanel = nullptr;
    bool m_refreshQueued = false;
    QPointer<QObject> m_lastLargeRenderer;
    QVariant m_result;
};

#include "room/screen/RoomPage.h"

#include "app/base/DisplayName.h"
#include "app/base/Launch.h"
#include "app/widgets/PageStack.h"
#include "planning/MarkdownViewPage.h"
#include "room/engine/session/DeviceCheck.h"
#include "room/engine/session/RoomSession.h"
#include "room/engine/webrtc/VideoRenderer.h"
#include "room/engine/webrtc/WebRtcEngine.h"
#include "room/screen/ChatPanel.h"
#include "room/screen/DesktopNotifier.h"
#include "room/screen/DevicePanel.h"
#include "room/screen/LargeView.h"
#include "room/screen/MemberActions.h"
#include "room/screen/MembersPanel.h"
#include "room/screen/MinutesButton.h"
#include "room/screen/MinutesPanel.h"
#include "room/screen/PageNotices.h"
#include "room/screen/RoomControls.h"
#include "room/screen/RoomShortcuts.h"
#include "room/screen/RoomTopBar.h"
#include "room/screen/ScreenPickerChooser.h"
#include "room/screen/SidePanel.h"
#include "room/screen/SmallWindowRow.h"
#include "room/screen/VideoTile.h"

#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int largePlaceholderSide = 300;
constexpr int rowScrollBar = 8;
constexpr std::chrono::milliseconds chatScrollDelay{500};

VideoTile::Fit tileFit(RoomSession::ScreenFit fit)
{
    switch (fit) {
    case RoomSession::ScreenFit::Cover:
        return VideoTile::Fit::Cover;
    case RoomSession::ScreenFit::Contain:
        return VideoTile::Fit::Contain;
    case RoomSession::ScreenFit::None:
        break;
    }
    return VideoTile::Fit::Auto;
}
} // namespace

RoomPage::RoomPage(Json meeting, Json user, std::shared_ptr<CaptureSourceFactory> sources,
                   QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("roomPage"));
    // The session outlives this page (teardown runs after it is gone), so it
    // has no parent here and reaches the page only through a guarded sink.
    auto *notices = new PageNotices(this);
    m_session = new RoomSession(std::move(meeting), std::move(user), notices, std::move(sources));
    notices->setParent(m_session);
    // Screen share asks the picker, pushed over this page. The session may
    // still ask while it winds down, so the chooser lives as long as it does.
    auto *chooser = new ScreenPickerChooser(this, m_session->engine()->desktopSources());
    connect(m_session, &QObject::destroyed, m_session, [chooser] { delete chooser; });
    m_session->setScreenSourceChooser(chooser);

    // The room has its own top bar in place of the page's app bar; the
    // screen offers only Leave to close it.
    if (QWidget *appBar =
            findChild<QWidget *>(QStringLiteral("appBar"), Qt::FindDirectChildrenOnly))
        appBar->hide();
    setBackVisible(false);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->setSpacing(0);

    m_topBar = new RoomTopBar(*m_session, this->notices(), this);
    m_largeView = new LargeView(m_session->isChinese(), this);
    m_smallWindows = new SmallWindowRow(this);
    // Right below the hidden app bar, above the body.
    qobject_cast<QVBoxLayout *>(layout())->insertWidget(1, m_topBar);
    bodyLayout()->addWidget(m_largeView, 1);
    bodyLayout()->addWidget(m_smallWindows);

    MemberActions::installInMembersPanel();
    m_membersPanel = new MembersPanel(*m_session, this->notices(), this);
    // The chat panel follows the session's chatPanelOpen by itself.
    m_chatPanel = new ChatPanel(*m_session, &this->notices(), this);
    new DesktopNotifier(*m_session, this);
    if (MinutesButton::offeredFor(*m_session)) {
        m_minutesPanel = new MinutesPanel(*m_session, this);
        m_minutesButton = new MinutesButton(m_session->isChinese(), this);
        connect(m_minutesButton, &MinutesButton::clicked, m_minutesPanel, &MinutesPanel::open);
    }

    connect(m_topBar, &RoomTopBar::membersRequested, this, &RoomPage::openMembersPanel);
    connect(m_topBar->controls(), &RoomControls::chatRequested, this, &RoomPage::openChatPanel);
    connect(m_topBar->controls(), &RoomControls::devicesRequested, this,
            &RoomPage::openDevicePanel);
    connect(m_topBar->controls(), &RoomControls::leaveRequested, this, &RoomPage::leave);
    connect(m_membersPanel, &SidePanel::closeRequested, this,
            [this] { m_session->setMembersPanelOpen(false); });
    connect(m_membersPanel, &MembersPanel::briefRequested, this, &RoomPage::openMeetingBrief);
    connect(m_largeView, &LargeView::videoActivated, this, &RoomPage::flipLargeViewFit);
    connect(m_smallWindows, &SmallWindowRow::tileActivated, this, &RoomPage::swapIntoLargeView);

    new RoomShortcuts(this, m_topBar, m_session->isChinese());

    connect(m_session, &RoomSession::changed, this, &RoomPage::scheduleRefresh);
    // A fatal error's dialog has been closed, or Leave: the page goes.
    connect(m_session, &RoomSession::closeRequested, this, [this] { finish(m_result); });

    refresh();
    m_session->startRoom();
}

RoomPage::~RoomPage()
{
    // The view is gone; the room is released after it, in a task of its own.
    RoomSession *session = m_session;
    connect(session, &RoomSession::tornDown, session, &QObject::deleteLater);
    QTimer::singleShot(
        0, session, [session] { launch(session->teardownRoom(), session, "releasing the room"); });
}

void RoomPage::openDevicePanel()
{
    auto *check = new DeviceCheck(m_session->engine(), m_session->localStream());
    launch(PageStack::pushFrom(this, new DevicePanel(check, false)), this, &notices());
}

void RoomPage::setScreenSourceChooser(ScreenSourceChooser *chooser)
{
    m_session->setScreenSourceChooser(chooser);
}

void RoomPage::swapIntoLargeView(const QString &key)
{
    m_session->swapIntoLargeView(key);
}

void RoomPage::openMembersPanel()
{
    m_session->setMembersPanelOpen(true);
}

void RoomPage::openChatPanel()
{
    m_session->setChatPanelOpen(true);
    // Once the panel has slid in, its list moves to the newest line (the
    // panel animates the scroll).
    QTimer::singleShot(chatScrollDelay, m_session,
                       [session = m_session] { Q_EMIT session->chatScrollRequested(); });
}

void RoomPage::openMeetingBrief()
{
    // Over the room, which keeps running underneath; back returns to it.
    PageStack *stack = PageStack::of(this);
    if (!stack)
        return;
    const Json &meeting = m_session->meeting();
    launch(stack->push(new MarkdownViewPage(jsonString(meeting, "Topic"),
                                            jsonString(meeting, "Description"))),
           this, &notices());
}

void RoomPage::leave()
{
    m_result = m_session->minutesOpened() ? QVariant(m_session->minutesInput()) : QVariant();
    m_session->leave();
}

void RoomPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    refreshSmallWindows();
    m_membersPanel->place();
    m_chatPanel->place();
    if (m_minutesButton)
        m_minutesButton->place();
}

void RoomPage::scheduleRefresh()
{
    // Several field changes of one step are drawn together.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void RoomPage::refresh()
{
    m_topBar->refresh();
    refreshLargeView();
    refreshSmallWindows();
    refreshPanels();
}

QString RoomPage::memberOf(const QString &key) const
{
    return key.isEmpty() ? m_session->selfMemberId() : key;
}

QString RoomPage::tileLabel(const QString &key) const
{
    const QString label = m_session->memberLabel(key);
    // "..." stands for a member no list holds yet: it is our own text.
    if (label == u"..."_s && !m_session->memberRoles().contains(memberOf(key)))
        return label;
    return DisplayName::display(label,
                                DisplayName::guestName(memberOf(key), m_session->isChinese()));
}

bool RoomPage::displayable(const QString &key) const
{
    const QString role = m_session->memberRoles().value(memberOf(key));
    return role == u"host"_s || role == u"co-host"_s;
}

void RoomPage::refreshLargeView()
{
    RoomSession &s = *m_session;
    VideoRenderer *renderer = s.bigScreenRenderer();
    // Another stream in the large view starts with the default fit.
    if (renderer != m_lastLargeRenderer.data()) {
        m_lastLargeRenderer = renderer;
        if (s.bigScreenFit() != RoomSession::ScreenFit::None) {
            s.setBigScreenFit(RoomSession::ScreenFit::None);
            return; // drawn again from the change
        }
    }
    m_largeView->setRaisedHandName(s.raisedHandName());
    const QString key = s.bigScreenKey();
    if (!renderer || !displayable(key)) {
        m_largeView->showHint();
        return;
    }
    VideoTile *tile = m_largeView->tile();
    tile->setFit(tileFit(s.bigScreenFit()));
    tile->setMirrored(key.isEmpty() && s.captureMode() == u"user"_s);
    tile->setVideoDisabled(s.memberVideoDisabled(key), largePlaceholderSide);
    tile->setLabel(tileLabel(key));
    tile->setRenderer(renderer);
    m_largeView->showVideo();
}

void RoomPage::refreshSmallWindows()
{
    RoomSession &s = *m_session;
    QList<SmallWindowRow::Tile> tiles;
    for (const RendererRow::Entry &entry : s.smallRenderers().entries()) {
        if (!displayable(entry.key))
            continue;
        tiles.append({entry.key, entry.renderer, tileLabel(entry.key),
                      entry.key.isEmpty() && s.captureMode() == u"user"_s,
                      s.memberVideoDisabled(entry.key)});
    }
    const int side = qMax(1, width() / 5);
    m_smallWindows->setSide(side);
    m_smallWindows->setTiles(tiles);
    m_smallWindows->setFixedHeight(side + 10 + rowScrollBar);
    // An empty row takes no space; the large view keeps the whole height.
    m_smallWindows->setVisible(!s.hideSmallScreens() && !tiles.isEmpty());
    // New tiles join the focus chain at its end: the minutes button, below
    // the row's start in reading order, comes after them.
    const QList<VideoTile *> shown = m_smallWindows->tiles();
    if (m_minutesButton && !shown.isEmpty())
        QWidget::setTabOrder(shown.last(), m_minutesButton);
}

void RoomPage::refreshPanels()
{
    m_membersPanel->refresh();
    m_membersPanel->setOpen(m_session->membersPanelOpen());
}

void RoomPage::flipLargeViewFit()
{
    RoomSession &s = *m_session;
    using Fit = RoomSession::ScreenFit;
    Fit next = Fit::None;
    switch (s.bigScreenFit()) {
    case Fit::None: {
        // The opposite of the default for this frame.
        const QSize frame = s.bigScreenRenderer() ? s.bigScreenRenderer()->frameSize() : QSize();
        next = frame.height() >= frame.width() ? Fit::Cover : Fit::Contain;
        break;
    }
    case Fit::Cover:
        next = Fit::Contain;
        break;
    case Fit::Contain:
        next = Fit::Cover;
        break;
    }
    s.setBigScreenFit(next);
}

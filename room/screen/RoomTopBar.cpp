/*
 * Lays out the Members button, topic, connecting indicator and in-meeting controls in one row. The
 * topic is read once, at construction, while refresh() copies the session's connecting state to
 * the indicator and lets the controls update themselves. RoomPage calls refresh() after session
 * changes; a Members click is only passed on as a signal.
 */
#include "room/screen/RoomTopBar.h"

#include "app/base/Locale.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/IconButton.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/FadingTitle.h"
#include "room/screen/RoomControls.h"

#include <QHBoxLayout>

RoomTopBar::RoomTopBar(RoomSession &session, NoticeReporter &notices, QWidget *parent)
    : QWidget(parent), m_session(session),
      m_members(new IconButton(
          QStringLiteral("membersButton"), QStringLiteral("group"),
          pickText(session.isChinese(), QStringLiteral("Members"), QStringLiteral("参会成员")),
          this)),
      m_title(new FadingTitle(this)), m_busy(new BusyIndicator(25, this)),
      m_controls(new RoomControls(session, notices, this))
{
    // Shares the look of the other pages' app bar.
    setObjectName(QStringLiteral("appBar"));
    // A QWidget subclass needs this attribute for a style sheet background to be painted.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    layout->addWidget(m_members);
    // The only stretch in the row, so the title takes the spare width.
    layout->addWidget(m_title, 1);
    layout->addWidget(m_busy);
    layout->addWidget(m_controls);
    m_busy->setObjectName(QStringLiteral("connectingIndicator"));
    m_title->setText(jsonString(session.meeting(), "Topic"));
    // Works at all times, also while connecting.
    connect(m_members, &IconButton::clicked, this, &RoomTopBar::membersRequested);
    refresh();
}

void RoomTopBar::refresh()
{
    m_busy->setVisible(m_session.connecting());
    m_controls->refresh();
}

/*
 * Lays out one member as a name label, which stays at layout position 0, and a tail after it that
 * is replaced as a whole. apply is the entry for new member data: it refreshes the name each time
 * and calls rebuildTail only when the busy mark or the local role differs from the last build. Old
 * tail widgets leave through discard.
 */
#include "room/screen/MemberRow.h"

#include "app/base/DisplayName.h"
#include "app/base/Locale.h"
#include "app/widgets/BusyIndicator.h"
#include "room/engine/session/RoomSession.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int busySide = 20;
constexpr int iconGap = 10;

QString roleText(MemberRow::Group group, bool chinese)
{
    switch (group) {
    case MemberRow::Group::Host:
        return pickText(chinese, QStringLiteral("Host"), QStringLiteral("主持人"));
    case MemberRow::Group::CoHosts:
        return pickText(chinese, QStringLiteral("Co-Hosts"), QStringLiteral("联席主持人"));
    case MemberRow::Group::Speakers:
        return pickText(chinese, QStringLiteral("Speakers"), QStringLiteral("发言人"));
    case MemberRow::Group::Audience:
        break;
    }
    return pickText(chinese, QStringLiteral("Audience"), QStringLiteral("听众"));
}
} // namespace

// The session and the notices are kept as references, so both must outlive the row. Group and icon
// are fixed here; a member who changes group needs a new row.
MemberRow::MemberRow(RoomSession &session, NoticeReporter &notices, Group group,
                     const QPixmap &roleIcon, QWidget *parent)
    : QWidget(parent), m_session(session), m_notices(notices), m_group(group), m_roleIcon(roleIcon),
      m_layout(new QHBoxLayout(this)), m_name(new QLabel(this))
{
    setObjectName(QStringLiteral("memberRow"));
    m_layout->setContentsMargins(15, 6, 15, 6);
    m_layout->setSpacing(0);
    m_name->setObjectName(QStringLiteral("memberName"));
    // A name is someone's text: "<b>Bob</b>" is drawn as typed.
    m_name->setTextFormat(Qt::PlainText);
    // The stretch of 1 gives the name all spare width and pushes the tail to the right edge.
    m_layout->addWidget(m_name, 1);
}

// Hidden before it loses its parent, since a widget without one is a window of its own. From then
// on no parent deletes it, so deleteLater must.
void MemberRow::discard(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

bool MemberRow::apply(const Json &member, const QString &selfRole)
{
    const QString id = jsonString(member, "MemberID");
    setProperty("memberId", id);
    const QString name = DisplayName::display(jsonString(member, "Name"),
                                              DisplayName::guestName(id, m_session.isChinese()));
    if (m_name->text() != name)
        m_name->setText(name);
    // The buttons depend only on the member's ID and group (fixed for a
    // row), the local role and the busy mark.
    const bool busy = jsonBool(member, "ing");
    // m_built matters on the first call: a member who is not busy, seen with the role "", equals
    // the initial values of m_busy and m_selfRole, and without the flag would never get a tail.
    if (m_built && busy == m_busy && selfRole == m_selfRole)
        return false;
    m_built = true;
    m_busy = busy;
    m_selfRole = selfRole;
    rebuildTail(member, busy);
    return true;
}

void MemberRow::rebuildTail(const Json &member, bool busy)
{
    // Taking an item shifts the later ones down, so position 1 is always the next. takeAt hands
    // over the item but not its widget: the item is deleted here, the widget discarded. A spacing
    // has no widget.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(1);
        if (QWidget *widget = item->widget())
            discard(widget);
        delete item;
    }
    // While busy, the indicator is the whole tail: neither buttons nor the role icon are added.
    if (busy) {
        auto *indicator = new BusyIndicator(busySide, this);
        indicator->setObjectName(QStringLiteral("memberBusy"));
        m_layout->addWidget(indicator);
        return;
    }
    if (QWidget *actions = MemberRowActions::create(m_session, m_notices, member, m_group, this)) {
        actions->setObjectName(QStringLiteral("memberActions"));
        m_layout->addWidget(actions);
        // A speaker's or audience member's buttons keep a gap to the icon.
        if (m_group == Group::Speakers || m_group == Group::Audience)
            m_layout->addSpacing(iconGap);
    }
    const QString text = roleText(m_group, m_session.isChinese());
    auto *icon = new QLabel(this);
    icon->setObjectName(m_group == Group::Audience ? QStringLiteral("audienceIcon")
                                                   : QStringLiteral("personIcon"));
    icon->setPixmap(m_roleIcon);
    // The pixmap has no text of its own, so the role is given to screen readers and as a tooltip.
    icon->setAccessibleName(text);
    icon->setToolTip(text);
    m_layout->addWidget(icon);
}

#include "room/screen/MembersPanel.h"

#include "app/BusyIndicator.h"
#include "app/Icons.h"
#include "app/Locale.h"
#include "room/engine/RoomSession.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int headingPadding = 15;
constexpr int rowIconSide = 20;
} // namespace

MembersPanel::MembersPanel(RoomSession &session, NoticeReporter &notices, QWidget *screen)
    : SidePanel(Edge::Left, session.isChinese(), screen), m_session(session), m_notices(notices),
      m_search(new QLineEdit(this)), m_brief(new QPushButton(this)), m_list(new QWidget),
      m_rows(new QVBoxLayout(m_list))
{
    setObjectName(QStringLiteral("membersPanel"));
    const bool chinese = session.isChinese();

    m_search->setObjectName(QStringLiteral("memberSearch"));
    const QString nameLabel = pickText(chinese, QStringLiteral("Name"), QStringLiteral("名字"));
    m_search->setPlaceholderText(nameLabel);
    m_search->setAccessibleName(nameLabel);
    m_searchIcon =
        m_search->addAction(Icons::get(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_search->setText(session.memberFilter());
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_session.setMemberFilter(text); });
    setFocusProxy(m_search);

    m_brief->setObjectName(QStringLiteral("meetingBriefButton"));
    m_brief->setText(
        pickText(chinese, QStringLiteral("Meeting Brief"), QStringLiteral("会议预知")));
    m_brief->setAccessibleName(m_brief->text());
    m_brief->setProperty("textButton", true);
    m_brief->setCursor(Qt::PointingHandCursor);
    connect(m_brief, &QPushButton::clicked, this, &MembersPanel::briefRequested);
    // Personal meeting rooms (negative ID) have no brief.
    m_brief->setVisible(jsonInt(session.meeting(), "ID") >= 0);

    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(m_list);

    QVBoxLayout *content = contentLayout();
    content->setContentsMargins(10, 0, 10, 10);
    content->setSpacing(0);
    content->addWidget(m_search);
    content->addSpacing(15);
    content->addWidget(m_brief, 0, Qt::AlignHCenter);
    content->addWidget(scroll, 1);
    refresh();
}

bool MembersPanel::passesFilter(const Json &member) const
{
    const QString filter = m_session.memberFilter();
    return filter.isEmpty() || jsonString(member, "Name").contains(filter, Qt::CaseSensitive);
}

void MembersPanel::refresh()
{
    if (m_search->text() != m_session.memberFilter())
        m_search->setText(m_session.memberFilter());
    Json shown = Json::array();
    shown.push_back(m_session.hostMember() ? *m_session.hostMember() : Json());
    for (const QList<Json> *group :
         {&m_session.coHosts(), &m_session.speakers(), &m_session.audience()}) {
        Json list = Json::array();
        for (const Json &member : *group)
            list.push_back(member);
        shown.push_back(std::move(list));
    }
    shown.push_back(toStd(m_session.memberFilter()));
    shown.push_back(toStd(m_session.selfRole().value_or(QStringLiteral("-"))));
    std::string text = shown.dump();
    if (text == m_shown)
        return;
    m_shown = std::move(text);
    rebuildRows();
}

void MembersPanel::rebuildRows()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool chinese = m_session.isChinese();
    using Group = MemberRowActions::Group;
    if (m_session.hostMember()) {
        addHeading(pickText(chinese, QStringLiteral("Host"), QStringLiteral("主持人")));
        addRow(*m_session.hostMember(), Group::Host);
    }
    if (!m_session.coHosts().isEmpty()) {
        addHeading(pickText(chinese, QStringLiteral("Co-Hosts"), QStringLiteral("联席主持人")));
        // Co-hosts are never filtered.
        for (const Json &member : m_session.coHosts())
            addRow(member, Group::CoHosts);
    }
    if (!m_session.speakers().isEmpty()) {
        addHeading(pickText(chinese, QStringLiteral("Speakers"), QStringLiteral("发言人")));
        for (const Json &member : m_session.speakers()) {
            if (passesFilter(member))
                addRow(member, Group::Speakers);
        }
    }
    if (!m_session.audience().isEmpty()) {
        addHeading(pickText(chinese, QStringLiteral("Audience"), QStringLiteral("听众")));
        for (const Json &member : m_session.audience()) {
            if (passesFilter(member))
                addRow(member, Group::Audience);
        }
    }
    m_rows->addStretch(1);
}

void MembersPanel::addHeading(const QString &text)
{
    auto *heading = new QLabel(text, m_list);
    heading->setObjectName(QStringLiteral("memberHeading"));
    // The application's style sheet sets fonts, so the heading's go there too.
    heading->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    heading->setContentsMargins(headingPadding, headingPadding, headingPadding, headingPadding);
    m_rows->addWidget(heading);
}

void MembersPanel::addRow(const Json &member, MemberRowActions::Group group)
{
    using Group = MemberRowActions::Group;
    auto *row = new QWidget(m_list);
    row->setObjectName(QStringLiteral("memberRow"));
    row->setProperty("memberId", jsonString(member, "MemberID"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15, 6, 15, 6);
    layout->setSpacing(0);
    auto *name = new QLabel(jsonString(member, "Name"), row);
    name->setObjectName(QStringLiteral("memberName"));
    layout->addWidget(name, 1);
    m_rows->addWidget(row);

    const auto ing = member.find("ing");
    if (ing != member.end() && ing->is_boolean() && ing->get<bool>()) {
        auto *busy = new BusyIndicator(20, row);
        busy->setObjectName(QStringLiteral("memberBusy"));
        layout->addWidget(busy);
        return;
    }
    if (QWidget *actions = MemberRowActions::create(m_session, m_notices, member, group, row)) {
        actions->setObjectName(QStringLiteral("memberActions"));
        layout->addWidget(actions);
        // A speaker's or audience member's buttons keep a gap of 10 to the icon.
        if (group == Group::Speakers || group == Group::Audience)
            layout->addSpacing(10);
    }
    const bool chinese = m_session.isChinese();
    QString roleText;
    switch (group) {
    case Group::Host:
        roleText = pickText(chinese, QStringLiteral("Host"), QStringLiteral("主持人"));
        break;
    case Group::CoHosts:
        roleText = pickText(chinese, QStringLiteral("Co-Hosts"), QStringLiteral("联席主持人"));
        break;
    case Group::Speakers:
        roleText = pickText(chinese, QStringLiteral("Speakers"), QStringLiteral("发言人"));
        break;
    case Group::Audience:
        roleText = pickText(chinese, QStringLiteral("Audience"), QStringLiteral("听众"));
        break;
    }
    auto *icon = new QLabel(row);
    icon->setObjectName(group == Group::Audience ? QStringLiteral("audienceIcon")
                                                 : QStringLiteral("personIcon"));
    icon->setPixmap(Icons::get(group == Group::Audience ? QStringLiteral("headphones")
                                                        : QStringLiteral("person"))
                        .pixmap(rowIconSide, rowIconSide));
    icon->setAccessibleName(roleText);
    icon->setToolTip(roleText);
    layout->addWidget(icon);
}

void MembersPanel::changeEvent(QEvent *event)
{
    SidePanel::changeEvent(event);
    // Role icons are drawn in the theme's text colour: draw them again.
    if (event->type() == QEvent::PaletteChange) {
        m_searchIcon->setIcon(
            Icons::get(QStringLiteral("search"), palette().color(QPalette::Text)));
        m_shown.clear();
        refresh();
    }
}

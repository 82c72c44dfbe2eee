/*
 * Builds the side panel that lists a session's members and keeps its rows in step with the
 * session. Typing only stores the text as the session's member filter; the rows follow at the next
 * refresh(). That method compares a text snapshot of what the rows depend on with the last one and
 * calls updateRows() only if they differ, which then builds the complete row list and hands it to
 * the model in one call. The session and the notice reporter are held by reference and must
 * outlive the panel.
 */
#include "room/screen/MembersPanel.h"

#include "app/base/DisplayName.h"
#include "app/base/Locale.h"
#include "app/widgets/Icons.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/MemberListModel.h"
#include "room/screen/MemberListView.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MembersPanel::MembersPanel(RoomSession &session, NoticeReporter &notices, QWidget *screen)
    : SidePanel(Edge::Left, session.isChinese(), screen), m_session(session), m_notices(notices),
      m_search(new QLineEdit(this)), m_brief(new QPushButton(this)),
      m_model(new MemberListModel(this)),
      m_list(new MemberListView(m_model, session.isChinese(), this))
{
    setObjectName(QStringLiteral("membersPanel"));
    const bool chinese = session.isChinese();
    m_model->setChinese(chinese);

    m_search->setObjectName(QStringLiteral("memberSearch"));
    const QString nameLabel = pickText(chinese, QStringLiteral("Name"), QStringLiteral("名字"));
    m_search->setPlaceholderText(nameLabel);
    m_search->setAccessibleName(nameLabel);
    m_searchIcon =
        m_search->addAction(Icons::get(QStringLiteral("search")), QLineEdit::LeadingPosition);
    // The icon is drawn as a button: it is announced by its action's text.
    m_searchIcon->setText(pickText(chinese, QStringLiteral("Search"), QStringLiteral("搜索")));
    // Set before textChanged is connected, so that restoring the text does not write the filter
    // back into the session.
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

    QVBoxLayout *content = contentLayout();
    content->setContentsMargins(10, 0, 10, 10);
    content->setSpacing(0);
    content->addWidget(m_search);
    content->addSpacing(15);
    content->addWidget(m_brief, 0, Qt::AlignHCenter);
    content->addWidget(m_list, 1);
    // Reading order: the search field, the brief, the list.
    QWidget::setTabOrder(m_search, m_brief);
    QWidget::setTabOrder(m_brief, m_list);
    // Comes last because it needs the search field and the model. m_shown is still empty here and
    // the snapshot is not, so this first call builds the rows.
    refresh();
}

bool MembersPanel::passesFilter(const Json &member) const
{
    const QString filter = m_session.memberFilter();
    // An empty filter passes everyone. The match is on the raw Name and minds case: "ann" finds
    // "Joanna" but not "Ann". A member whose Name is empty passes no other filter, whatever the
    // row shows instead.
    return filter.isEmpty() || jsonString(member, "Name").contains(filter, Qt::CaseSensitive);
}

void MembersPanel::refresh()
{
    // Written only on a difference, since setText() moves the cursor to the end and would disturb
    // someone typing in the middle of the word.
    if (m_search->text() != m_session.memberFilter())
        m_search->setText(m_session.memberFilter());
    // The panel is redrawn on every screen update: compare what it is built
    // from first, so that a chat line does not rebuild a list of thousands.
    Json shown = Json::array();
    // Each group has a fixed place in the array, with null for a missing host, so a member who
    // moves from one group to another changes the snapshot too.
    shown.push_back(m_session.hostMember() ? *m_session.hostMember() : Json());
    for (const QList<Json> *group :
         {&m_session.coHosts(), &m_session.speakers(), &m_session.audience()}) {
        Json list = Json::array();
        for (const Json &member : *group)
            list.push_back(member);
        shown.push_back(std::move(list));
    }
    // A change of the filter or of the user's own role must rebuild the rows even when the member
    // lists stay the same. The "-" keeps a missing role apart from an empty one.
    shown.push_back(toStd(m_session.memberFilter()));
    shown.push_back(toStd(m_session.selfRole().value_or(QStringLiteral("-"))));
    std::string text = shown.dump();
    if (text == m_shown)
        return;
    m_shown = std::move(text);
    updateRows();
}

void MembersPanel::updateRows()
{
    const bool chinese = m_session.isChinese();
    QList<MemberListModel::Row> rows;
    // has_value() counts as 0 or 1. A host, 2 co-hosts, 5 speakers and 40 listeners reserve 48
    // rows and 4 for the headings; a filter may leave some of them unused.
    const qsizetype members = qsizetype(m_session.hostMember().has_value()) +
                              m_session.coHosts().size() + m_session.speakers().size() +
                              m_session.audience().size();
    rows.reserve(members + 4);

    auto place = [&](const Json &member, Group group) {
        MemberListModel::Row row;
        row.group = group;
        row.memberId = jsonString(member, "MemberID");
        row.name = DisplayName::display(jsonString(member, "Name"),
                                        DisplayName::guestName(row.memberId, chinese));
        row.busy = jsonBool(member, "ing");
        // A busy row keeps an empty button list, because the delegate draws the arc where the
        // buttons would stand.
        if (!row.busy)
            row.buttons = MemberRowActions::create(m_session, m_notices, this, member, group);
        rows.append(std::move(row));
    };
    auto head = [&](Group group, const QString &english, const QString &chineseText) {
        MemberListModel::Row row;
        row.heading = true;
        row.group = group;
        row.name = pickText(chinese, english, chineseText);
        rows.append(std::move(row));
    };

    // The order of these blocks is the order on screen. The host is placed without asking
    // passesFilter(), so a search does not hide that row.
    if (m_session.hostMember()) {
        head(Group::Host, QStringLiteral("Host"), QStringLiteral("主持人"));
        place(*m_session.hostMember(), Group::Host);
    }
    if (!m_session.coHosts().isEmpty()) {
        head(Group::CoHosts, QStringLiteral("Co-Hosts"), QStringLiteral("联席主持人"));
        // Co-hosts are never filtered.
        for (const Json &member : m_session.coHosts())
            place(member, Group::CoHosts);
    }
    if (!m_session.speakers().isEmpty()) {
        head(Group::Speakers, QStringLiteral("Speakers"), QStringLiteral("发言人"));
        for (const Json &member : m_session.speakers()) {
            if (passesFilter(member))
                place(member, Group::Speakers);
        }
    }
    if (!m_session.audience().isEmpty()) {
        head(Group::Audience, QStringLiteral("Audience"), QStringLiteral("听众"));
        for (const Json &member : m_session.audience()) {
            if (passesFilter(member))
                place(member, Group::Audience);
        }
    }
    m_model->setRows(std::move(rows));
}

void MembersPanel::changeEvent(QEvent *event)
{
    SidePanel::changeEvent(event);
    // The search icon is given its colour when it is fetched, so a new palette needs a new icon;
    // for the list a repaint is enough.
    if (event->type() == QEvent::PaletteChange) {
        m_searchIcon->setIcon(
            Icons::get(QStringLiteral("search"), palette().color(QPalette::Text)));
        // The rows' icons take the palette's colours when drawn.
        m_list->viewport()->update();
    }
}

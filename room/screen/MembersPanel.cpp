#include "room/screen/MembersPanel.h"

#include "app/base/Locale.h"
#include "app/widgets/Icons.h"
#include "room/engine/session/RoomSession.h"
#include "room/screen/MemberRow.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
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
    // The icon is drawn as a button: it is announced by its action's text.
    m_searchIcon->setText(pickText(chinese, QStringLiteral("Search"), QStringLiteral("搜索")));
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
    updateRows();
}

QLabel *MembersPanel::heading(Group group)
{
    QLabel *&label = m_headings[static_cast<size_t>(group)];
    if (label)
        return label;
    const bool chinese = m_session.isChinese();
    QString text;
    switch (group) {
    case Group::Host:
        text = pickText(chinese, QStringLiteral("Host"), QStringLiteral("主持人"));
        break;
    case Group::CoHosts:
        text = pickText(chinese, QStringLiteral("Co-Hosts"), QStringLiteral("联席主持人"));
        break;
    case Group::Speakers:
        text = pickText(chinese, QStringLiteral("Speakers"), QStringLiteral("发言人"));
        break;
    case Group::Audience:
        text = pickText(chinese, QStringLiteral("Audience"), QStringLiteral("听众"));
        break;
    }
    label = new QLabel(text, m_list);
    label->setObjectName(QStringLiteral("memberHeading"));
    // The application's style sheet sets fonts, so the heading's go there too.
    label->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    label->setContentsMargins(headingPadding, headingPadding, headingPadding, headingPadding);
    return label;
}

const QPixmap &MembersPanel::roleIcon(Group group)
{
    QPixmap &pixmap = m_roleIcons[static_cast<size_t>(group)];
    if (pixmap.isNull()) {
        pixmap = Icons::get(group == Group::Audience ? QStringLiteral("headphones")
                                                     : QStringLiteral("person"))
                     .pixmap(rowIconSide, rowIconSide);
    }
    return pixmap;
}

void MembersPanel::clearRows()
{
    for (MemberRow *row : std::as_const(m_rowsByKey))
        MemberRow::discard(row);
    m_rowsByKey.clear();
    for (QLabel *&label : m_headings) {
        if (label)
            MemberRow::discard(label);
        label = nullptr;
    }
    m_roleIcons = {};
    m_order.clear();
    while (QLayoutItem *item = m_rows->takeAt(0))
        delete item;
    m_rows->addStretch(1);
}

void MembersPanel::updateRows()
{
    const QString selfRole = m_session.selfRole().value_or(QString());
    QHash<QString, MemberRow *> kept;
    kept.reserve(m_rowsByKey.size());
    QList<QWidget *> order;
    order.reserve(m_order.size());
    std::array<bool, 4> headed{};
    bool buttonsRebuilt = false;

    auto place = [&](const Json &member, Group group) {
        const QString id = jsonString(member, "MemberID");
        QString key = QString::number(static_cast<int>(group)) + u':' + id;
        // The same ID twice in a group gets rows of its own.
        for (int n = 2; kept.contains(key); ++n)
            key = QString::number(static_cast<int>(group)) + u':' + id + u'#' + QString::number(n);
        MemberRow *row = m_rowsByKey.take(key);
        if (!row)
            row = new MemberRow(m_session, m_notices, group, roleIcon(group), m_list);
        buttonsRebuilt = row->apply(member, selfRole) || buttonsRebuilt;
        kept.insert(key, row);
        order.append(row);
    };
    auto head = [&](Group group) {
        headed[static_cast<size_t>(group)] = true;
        order.append(heading(group));
    };

    if (m_session.hostMember()) {
        head(Group::Host);
        place(*m_session.hostMember(), Group::Host);
    }
    if (!m_session.coHosts().isEmpty()) {
        head(Group::CoHosts);
        // Co-hosts are never filtered.
        for (const Json &member : m_session.coHosts())
            place(member, Group::CoHosts);
    }
    if (!m_session.speakers().isEmpty()) {
        head(Group::Speakers);
        for (const Json &member : m_session.speakers()) {
            if (passesFilter(member))
                place(member, Group::Speakers);
        }
    }
    if (!m_session.audience().isEmpty()) {
        head(Group::Audience);
        for (const Json &member : m_session.audience()) {
            if (passesFilter(member))
                place(member, Group::Audience);
        }
    }

    // Rows of members who left their group (or the filter) go at once, so
    // that the list holds only what it shows; so do unused headings.
    for (MemberRow *row : std::as_const(m_rowsByKey))
        MemberRow::discard(row);
    m_rowsByKey = std::move(kept);
    for (size_t i = 0; i < m_headings.size(); ++i) {
        if (!headed[i] && m_headings[i]) {
            MemberRow::discard(m_headings[i]);
            m_headings[i] = nullptr;
        }
    }
    if (order != m_order) {
        // The layout is filled again only when the order changed; an empty
        // layout takes each widget back without searching for it.
        while (QLayoutItem *item = m_rows->takeAt(0))
            delete item;
        for (QWidget *widget : std::as_const(order)) {
            m_rows->addWidget(widget);
            // Children in the order shown (raise moves a widget to the end).
            widget->raise();
        }
        m_rows->addStretch(1);
        m_order = std::move(order);
    } else if (!buttonsRebuilt) {
        return;
    }
    // Tab goes through the rows' buttons top to bottom, also through rows
    // built later or whose buttons came back after a busy mark.
    QWidget *previous = m_brief;
    for (QWidget *widget : std::as_const(m_order)) {
        for (QToolButton *button : widget->findChildren<QToolButton *>()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
}

void MembersPanel::changeEvent(QEvent *event)
{
    SidePanel::changeEvent(event);
    // Role icons are drawn in the theme's text colour: draw them again.
    if (event->type() == QEvent::PaletteChange) {
        m_searchIcon->setIcon(
            Icons::get(QStringLiteral("search"), palette().color(QPalette::Text)));
        // Rows are built again with the icons in the new colour.
        clearRows();
        m_shown.clear();
        refresh();
    }
}

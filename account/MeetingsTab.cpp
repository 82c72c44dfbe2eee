#include "account/MeetingsTab.h"

#include "account/MeetingListItem.h"
#include "app/base/Locale.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/FlowLayout.h"
#include "app/widgets/Icons.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPushButton *chip(const QString &icon, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setProperty("chip", true);
    button->setIcon(Icons::get(icon));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

MeetingsTab::MeetingsTab(bool chinese, QWidget *parent)
    : QWidget(parent), m_chinese(chinese),
      m_fromChip(chip(QStringLiteral("calendar"), QStringLiteral("fromDateChip"), this)),
      m_toChip(chip(QStringLiteral("calendar"), QStringLiteral("toDateChip"), this)),
      m_scroll(new QScrollArea(this)), m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("meetingsTab"));
    auto *refresh = chip(QStringLiteral("refresh"), QStringLiteral("refreshChip"), this);
    refresh->setText(pickText(chinese, QStringLiteral("Refresh"), QStringLiteral("刷新")));
    auto *dash = new QLabel(QStringLiteral("-"), this);
    dash->setFixedHeight(refresh->sizeHint().height());

    auto *chips = new QWidget(this);
    auto *flow = new FlowLayout(chips);
    flow->addWidget(m_fromChip);
    flow->addWidget(dash);
    flow->addWidget(m_toChip);
    flow->addWidget(refresh);

    auto *card = new QFrame(this);
    card->setProperty("card", true);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    m_scroll->setObjectName(QStringLiteral("meetingList"));
    m_scroll->setAccessibleName(
        pickText(chinese, QStringLiteral("Meetings"), QStringLiteral("会议列表")));
    // Tab goes from entry to entry (the area scrolls to the one with the
    // focus); the area itself is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("meetingListContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, bottomClearance);
    contentLayout->setSpacing(0);
    m_list->setSpacing(0);
    contentLayout->addLayout(m_list);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    cardLayout->addWidget(m_scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(chips);
    layout->addWidget(card, 1);

    setFromDate(std::nullopt);
    setToDate(std::nullopt);

    connect(m_fromChip, &QPushButton::clicked, this, &MeetingsTab::fromChipClicked);
    connect(m_toChip, &QPushButton::clicked, this, &MeetingsTab::toChipClicked);
    connect(refresh, &QPushButton::clicked, this, &MeetingsTab::refreshClicked);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MeetingsTab::checkLastEntryBuilt);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &MeetingsTab::scheduleBuildCheck);
    // The scroll area brings an entry into view only when Tab moves inside
    // it; an entry reached from outside (Tab wrapping round from the tab
    // bar, Shift+Tab from the join button) is scrolled to here.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_scroll->widget()->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 0, 0);
    });
}

void MeetingsTab::setFromDate(std::optional<QDate> date)
{
    showDate(m_fromChip, date);
}

void MeetingsTab::setToDate(std::optional<QDate> date)
{
    showDate(m_toChip, date);
}

void MeetingsTab::showDate(QPushButton *chip, std::optional<QDate> date)
{
    // Both chips bound the meetings' start time, so both say "Start date" when unset.
    chip->setText(
        date ? TimeDisplay::dateOnlyText(date->startOfDay())
             : pickText(m_chinese, QStringLiteral("Start date"), QStringLiteral("开始时间")));
    chip->setProperty("bold", date.has_value());
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
}

void MeetingsTab::clearMeetings()
{
    for (MeetingListItem *entry : std::as_const(m_entries))
        delete entry;
    m_entries.clear();
}

void MeetingsTab::appendMeetings(const Json &meetings)
{
    if (!meetings.is_array())
        return;
    for (const Json &meeting : meetings)
        addEntry(meeting, int(m_entries.size()));
    scheduleBuildCheck();
}

void MeetingsTab::prependMeeting(const Json &meeting)
{
    addEntry(meeting, 0);
    m_scroll->verticalScrollBar()->setValue(0);
}

int MeetingsTab::meetingCount() const
{
    return int(m_entries.size());
}

MeetingListItem *MeetingsTab::entryAt(int index) const
{
    return m_entries.value(index);
}

void MeetingsTab::addEntry(const Json &meeting, int position)
{
    auto *entry =
        new MeetingListItem(meeting, m_chinese, TimeDisplay::nowEpochSeconds(), m_scroll->widget());
    // Screen readers list a widget's children in the order they were made:
    // an entry put above others goes before them there too.
    if (position < m_entries.size())
        entry->stackUnder(m_entries.at(position));
    m_entries.insert(position, entry);
    m_list->insertWidget(position, entry);
    connect(entry, &MeetingListItem::activated, this, [this, entry] {
        const int index = int(m_entries.indexOf(entry));
        if (index >= 0)
            Q_EMIT meetingActivated(index);
    });
}

void MeetingsTab::scheduleBuildCheck()
{
    if (m_checkScheduled)
        return;
    m_checkScheduled = true;
    // Entries get their geometry in the next layout pass.
    QTimer::singleShot(0, this, [this] {
        m_checkScheduled = false;
        checkLastEntryBuilt();
    });
}

void MeetingsTab::checkLastEntryBuilt()
{
    if (m_entries.isEmpty() || !isVisible())
        return;
    // Entries just added have no place yet: the content is resized to hold
    // them in a later layout pass, whose range change checks again.
    const QWidget *content = m_scroll->widget();
    if (content->height() < content->layout()->sizeHint().height())
        return;
    const MeetingListItem *last = m_entries.constLast();
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    const int builtBottom = bar->value() + m_scroll->viewport()->height() + buildAhead;
    const bool atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    if (atEnd || last->geometry().top() <= builtBottom)
        Q_EMIT lastEntryBuilt(int(m_entries.size()) - 1);
}

void MeetingsTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleBuildCheck();
}

void MeetingsTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleBuildCheck();
}

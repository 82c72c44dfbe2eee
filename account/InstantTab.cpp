/*
 * Fills a card with one row per personal meeting code and turns clicks on the rows and their
 * buttons into signals; starting, copying and deleting are left to the receiver. The constructor
 * lays out an empty card with a motto below it, and showEntries replaces the card's whole content
 * on each call. Saved rows report their position in the list last passed in, so the receiver has
 * to look it up in that same list.
 */
#include "account/InstantTab.h"

#include "account/ListEntry.h"
#include "account/MeetingsTab.h"
#include "app/base/Locale.h"
#include "app/widgets/BusyIndicator.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ScrollColumn.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *iconButton(const QString &icon, const QString &tip, const QString &name,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Icons::get(icon));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    // An icon alone says nothing to a screen reader: it reads the name.
    button->setAccessibleName(tip);
    return button;
}

} // namespace

InstantTab::InstantTab(bool chinese, QWidget *parent)
    : QWidget(parent), m_chinese(chinese), m_cardLayout(new QVBoxLayout)
{
    setObjectName(QStringLiteral("instantTab"));
    auto *scroll = new ScrollColumn(this);
    QWidget *content = scroll->content();
    QVBoxLayout *contentLayout = scroll->column();

    auto *card = new QFrame(content);
    card->setProperty("card", true);
    // The layout was made without a parent. Installing it here gives the card ownership of it and
    // makes its parentWidget() return the card, which showEntries relies on.
    card->setLayout(m_cardLayout);
    m_cardLayout->setContentsMargins(4, 4, 4, 4);
    m_cardLayout->setSpacing(0);
    auto *motto = new QLabel(
        pickText(chinese, QStringLiteral("Fast is slow."), QStringLiteral("快即是慢。")), content);
    motto->setObjectName(QStringLiteral("motto"));
    motto->setProperty("muted", true);
    contentLayout->addWidget(card);
    contentLayout->addWidget(motto, 0, Qt::AlignHCenter);
    contentLayout->addStretch(1);
    // Room for the home page's floating join button below the last entry.
    contentLayout->addSpacing(MeetingsTab::bottomClearance);
}

void InstantTab::showEntries(bool busy, const QString &ownName, const QString &ownCode,
                             const QList<PersonalCodeEntry> &saved)
{
    // takeAt hands over the item without deleting it or its widget, so both are deleted here.
    // Deleting a row takes its child button and its connections with it.
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The rows these pointed to are gone. Resetting both before the early returns keeps ownEntry()
    // and savedEntries() from handing out dangling pointers while busy or without an own code.
    m_own = nullptr;
    m_saved.clear();
    if (busy) {
        auto *indicator = new BusyIndicator(25);
        indicator->setObjectName(QStringLiteral("instantBusy"));
        m_cardLayout->addWidget(indicator, 0, Qt::AlignHCenter);
        return;
    }
    QWidget *card = m_cardLayout->parentWidget();
    // Until the user is loaded there is no own code to show or start.
    if (ownCode.isEmpty()) {
        addSavedEntries(card, saved);
        return;
    }
    m_own = new ListEntry(card);
    m_own->setObjectName(QStringLiteral("ownEntry"));
    m_own->setLeadingIcon(Icons::get(QStringLiteral("videocam")));
    m_own->setTitle(ownName);
    m_own->setSubtitle(ownCode);
    auto *copy = iconButton(QStringLiteral("copy"),
                            pickText(m_chinese, QStringLiteral("Copy"), QStringLiteral("复制")),
                            QStringLiteral("copyButton"), m_own);
    m_own->addTrailing(copy);
    connect(m_own, &ListEntry::activated, this, &InstantTab::ownActivated);
    // A mouse click on the button is taken by the button, so it does not also activate the row
    // around it.
    connect(copy, &QToolButton::clicked, this, &InstantTab::copyOwnClicked);
    m_cardLayout->addWidget(m_own);
    addSavedEntries(card, saved);
}

void InstantTab::addSavedEntries(QWidget *card, const QList<PersonalCodeEntry> &saved)
{
    for (int index = 0; index < saved.size(); ++index) {
        auto *entry = new ListEntry(card);
        entry->setObjectName(QStringLiteral("savedEntry"));
        entry->setLeadingIcon(Icons::get(QStringLiteral("person")));
        entry->setTitle(saved[index].name);
        entry->setSubtitle(saved[index].code);
        auto *remove =
            iconButton(QStringLiteral("delete"),
                       pickText(m_chinese, QStringLiteral("Delete"), QStringLiteral("删除")),
                       QStringLiteral("deleteButton"), entry);
        entry->addTrailing(remove);
        // The index is captured by value and fixed when the row is built. With three saved codes
        // the last row reports 2, and still would after the first code was removed, so a changed
        // list needs another showEntries call.
        connect(entry, &ListEntry::activated, this,
                [this, index] { Q_EMIT savedActivated(index); });
        connect(remove, &QToolButton::clicked, this,
                [this, index] { Q_EMIT deleteClicked(index); });
        m_cardLayout->addWidget(entry);
        m_saved.append(entry);
    }
}

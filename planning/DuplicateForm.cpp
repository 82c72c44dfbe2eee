/*
 * Shows a text button that gives way to a card with a start time, an end time and a Create button.
 * The form creates no meeting itself: a click on Create only emits createRequested, and whoever
 * handles it reads beginAt() and endAt() and reports progress through setCreating(). The two pick
 * coroutines write the chosen times into the members, and showTimes() copies those to the labels.
 */
#include "planning/DuplicateForm.h"

#include "app/base/Launch.h"
#include "app/base/Locale.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/BusyButton.h"
#include "app/widgets/IconButton.h"
#include "planning/HeadedCard.h"
#include "planning/MeetingTimePicker.h"
#include "planning/TimeRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Both times start at the same moment, so the form has values to hand out before anything is
// picked.
DuplicateForm::DuplicateForm(bool chinese, QDateTime opened, QWidget *parent)
    : QWidget(parent), m_chinese(chinese), m_beginAt(opened), m_endAt(opened),
      m_openButton(new QPushButton(this)), m_card(nullptr), m_beginText(new QLabel),
      m_endText(new QLabel), m_create(nullptr)
{
    setObjectName(QStringLiteral("duplicateForm"));
    const QString heading =
        pickText(chinese, QStringLiteral("Duplicate Meeting"), QStringLiteral("再开一场"));
    m_openButton->setObjectName(QStringLiteral("duplicateButton"));
    m_openButton->setText(heading);
    m_openButton->setProperty("textButton", true);
    // With autoDefault set, Enter presses the focused button; outside a dialog a QPushButton
    // otherwise reacts to Space only.
    m_openButton->setAutoDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &DuplicateForm::open);

    m_card = new HeadedCard(heading, this);
    m_card->setObjectName(QStringLiteral("duplicateCard"));
    QLabel *note = m_card->addText(pickText(
        chinese,
        QStringLiteral(
            "When create the meeting, the participants who attended the last meeting will be "
            "automatically added. However, you may still need to notify other participants to "
            "refresh the list."),
        QStringLiteral("会议创建时会自动添加上次已参会人员。但可能仍需要你通知其他参会人员，已让他"
                       "们刷新列表。")));
    note->setProperty("muted", true);
    auto *beginRow =
        new TimeRow(m_beginText, "duplicateBeginText", "duplicateEditBeginButton", chinese, m_card);
    m_card->addWidget(beginRow);
    connect(beginRow->editButton(), &IconButton::clicked, this,
            [this] { launch(pickBegin(), this, "picking the start time"); });
    auto *endRow =
        new TimeRow(m_endText, "duplicateEndText", "duplicateEditEndButton", chinese, m_card);
    m_card->addWidget(endRow);
    connect(endRow->editButton(), &IconButton::clicked, this,
            [this] { launch(pickEnd(), this, "picking the end time"); });
    m_create = new BusyButton(QStringLiteral("duplicateCreateButton"), m_card);
    m_create->setText(pickText(chinese, QStringLiteral("Create"), QStringLiteral("创建")));
    m_create->button()->setAutoDefault(true);
    m_card->content()->addWidget(m_create, 0, Qt::AlignHCenter);
    // The signal carries no times, so a receiver has to read them from the form.
    connect(m_create, &BusyButton::clicked, this, &DuplicateForm::createRequested);
    m_card->hide();

    // A hidden widget takes no room in the layout, so the button and the card can share this
    // column and swap places in open().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_openButton, 0, Qt::AlignLeft);
    layout->addWidget(m_card);
    showTimes();
}

void DuplicateForm::setCreating(bool creating)
{
    m_create->setBusy(creating);
}

// Nothing sets the flag back or hides the card again, so a later click cannot lead back to the
// button.
void DuplicateForm::open()
{
    m_duplicating = true;
    m_openButton->hide();
    m_card->show();
    // The button that was just pressed is hidden now, so the keyboard focus moves on to Create.
    m_create->button()->setFocus();
}

void DuplicateForm::showTimes()
{
    m_beginText->setText(TimeDisplay::meetingTimeText(m_beginAt));
    m_endText->setText(TimeDisplay::meetingTimeText(m_endAt));
}

QCoro::Task<> DuplicateForm::pickBegin()
{
    // The form can be destroyed while the picker is open. The guard lives in the coroutine frame
    // and is tested before any member is touched.
    QPointer<DuplicateForm> self(this);
    const std::optional<QDateTime> picked = co_await MeetingTimePicker::pickStart(this, m_chinese);
    if (!self || !picked)
        co_return;
    m_beginAt = *picked;
    showTimes();
}

QCoro::Task<> DuplicateForm::pickEnd()
{
    QPointer<DuplicateForm> self(this);
    // The picker gets the start as it stands when this call is made.
    const std::optional<QDateTime> picked =
        co_await MeetingTimePicker::pickEnd(this, m_chinese, m_beginAt);
    // No picked value leaves the earlier end time and its label as they were.
    if (!self || !picked)
        co_return;
    m_endAt = *picked;
    showTimes();
}

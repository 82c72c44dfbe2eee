#include "planning/MeetingPreview.h"

#include "app/base/Locale.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/BusyButton.h"
#include "planning/BriefMarkdownView.h"
#include "planning/HeadedCard.h"
#include "planning/MeetingTexts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

MeetingPreview::MeetingPreview(bool chinese, const MeetingDraft &draft, QWidget *parent)
    : QWidget(parent), m_submit(new BusyButton(QStringLiteral("submitButton"), this))
{
    setObjectName(QStringLiteral("meetingPreview"));
    auto tr = [chinese](const char16_t *english, const char16_t *chineseText) {
        return pickText(chinese, QString::fromUtf16(english), QString::fromUtf16(chineseText));
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto addCard = [&](const QString &heading, const QString &body, const char *name) {
        auto *card = new HeadedCard(heading, this);
        card->addText(body, QLatin1String(name));
        layout->addWidget(card);
    };

    addCard(tr(u"Meeting Topic", u"会议主题"), draft.topic, "previewTopic");
    addCard(tr(u"Meeting Time", u"会议时间"),
            TimeDisplay::meetingTimeText(draft.beginAt) % u" - " %
                TimeDisplay::meetingTimeText(draft.endAt),
            "previewTime");
    addCard(tr(u"Broadcast Permission", u"广播权限"),
            MeetingTexts::broadcastExplanation(chinese, draft.broadcast), "previewBroadcast");

    auto *briefCard = new HeadedCard(tr(u"Meeting Brief", u"会议预知"), this);
    auto *brief = new BriefMarkdownView(briefCard);
    brief->setObjectName(QStringLiteral("previewBrief"));
    brief->setAccessibleName(tr(u"Meeting Brief", u"会议预知"));
    brief->setFitToContent(true);
    brief->setMarkdown(draft.brief);
    briefCard->addWidget(brief);
    layout->addWidget(briefCard);

    addCard(tr(u"Meeting Recorder", u"会议记录人员"), draft.recorder, "previewRecorder");
    if (draft.recurring != 0)
        addCard(MeetingTexts::recurringHeading(chinese, draft.recurring),
                MeetingTexts::recurringExplanation(chinese), "previewRecurring");

    auto *edit = new QPushButton(tr(u"Edit", u"编辑"), this);
    edit->setObjectName(QStringLiteral("previewEditButton"));
    edit->setProperty("textButton", true);
    edit->setAutoDefault(true);
    m_submit->setText(tr(u"Submit", u"确认提交"));
    m_submit->button()->setAutoDefault(true);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(edit);
    actions->addStretch(1);
    actions->addWidget(m_submit);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addStretch(1);

    // The submit button was made first: Tab goes as the page reads.
    QWidget::setTabOrder(brief, edit);
    QWidget::setTabOrder(edit, m_submit->button());

    connect(edit, &QPushButton::clicked, this, &MeetingPreview::editRequested);
    connect(m_submit, &BusyButton::clicked, this, &MeetingPreview::submitRequested);
}

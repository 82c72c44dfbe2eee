/*
 * Takes the user through the entries for a new meeting as a stepped form, shows them in a preview,
 * and sends them to the server on submit. The input widgets copy what is typed or chosen into one
 * draft as it changes; the time pickers and the brief editor write to it when they return a
 * result. The preview is built from that draft, and so is the request, so the widgets are not read
 * again at the end. The dialogs, the settings and the server calls are coroutines, each of which
 * checks that the page still exists before it touches it after a wait. A successful submit
 * finishes the page with the created meeting as its result.
 */
#include "planning/CreateMeetingPage.h"

#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/Locale.h"
#include "app/base/SettingsStore.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/BusyButton.h"
#include "app/widgets/Card.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/NamedComboBox.h"
#include "app/widgets/PageStack.h"
#include "app/widgets/ScrollColumn.h"
#include "planning/BriefMarkdownView.h"
#include "planning/MarkdownEditorPage.h"
#include "planning/MeetingPreview.h"
#include "planning/MeetingTexts.h"
#include "planning/MeetingTimePicker.h"
#include "planning/PlanningClock.h"
#include "planning/RecorderHistory.h"
#include "planning/StepHeader.h"
#include "planning/StepperWidget.h"
#include "planning/TimeRow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QVBoxLayout>

namespace {

// The wording of one step in both languages, as UTF-16 literals. The page turns them into strings
// where it needs them, and text() picks the language.
struct StepText
{
    const char16_t *title;
    const char16_t *titleChinese;
    const char16_t *subtitle;
    const char16_t *subtitleChinese;
};

// The position in this table is the step's number everywhere: buildStep() switches on it, the
// constructor gives step 4 its edit button, and accessible names are taken from entries 3 to 6.
// Moving or inserting an entry means changing those numbers too.
const StepText stepTexts[] = {
    {u"Meeting Topic", u"会议主题", u"Briefly describe the topic of this meeting.",
     u"简要描述此次会议的主题。"},
    {u"Meeting Start Time", u"会议开始时间",
     u"Participants in the meeting must confirm their attendance before this.",
     u"参会人员需在此之前确认参会。"},
    {u"Meeting End Time", u"会议结束时间",
     u"Participants will not be able to join the meeting after this time.",
     u"参会人员在此之后将无法加入会议。"},
    {u"Members automatically broadcast audio", u"成员自动广播音视频",
     u"Whether to automatically broadcast the audio of the new member to other participants.",
     u"是否自动将新加入成员的音频广播给其他与会人员。"},
    {u"Meeting Brief", u"会议预知",
     u"Please describe in detail the meeting agenda, content, and materials that participants need "
     u"to obtain "
     u"in advance, so that participants can understand it in advance to improve meeting efficiency "
     u"and quality.",
     u"请详细描述会议议程，内容，参会人员需要提前获知的资料等，以便参会人员可以提前了解以提高会议效"
     u"率和会议质量。"},
    {u"Assign Meeting Recorder", u"指定会议记录人员",
     u"Email address of the person responsible for taking meeting minutes.",
     u"负责做会议记录的人员的邮箱。"},
    {u"Is this a recurring meeting?", u"是否周期性会议",
     u"A recurring meeting will automatically create the next meeting after the host enters the "
     u"meeting.",
     u"周期性会议会在主持人进入会议后自动创建下一期会议。"},
    {u"Preview Meeting", u"预览会议",
     u"After previewing to confirm the meeting information, you can create the meeting.",
     u"预览以确认会议信息后即可创建会议。"},
};
// Eight entries give steps 0 to 7. Step 7 has no input of its own and carries the Preview button.
constexpr int stepCount = int(std::size(stepTexts));
// Serves both as the value stored in the draft and as the row in the combo box. The two agree
// because the items are added in the order of their codes, 0 to 3; an item put in before Monthly
// would make showTimes() disable the wrong row.
constexpr int monthlyCode = 3;

QLabel *mutedNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("muted", true);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    return label;
}

} // namespace

// The members set to null here are filled in further down or by buildStep(). Members are
// initialised in the order the class declares them, so m_suggestions has to be declared ahead of
// m_completer, which takes it as its model.
CreateMeetingPage::CreateMeetingPage(QWidget *parent)
    : Page(parent), m_views(new QStackedWidget(this)), m_stepper(nullptr), m_previewColumn(nullptr),
      m_topic(new QLineEdit(this)), m_beginText(new QLabel(this)), m_endText(new QLabel(this)),
      m_broadcast(new QCheckBox(this)), m_broadcastExplanation(nullptr), m_brief(nullptr),
      m_recorder(new QLineEdit(this)), m_suggestions(new QStringListModel(this)),
      m_completer(new QCompleter(m_suggestions, this)), m_recurring(new NamedComboBox(this)),
      m_recurringNote(nullptr)
{
    setObjectName(QStringLiteral("createMeetingPage"));
    setTitle(text(QStringLiteral("Create Meeting"), QStringLiteral("创建会议")));
    // One reading of the clock serves both, so the two time rows agree until one of them is
    // picked.
    m_draft.beginAt = m_draft.endAt = PlanningClock::now();

    auto *form = new QWidget(m_views);
    auto *formScroll = new ScrollColumn(form);
    formScroll->setObjectName(QStringLiteral("formScroll"));
    auto *card = new Card(formScroll->content(), 0);
    card->setMaximumWidth(760);
    m_stepper = new StepperWidget(card);
    m_stepper->setObjectName(QStringLiteral("stepper"));
    card->content()->addWidget(m_stepper);
    formScroll->column()->addWidget(card);
    formScroll->column()->addStretch(1);

    auto *previewPage = new QWidget(m_views);
    auto *previewScroll = new ScrollColumn(previewPage);
    previewScroll->setObjectName(QStringLiteral("previewScroll"));
    m_previewColumn = previewScroll->content();

    // The order fixes the indexes showPreview() switches between: 0 is the form, 1 the preview.
    m_views->addWidget(form);
    m_views->addWidget(previewPage);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(m_views);

    for (int index = 0; index < stepCount; ++index) {
        const StepText &texts = stepTexts[index];
        auto *body = new QWidget;
        // Inside the loop this local hides the page's own bodyLayout(), which is called above.
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(10);
        // Null for the last step, whose body then holds the Preview button alone. Adding a widget
        // to the layout also moves it under this body, so inputs created as children of the page
        // end up in their step.
        if (QWidget *content = buildStep(index))
            bodyLayout->addWidget(content);
        bodyLayout->addWidget(stepControls(index));
        StepHeader *header = m_stepper->addStep(
            text(QString::fromUtf16(texts.title), QString::fromUtf16(texts.titleChinese)),
            text(QString::fromUtf16(texts.subtitle), QString::fromUtf16(texts.subtitleChinese)),
            body);
        // The brief is edited on a page of its own, so its step shows only the rendering and has
        // its button in the header.
        if (index == 4) {
            auto *edit =
                new IconButton(QStringLiteral("editBriefButton"), QStringLiteral("edit"),
                               text(QStringLiteral("Edit"), QStringLiteral("编辑")), header);
            edit->setAccessibleName(
                text(QStringLiteral("Edit Meeting Brief"), QStringLiteral("编辑会议预知")));
            connect(edit, &IconButton::clicked, this,
                    [this] { launch(editBrief(), this, &notices()); });
            header->addTitleWidget(edit);
        }
    }
    m_stepper->orderTabsVisually();
    // Has to follow the loop: it also enables or disables the Monthly row, which exists only once
    // buildStep(6) has filled the combo box. On a page opened on the 30th, Monthly is disabled
    // from the start.
    showTimes();
    setFirstFocus(m_topic);
}

// Sets up the input of one step, ties it to the draft and returns the widget to place in the
// step's body, or null where there is none. It is meant to run once per step: a second call would
// connect the signals twice and add the recurrence items again.
QWidget *CreateMeetingPage::buildStep(int index)
{
    switch (index) {
    case 0:
        m_topic->setObjectName(QStringLiteral("topicInput"));
        m_topic->setPlaceholderText(text(QStringLiteral("Topic"), QStringLiteral("主题")));
        m_topic->setAccessibleName(m_topic->placeholderText());
        connect(m_topic, &QLineEdit::textChanged, this,
                [this](const QString &typed) { m_draft.topic = typed; });
        return m_topic;
    case 1: {
        auto *row = new TimeRow(m_beginText, "beginAtText", "editBeginButton", chinese());
        // The tooltip says "Edit"; the name says what is edited.
        row->editButton()->setAccessibleName(
            text(QStringLiteral("Edit Meeting Start Time"), QStringLiteral("编辑会议开始时间")));
        connect(row->editButton(), &IconButton::clicked, this,
                [this] { launch(pickBegin(), this, &notices()); });
        return row;
    }
    case 2: {
        auto *row = new TimeRow(m_endText, "endAtText", "editEndButton", chinese());
        row->editButton()->setAccessibleName(
            text(QStringLiteral("Edit Meeting End Time"), QStringLiteral("编辑会议结束时间")));
        connect(row->editButton(), &IconButton::clicked, this,
                [this] { launch(pickEnd(), this, &notices()); });
        return row;
    }
    case 3: {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        m_broadcast->setParent(box);
        m_broadcast->setObjectName(QStringLiteral("broadcastSwitch"));
        m_broadcast->setAccessibleName(text(QString::fromUtf16(stepTexts[3].title),
                                            QString::fromUtf16(stepTexts[3].titleChinese)));
        // Set before the signal is connected, so showing the draft's value does not write back to
        // it.
        m_broadcast->setChecked(m_draft.broadcast == 1);
        m_broadcastExplanation =
            mutedNote(MeetingTexts::broadcastExplanation(chinese(), m_draft.broadcast), box);
        m_broadcastExplanation->setObjectName(QStringLiteral("broadcastExplanation"));
        connect(m_broadcast, &QCheckBox::toggled, this, [this](bool on) {
            // The draft holds 1 for on and 2 for off, not a boolean, and validated() passes the
            // number on unchanged.
            m_draft.broadcast = on ? 1 : 2;
            m_broadcastExplanation->setText(
                MeetingTexts::broadcastExplanation(chinese(), m_draft.broadcast));
        });
        layout->addWidget(m_broadcast, 0, Qt::AlignLeft);
        layout->addWidget(m_broadcastExplanation);
        return box;
    }
    case 4:
        m_brief = new BriefMarkdownView;
        m_brief->setObjectName(QStringLiteral("briefView"));
        m_brief->setAccessibleName(text(QString::fromUtf16(stepTexts[4].title),
                                        QString::fromUtf16(stepTexts[4].titleChinese)));
        // The view stands in the form's scrolling column, so it grows with its document and has no
        // scroll bar of its own.
        m_brief->setFitToContent(true);
        m_brief->setMarkdown(m_draft.brief);
        return m_brief;
    case 5:
        m_recorder->setObjectName(QStringLiteral("recorderInput"));
        m_recorder->setAccessibleName(text(QString::fromUtf16(stepTexts[5].title),
                                           QString::fromUtf16(stepTexts[5].titleChinese)));
        m_recorder->setPlaceholderText(QStringLiteral("name@example.com"));
        // The list shown is exactly the substring matches, in history order.
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        m_completer->setCaseSensitivity(Qt::CaseSensitive);
        // Not the line edit's own completer: that one would pop up (and take
        // the next click) even with nothing to offer.
        m_completer->setWidget(m_recorder);
        // Setting the text sends textChanged, so a picked address reaches the draft through
        // recorderEdited() just as a typed one does.
        connect(m_completer, qOverload<const QString &>(&QCompleter::activated), m_recorder,
                &QLineEdit::setText);
        connect(m_recorder, &QLineEdit::textChanged, this, &CreateMeetingPage::recorderEdited);
        return m_recorder;
    case 6: {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        m_recurring->setParent(box);
        m_recurring->setObjectName(QStringLiteral("recurringCombo"));
        m_recurring->setAccessibleName(text(QString::fromUtf16(stepTexts[6].title),
                                            QString::fromUtf16(stepTexts[6].titleChinese)));
        m_recurring->addItem(text(QStringLiteral("No"), QStringLiteral("非")), 0);
        m_recurring->addItem(text(QStringLiteral("Daily"), QStringLiteral("每天")), 1);
        m_recurring->addItem(text(QStringLiteral("Weekly"), QStringLiteral("每周")), 2);
        m_recurring->addItem(text(QStringLiteral("Monthly"), QStringLiteral("每月")), monthlyCode);
        m_recurringNote = mutedNote(
            text(QStringLiteral(
                     "When create the next recurring meeting, the participants who attended the "
                     "last "
                     "meeting will be automatically added. However, you may still need to notify "
                     "other participants to refresh the list."),
                 QStringLiteral(
                     "下一周期会议创建时会自动添加上次已参会人员。但可能仍需要你通知其他参会人员，"
                     "已让他们刷新列表。")),
            box);
        m_recurringNote->setObjectName(QStringLiteral("recurringNote"));
        m_recurringNote->setVisible(false);
        // The activated signal reports the user's choices only. Code that sets the current row
        // would have to update the draft and the note itself.
        connect(m_recurring, &QComboBox::activated, this, [this](int item) {
            const QVariant code = m_recurring->itemData(item);
            if (!code.isValid())
                return;
            m_draft.recurring = code.toInt();
            m_recurringNote->setVisible(m_draft.recurring != 0);
        });
        layout->addWidget(m_recurring, 0, Qt::AlignLeft);
        layout->addWidget(m_recurringNote);
        return box;
    }
    default:
        return nullptr;
    }
}

// Makes the row of buttons under a step: step 0 gets Next, steps 1 to 6 get Next and Prev, and
// step 7 gets Preview alone. With no Prev on the first and no Next on the last, the buttons cannot
// lead outside the steps. The row has no parent until the constructor adds it to a layout.
QWidget *CreateMeetingPage::stepControls(int index)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (index == stepCount - 1) {
        auto *preview =
            new QPushButton(text(QStringLiteral("Preview"), QStringLiteral("预览")), row);
        preview->setObjectName(QStringLiteral("previewButton"));
        preview->setProperty("textButton", true);
        preview->setAutoDefault(true);
        connect(preview, &QPushButton::clicked, this, [this] { showPreview(true); });
        layout->addStretch(1);
        layout->addWidget(preview);
        layout->addStretch(1);
        return row;
    }
    auto *next = new QPushButton(text(QStringLiteral("Next"), QStringLiteral("下一步")), row);
    next->setObjectName(QStringLiteral("nextButton"));
    next->setProperty("filled", true);
    next->setAutoDefault(true);
    // Moves on without checking the entry. Incomplete entries are refused by validated(), when the
    // meeting is submitted.
    connect(next, &QPushButton::clicked, this,
            [this] { m_stepper->setCurrentStep(m_stepper->currentStep() + 1); });
    layout->addWidget(next);
    if (index > 0) {
        auto *prev = new QPushButton(text(QStringLiteral("Prev"), QStringLiteral("上一步")), row);
        prev->setObjectName(QStringLiteral("prevButton"));
        prev->setProperty("textButton", true);
        prev->setAutoDefault(true);
        connect(prev, &QPushButton::clicked, this,
                [this] { m_stepper->setCurrentStep(m_stepper->currentStep() - 1); });
        layout->addWidget(prev);
    }
    layout->addStretch(1);
    return row;
}

void CreateMeetingPage::onFirstFrame()
{
    launch(loadHistory(), this, &notices());
}

// Reads the addresses of earlier recorders for the suggestions. The page can be used meanwhile; a
// history that arrives while an address is being typed counts from the next change of the text.
QCoro::Task<> CreateMeetingPage::loadHistory()
{
    QPointer<CreateMeetingPage> self(this);
    QString failure;
    try {
        const QString stored =
            co_await SettingsStore::instance().readString(SettingsStore::minutesEmailsKey);
        if (!self)
            co_return;
        m_history = RecorderHistory::decode(stored);
    } catch (const std::exception &error) {
        // Kept for later because C++ does not allow co_await inside a catch block. A null string
        // means that nothing failed.
        failure = errorText(error);
    }
    if (self && !failure.isNull())
        co_await notices().showError(failure);
}

// Matches against the draft and not the input field, so the draft has to be up to date first.
QStringList CreateMeetingPage::recorderSuggestions() const
{
    return RecorderHistory::suggestions(m_history, m_draft.recorder);
}

void CreateMeetingPage::recorderEdited(const QString &typed)
{
    // Has to come before recorderSuggestions(), which reads it; otherwise the list would lag one
    // keystroke behind.
    m_draft.recorder = typed;
    const QStringList matches = recorderSuggestions();
    // Replacing the list resets the model, so an unchanged one is left alone.
    if (m_suggestions->stringList() != matches)
        m_suggestions->setStringList(matches);
    // Picking a suggestion sets the text to a whole address: no popup for it.
    if (matches.isEmpty() || (matches.size() == 1 && matches.first() == typed)) {
        m_completer->popup()->hide();
        return;
    }
    // Text set while the field lacks the focus opens no list. The rectangle, in the field's own
    // coordinates, places the list along the field.
    if (m_recorder->hasFocus())
        m_completer->complete(m_recorder->rect());
}

// Brings the form in line with the draft's times. Anything that changes either time has to call
// it, or the labels and the Monthly row go stale.
void CreateMeetingPage::showTimes()
{
    m_beginText->setText(TimeDisplay::meetingTimeText(m_draft.beginAt));
    m_endText->setText(TimeDisplay::meetingTimeText(m_draft.endAt));
    // A monthly series repeats on the start's day of month, which every month
    // has only up to the 28th. A Monthly choice made before stays.
    auto *model = qobject_cast<QStandardItemModel *>(m_recurring->model());
    // The code doubles as the row number. The state is set afresh on each call, so moving the
    // start from the 31st to the 5th enables Monthly again. If the model is of another type or the
    // row is missing, nothing happens.
    if (QStandardItem *monthly = model ? model->item(monthlyCode) : nullptr)
        monthly->setEnabled(m_draft.beginAt.date().day() < 29);
}

QCoro::Task<> CreateMeetingPage::pickBegin()
{
    QPointer<CreateMeetingPage> self(this);
    const std::optional<QDateTime> picked = co_await MeetingTimePicker::pickStart(this, chinese());
    // The page may have gone while the picker was open, so self is tested before any member is
    // used. No value means no time was picked, and the draft stays as it was.
    if (!self || !picked)
        co_return;
    m_draft.beginAt = *picked;
    showTimes();
}

QCoro::Task<> CreateMeetingPage::pickEnd()
{
    QPointer<CreateMeetingPage> self(this);
    const std::optional<QDateTime> picked =
        co_await MeetingTimePicker::pickEnd(this, chinese(), m_draft.beginAt);
    if (!self || !picked)
        co_return;
    m_draft.endAt = *picked;
    showTimes();
}

// Opens the editor on the draft's text and waits for its result. Without a page stack around the
// page there is nowhere to open it, and nothing happens.
QCoro::Task<> CreateMeetingPage::editBrief()
{
    QPointer<CreateMeetingPage> self(this);
    PageStack *stack = PageStack::of(this);
    if (!stack)
        co_return;
    const QVariant edited = co_await stack->push(new MarkdownEditorPage(
        text(QStringLiteral("Meeting Brief"), QStringLiteral("会议预知")), m_draft.brief));
    // An invalid result leaves the brief as it was. A valid but empty one clears it, which
    // validated() refuses later on.
    if (!self || !edited.isValid())
        co_return;
    m_draft.brief = edited.toString();
    m_brief->setMarkdown(m_draft.brief);
}

// Switches between form and preview. Going to the preview builds a new one from the draft as it
// stands; going back leaves the old one in place, hidden.
void CreateMeetingPage::showPreview(bool previewing)
{
    m_previewing = previewing;
    if (previewing) {
        // The old preview is deleted only on the way in, a call that comes from the form's button.
        // The way back is called from the preview's own signal, where deleting it would destroy
        // the sender in the middle of its signal.
        delete m_preview;
        m_preview = new MeetingPreview(chinese(), m_draft, m_previewColumn);
        // A submit may still be waiting when the user goes back to the form and previews again, so
        // the new button takes over the busy state.
        m_preview->submitButton()->setBusy(m_busy);
        auto *column = qobject_cast<QVBoxLayout *>(m_previewColumn->layout());
        column->insertWidget(0, m_preview);
        connect(m_preview, &MeetingPreview::editRequested, this, [this] { showPreview(false); });
        connect(m_preview, &MeetingPreview::submitRequested, this,
                [this] { launch(submit(), this, &notices()); });
    }
    m_views->setCurrentIndex(previewing ? 1 : 0);
}

// Checks the entries, creates the meeting, registers the attendance, stores the recorder's address
// and finishes the page, in that order. An exception at any step ends the run, and its text is
// shown once the button is free again.
QCoro::Task<> CreateMeetingPage::submit()
{
    // The flag is set before the first wait, so a second press during a run ends here and cannot
    // create a second meeting.
    if (m_busy)
        co_return;
    QPointer<CreateMeetingPage> self(this);
    m_busy = true;
    if (m_preview)
        m_preview->submitButton()->setBusy(true);
    QString failure;
    try {
        // A copy of the draft, made before anything is sent. Changes to the form during the waits
        // below do not reach this run.
        const Request request = validated(chinese(), m_draft);
        // A meeting created before a later step failed is not created again
        // for the same entries: Submit retries only what is left.
        if (!m_created || m_created->request != request) {
            // Cleared before the call and set again only after it succeeds, so a failed creation
            // leaves nothing to resume. If instead registering the attendance fails, the next
            // press with the same entries finds an equal request and goes straight to registering;
            // with a changed topic it creates a new meeting.
            m_created.reset();
            const Json meeting = co_await Api::createMeeting(request.recorder, request.meeting);
            if (!self)
                co_return;
            m_created = Created{request, meeting};
        }
        const Json meeting = m_created->meeting;
        co_await Api::registerAttendance(
            MeetingTexts::meetingCode(jsonInt(meeting, "ID"), jsonString(meeting, "Code")));
        if (!self)
            co_return;
        // Worked out in a local and kept in m_history only after it has been written. If writing
        // fails, the next try starts from the same history.
        const QStringList history = RecorderHistory::remember(m_history, request.recorder);
        co_await SettingsStore::instance().writeString(SettingsStore::minutesEmailsKey,
                                                       RecorderHistory::encode(history));
        if (!self)
            co_return;
        m_history = history;
        finish(QVariant::fromValue(meeting));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Needed besides the checks above: a call that throws skips those, and the page may have gone
    // during that wait as well.
    if (!self)
        co_return;
    // Reached after success and failure alike. The early returns since the flag was set are taken
    // only when the page no longer exists, so a living page is never left busy.
    m_busy = false;
    // Looked up again because the preview may have been replaced since the run began.
    if (m_preview)
        m_preview->submitButton()->setBusy(false);
    if (!failure.isNull())
        co_await notices().showError(failure);
}

// Turns the draft into what is sent, or throws at the first entry that fails, so the user sees one
// message at a time: topic, then recorder, then brief. It works from its arguments alone.
CreateMeetingPage::Request CreateMeetingPage::validated(bool chinese, const MeetingDraft &draft)
{
    // Takes the place of the page's text() in here and picks the language by the argument.
    auto text = [chinese](const QString &english, const QString &chineseText) {
        return pickText(chinese, english, chineseText);
    };
    Request request;
    request.recorder = draft.recorder.trimmed();
    request.meeting.topic = draft.topic.trimmed();
    // Tested after trimming, so a topic of blanks alone counts as missing.
    if (request.meeting.topic.isEmpty())
        throw AppError(
            text(QStringLiteral("You forgot meeting topic"), QStringLiteral("你忘记了会议主题")));
    if (!request.recorder.contains(u'@'))
        throw AppError(text(QStringLiteral("Invalid email of meeting recorder"),
                            QStringLiteral("会议记录人员的邮箱不正确")));
    if (draft.brief.isEmpty())
        throw AppError(
            text(QStringLiteral("You forgot meeting Brief"), QStringLiteral("你忘记了会议预知")));
    request.meeting.isAudienceDefault = draft.broadcast;
    request.meeting.beginAt = TimeDisplay::toEpochSeconds(draft.beginAt);
    request.meeting.endAt = TimeDisplay::toEpochSeconds(draft.endAt);
    request.meeting.description = draft.brief;
    request.meeting.recurring = draft.recurring;
    return request;
}

// Decides whether submit() may go on with a meeting already created. It has to cover each field
// validated() fills in: with one left out, a change to that field alone would go unnoticed and the
// earlier meeting would be used.
bool CreateMeetingPage::Request::operator==(const Request &other) const
{
    const Api::NewMeeting &a = meeting;
    const Api::NewMeeting &b = other.meeting;
    return recorder == other.recorder && a.isAudienceDefault == b.isAudienceDefault &&
           a.beginAt == b.beginAt && a.endAt == b.endAt && a.topic == b.topic &&
           a.description == b.description && a.recurring == b.recurring;
}

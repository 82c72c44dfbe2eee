/*
 * Shows one meeting in four tabs and offers what the user's role and the clock allow. What it
 * displays comes from m_detail, the JSON that load() fetches after the first frame; until then
 * m_loading keeps the role checks false and the actions hidden. build() then fills the tab columns
 * from it. Edited texts, and minutes brought back from the room, go into m_detail and the matching
 * view, and save() sends the whole meeting object. The coroutines may resume after the page is
 * gone, so they test a QPointer after a wait before touching members again.
 */
#include "planning/MeetingDetailPage.h"

#include "api/ApiOperations.h"
#include "api/ServerAddress.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/SettingsStore.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/BusyButton.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Icons.h"
#include "app/widgets/PageStack.h"
#include "app/widgets/ScrollColumn.h"
#include "app/widgets/TabWidget.h"
#include "planning/BriefMarkdownView.h"
#include "planning/DuplicateForm.h"
#include "planning/FloatingActionButton.h"
#include "planning/FollowUpMeetings.h"
#include "planning/HeadedCard.h"
#include "planning/Invitation.h"
#include "planning/MarkdownEditorPage.h"
#include "planning/MeetingMembers.h"
#include "planning/MeetingTexts.h"
#include "planning/PlanningClock.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A brief or minutes view stays readable in a short window.
constexpr int markdownViewMinimumHeight = 160;

// Falls back to the bare number when the time cannot be formatted. The builders run inside
// load()'s try block, so an exception from one bad timestamp would otherwise stop build() halfway
// and leave the later tabs empty.
QString timeText(qint64 epochSeconds)
{
    try {
        return TimeDisplay::meetingTimeText(epochSeconds);
    } catch (const std::exception &) {
        return QString::number(epochSeconds);
    }
}

// Looks up a nested object without failing: a missing key, or a value that is not an object, gives
// a shared empty object. The result is a reference into `object`, valid only while that stays
// unchanged; the fallback is static so that it outlives the call.
const Json &member(const Json &object, const char *key)
{
    static const Json empty = Json::object();
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

} // namespace

// Sets up only the frame, with no meeting data. m_opened records the time once, here, and
// buildDetails() passes it to the duplicate form, so a slow load does not shift the form's
// starting point.
MeetingDetailPage::MeetingDetailPage(qint64 meetingId, Json user, bool allowDuplicate,
                                     Navigator &navigator, QWidget *parent)
    : Page(parent), m_meetingId(meetingId), m_user(std::move(user)), m_navigator(navigator),
      m_allowDuplicate(allowDuplicate), m_opened(PlanningClock::now()), m_tabs(new TabWidget(this)),
      m_enter(new IconButton(QStringLiteral("enterMeetingButton"), QStringLiteral("meeting_join"),
                             text(QStringLiteral("Enter Meeting"), QStringLiteral("进入会议")),
                             this)),
      m_checkDevices(
          new IconButton(QStringLiteral("deviceCheckButton"), QStringLiteral("headphones"),
                         text(QStringLiteral("Check devices"), QStringLiteral("检查设备")), this)),
      m_invite(new FloatingActionButton(
          QStringLiteral("invitationButton"), QStringLiteral("mail"),
          text(QStringLiteral("Meeting invitation"), QStringLiteral("会议邀请")), this)),
      m_clockTick(new QTimer(this))
{
    setObjectName(QStringLiteral("meetingDetailPage"));
    setTitle(text(QStringLiteral("Meeting"), QStringLiteral("会议")));
    setAppBarBusy(true);
    // The check sits beside Enter Meeting and never stands in its way.
    addAppBarAction(m_checkDevices);
    addAppBarAction(m_enter);
    // Hidden until updateActions() finds a loaded meeting whose times allow them.
    m_checkDevices->hide();
    m_enter->hide();
    m_invite->hide();

    m_tabs->setObjectName(QStringLiteral("detailTabs"));
    m_tabs->setAccessibleName(title());
    m_tabs->setDocumentMode(true);
    // The position in this table is the tab's index. It has to agree with DetailsTab, BriefTab,
    // MembersTab and MinutesTab, by which the builders pick their column and enterMeeting() picks
    // a tab.
    const struct
    {
        const char *icon;
        QString label;
    } tabs[] = {
        {"info", text(QStringLiteral("Details"), QStringLiteral("会议详情"))},
        {"description", text(QStringLiteral("Brief"), QStringLiteral("会议预知"))},
        {"group", text(QStringLiteral("Members"), QStringLiteral("参会人员"))},
        {"notes", text(QStringLiteral("Minutes"), QStringLiteral("会议记录"))},
    };
    for (const auto &tab : tabs) {
        auto *body = new QWidget(m_tabs);
        // Before the append, the number of columns equals the index of the tab being made: 0 on
        // the first pass, 1 for the brief, 3 for the minutes.
        if (m_columns.size() == BriefTab || m_columns.size() == MinutesTab) {
            // The brief and the minutes scroll in their own views, which lay
            // out only what is in sight and the rest in steps. In a
            // scrolling column a view would have to be as tall as its whole
            // text, laid out at once: seconds for a long brief.
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(12, 12, 12, 12);
            column->setSpacing(12);
            m_columns.append(column);
        } else {
            m_columns.append((new ScrollColumn(body))->column());
        }
        m_tabs->addTab(body, Icons::get(QLatin1String(tab.icon)), tab.label);
    }
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->addWidget(m_tabs);
    buildMembers(); // an empty card until the meeting has loaded

    connect(m_enter, &IconButton::clicked, this,
            [this] { launch(enterMeeting(), this, &notices()); });
    connect(m_checkDevices, &IconButton::clicked, this,
            [this] { launch(m_navigator.openDeviceCheck(this), this, &notices()); });
    connect(m_invite, &FloatingActionButton::clicked, this,
            [this] { launch(invite(), this, &notices()); });
    // The room closes to joiners at EndAt, invitations make no sense after BeginAt.
    connect(m_clockTick, &QTimer::timeout, this, &MeetingDetailPage::updateActions);
    // The tick also runs while the meeting loads, when updateActions() just keeps the buttons
    // hidden. Later it makes them disappear within about a second of their time running out, with
    // no action by the user.
    m_clockTick->start(1000);
}

// Refers into m_detail, so don't keep the reference across a wait or a change to m_detail. Before
// the load it is the empty object from member().
const Json &MeetingDetailPage::meeting() const
{
    return member(m_detail, "Meeting");
}

// Without the m_loading test, two IDs that are both absent could compare equal and make anyone the
// host.
bool MeetingDetailPage::isHost() const
{
    return !m_loading && jsonInt(meeting(), "UserID") == jsonInt(m_user, "ID");
}

// Independent of isHost(): one user can be both, and then gets the controls of both roles.
bool MeetingDetailPage::isRecorder() const
{
    return !m_loading && jsonInt(meeting(), "MinutesUserID") == jsonInt(m_user, "ID");
}

void MeetingDetailPage::onFirstFrame()
{
    launch(load(), this, &notices());
}

QCoro::Task<> MeetingDetailPage::load()
{
    QPointer<MeetingDetailPage> self(this);
    // C++ allows no co_await inside a catch block, so the message is carried out of it and shown
    // afterwards. A null string means nothing failed. The other coroutines here use the same
    // pattern.
    QString failure;
    try {
        Json detail = co_await Api::getMeeting(m_meetingId, this);
        if (!self)
            co_return;
        // The order of the tests matters: operator[] on a Json that is not an object would throw
        // its own error, and on a missing key it would insert a null. A bad answer ends here,
        // before m_detail or m_members has changed.
        if (!detail.is_object() || !detail.contains("Meeting") || !detail["Meeting"].is_object())
            throw AppError(text(QStringLiteral("The server sent no meeting"),
                                QStringLiteral("服务器没有返回会议")));
        // Has to read `detail` before the move below empties it.
        m_members = MeetingMembers::fromDetail(detail, chinese());
        m_detail = std::move(detail);
        // Must be cleared before build(): isHost() and isRecorder() answer false while loading, so
        // the edit and save buttons and the duplicate form would be left out.
        m_loading = false;
        setAppBarBusy(false);
        build();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && !failure.isNull())
        co_await notices().showError(failure);
}

// Rebuilds the content of all tabs from m_detail and m_members. The view and button pointers held
// by the page refer to the new widgets only once the builders have run.
void MeetingDetailPage::build()
{
    for (QVBoxLayout *column : std::as_const(m_columns)) {
        // takeAt() hands the item over to the caller, so it is deleted along with its widget. A
        // stretch has no widget, and deleting null does nothing.
        while (QLayoutItem *item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    // The buttons in this list were deleted with the columns' content; setSaving() would otherwise
    // call into them. addSaveButton() fills it again.
    m_saveButtons.clear();
    buildDetails();
    buildBrief();
    buildMembers();
    buildMinutes();
    // The floating invitation comes after the tabs' content, as it is shown.
    const auto minutesControls =
        m_columns[MinutesTab]->parentWidget()->findChildren<QAbstractButton *>();
    if (!minutesControls.isEmpty())
        QWidget::setTabOrder(minutesControls.last(), m_invite);
    // Shows the allowed buttons now instead of at the next tick, up to a second later.
    updateActions();
}

void MeetingDetailPage::buildDetails()
{
    QVBoxLayout *column = m_columns[DetailsTab];
    QWidget *parent = column->parentWidget();
    // Adds one card with a heading and a text; `name` becomes the text's object name, by which it
    // can be found.
    auto addCard = [&](const QString &heading, const QString &body, const char *name) {
        auto *card = new HeadedCard(heading, parent);
        card->addText(body, QLatin1String(name));
        column->addWidget(card);
    };
    const Json &m = meeting();
    addCard(text(QStringLiteral("Meeting Topic"), QStringLiteral("会议主题")),
            jsonString(m, "Topic"), "detailTopic");
    addCard(text(QStringLiteral("Meeting Time"), QStringLiteral("会议时间")),
            timeText(jsonInt(m, "BeginAt")) % u" - " % timeText(jsonInt(m, "EndAt")), "detailTime");
    addCard(text(QStringLiteral("Meeting Code"), QStringLiteral("会议码")),
            MeetingTexts::meetingCode(jsonInt(m, "ID"), jsonString(m, "Code")), "detailCode");
    addCard(text(QStringLiteral("Meeting Host"), QStringLiteral("会议主持人")),
            jsonString(member(m_detail, "User"), "Name"), "detailHost");
    addCard(text(QStringLiteral("Broadcast Permission"), QStringLiteral("广播权限")),
            MeetingTexts::broadcastExplanation(chinese(), jsonInt(m, "IsAudienceDefault")),
            "detailBroadcast");
    // Zero means the meeting does not recur, and the card is left out.
    if (const qint64 recurring = jsonInt(m, "Recurring"); recurring != 0)
        addCard(MeetingTexts::recurringHeading(chinese(), recurring),
                MeetingTexts::recurringExplanation(chinese()), "detailRecurring");
    // Only the host of a meeting that does not recur can duplicate it. A recurring one gets its
    // next occurrence through enterMeeting() instead.
    if (m_allowDuplicate && isHost() && jsonInt(m, "Recurring") == 0) {
        m_duplicate = new DuplicateForm(chinese(), m_opened, parent);
        connect(m_duplicate, &DuplicateForm::createRequested, this,
                [this] { launch(createDuplicate(), this, &notices()); });
        column->addWidget(m_duplicate);
    }
    // Takes up the spare height, so the cards stay together at the top.
    column->addStretch(1);
}

// The brief and the minutes tab each get such a button, and both start the same save(). Each is
// entered in m_saveButtons so that setSaving() can show them busy together.
BusyButton *MeetingDetailPage::addSaveButton(QVBoxLayout *column, const char *name)
{
    auto *button = new BusyButton(QLatin1String(name), column->parentWidget());
    button->setText(text(QStringLiteral("Save"), QStringLiteral("保存")));
    button->button()->setAutoDefault(true);
    // Takes over the current state, so a button made during a save does not look ready.
    button->setBusy(m_saving);
    connect(button, &BusyButton::clicked, this, [this] { launch(save(), this, &notices()); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    m_saveButtons.append(button);
    return button;
}

void MeetingDetailPage::buildBrief()
{
    QVBoxLayout *column = m_columns[BriefTab];
    auto *card = new HeadedCard(text(QStringLiteral("Meeting Brief"), QStringLiteral("会议预知")),
                                column->parentWidget());
    card->setObjectName(QStringLiteral("briefCard"));
    // The host alone may edit the brief, anyone may copy it, and the save button further down is
    // for host and recorder alike, because a save covers the minutes too.
    if (isHost()) {
        auto *edit = new IconButton(QStringLiteral("editBriefButton"), QStringLiteral("edit"),
                                    text(QStringLiteral("Edit"), QStringLiteral("编辑")), card);
        connect(edit, &IconButton::clicked, this,
                [this] { launch(editText(false), this, &notices()); });
        card->addHeadingWidget(edit);
    }
    auto *copy = new IconButton(QStringLiteral("copyBriefButton"), QStringLiteral("copy"),
                                text(QStringLiteral("Copy"), QStringLiteral("复制")), card);
    connect(copy, &IconButton::clicked, this, [this] { copyText(false); });
    card->addHeadingWidget(copy);
    m_briefView = new BriefMarkdownView(card);
    m_briefView->setObjectName(QStringLiteral("briefView"));
    m_briefView->setMinimumHeight(markdownViewMinimumHeight);
    m_briefView->setAccessibleName(text(QStringLiteral("Brief"), QStringLiteral("会议预知")));
    m_briefView->setMarkdown(jsonString(meeting(), "Description"));
    card->addWidget(m_briefView);
    // The stretch gives the card all the height that is left, and the view scrolls inside it. That
    // is why no stretch follows at the end, unlike in the details and members tabs.
    column->addWidget(card, 1);
    if (isHost() || isRecorder())
        addSaveButton(column, "saveBriefButton");
}

// Called by the constructor while m_members is still empty, and again by build() once the meeting
// is there.
void MeetingDetailPage::buildMembers()
{
    QVBoxLayout *column = m_columns[MembersTab];
    // Makes the method usable on its own. When build() has already emptied the column, takeAt(0)
    // returns null at once and the loop does nothing.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *card = new QFrame(column->parentWidget());
    card->setObjectName(QStringLiteral("membersCard"));
    card->setProperty("card", true);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(0);
    for (const Json &person : std::as_const(m_members)) {
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("memberRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 8, 4, 8);
        auto *icon = new QLabel(row);
        icon->setPixmap(Icons::get(QStringLiteral("person")).pixmap(24, 24));
        layout->addWidget(icon, 0, Qt::AlignTop);
        // This layout and `subtitle` start without a parent; the addLayout() calls below give them
        // one, and with it an owner.
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(jsonString(person, "Name"), row);
        name->setObjectName(QStringLiteral("memberName"));
        // QLabel guesses the format by default, so a name containing tags would be rendered as
        // rich text instead of being shown as typed.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto *subtitle = new QHBoxLayout;
        auto *email = new ElidedLabel(1, row);
        email->setObjectName(QStringLiteral("memberEmail"));
        email->setFullText(jsonString(person, "Email"));
        auto *time = new QLabel(timeText(jsonInt(person, "CreatedAt")), row);
        time->setObjectName(QStringLiteral("memberTime"));
        time->setProperty("muted", true);
        time->setStyleSheet(QStringLiteral("font-size: 12px;"));
        // The address gets the spare width and is elided when that is too little, while the time
        // keeps its full width.
        subtitle->addWidget(email, 1);
        subtitle->addWidget(time);
        texts->addWidget(name);
        texts->addLayout(subtitle);
        layout->addLayout(texts, 1);
        rows->addWidget(row);
    }
    // Without rows the layout asks only for its margins, 8 above and 8 below, and the card would
    // shrink to a strip about 16 pixels high.
    if (m_members.isEmpty())
        card->setMinimumHeight(48);
    column->addWidget(card);
    column->addStretch(1);
}

// Mirrors buildBrief() with a card for the recorder on top. Here the recorder alone may edit; a
// host who is not the recorder can copy and save but not change the text.
void MeetingDetailPage::buildMinutes()
{
    QVBoxLayout *column = m_columns[MinutesTab];
    QWidget *parent = column->parentWidget();
    auto *recorder = new HeadedCard(
        text(QStringLiteral("Meeting Recorder"), QStringLiteral("会议记录人员")), parent);
    recorder->addText(jsonString(member(m_detail, "MinutesUser"), "Name"),
                      QStringLiteral("recorderName"));
    column->addWidget(recorder);

    auto *card =
        new HeadedCard(text(QStringLiteral("Meeting Minutes"), QStringLiteral("会议记录")), parent);
    card->setObjectName(QStringLiteral("minutesCard"));
    if (isRecorder()) {
        auto *edit = new IconButton(QStringLiteral("editMinutesButton"), QStringLiteral("edit"),
                                    text(QStringLiteral("Edit"), QStringLiteral("编辑")), card);
        connect(edit, &IconButton::clicked, this,
                [this] { launch(editText(true), this, &notices()); });
        card->addHeadingWidget(edit);
    }
    auto *copy = new IconButton(QStringLiteral("copyMinutesButton"), QStringLiteral("copy"),
                                text(QStringLiteral("Copy"), QStringLiteral("复制")), card);
    connect(copy, &IconButton::clicked, this, [this] { copyText(true); });
    card->addHeadingWidget(copy);
    m_minutesView = new BriefMarkdownView(card);
    m_minutesView->setObjectName(QStringLiteral("minutesView"));
    m_minutesView->setMinimumHeight(markdownViewMinimumHeight);
    m_minutesView->setAccessibleName(text(QStringLiteral("Minutes"), QStringLiteral("会议记录")));
    m_minutesView->setMarkdown(jsonString(meeting(), "Minutes"));
    card->addWidget(m_minutesView);
    column->addWidget(card, 1);
    if (isHost() || isRecorder())
        addSaveButton(column, "saveMinutesButton");
}

// Both limits are inclusive. With BeginAt 1000 and EndAt 4600, the invitation shows up to second
// 1000 and is gone at 1001, while Enter Meeting and the device check stay through 4600 and go at
// 4601. BeginAt does not hold back entering, so the room can be entered early.
void MeetingDetailPage::updateActions()
{
    const qint64 now = PlanningClock::nowEpochSeconds();
    const bool enterable = !m_loading && jsonInt(meeting(), "EndAt") >= now;
    m_enter->setVisible(enterable);
    m_checkDevices->setVisible(enterable);
    m_invite->setVisible(!m_loading && jsonInt(meeting(), "BeginAt") >= now);
    placeInvitationButton();
}

// The invitation button floats over the page outside any layout, so nothing moves it on a resize
// unless it is placed again here.
void MeetingDetailPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    placeInvitationButton();
}

void MeetingDetailPage::placeInvitationButton()
{
    m_invite->place();
}

// Edits the minutes or the brief on a page of its own; the flag selects the JSON key, the title
// and the view to refresh. The change stays on this page until save() sends it.
QCoro::Task<> MeetingDetailPage::editText(bool minutes)
{
    QPointer<MeetingDetailPage> self(this);
    PageStack *stack = PageStack::of(this);
    if (!stack || m_loading)
        co_return;
    const char *key = minutes ? "Minutes" : "Description";
    const QString title = minutes
                              ? text(QStringLiteral("Meeting Minutes"), QStringLiteral("会议记录"))
                              : text(QStringLiteral("Meeting Brief"), QStringLiteral("会议预知"));
    const QVariant edited =
        co_await stack->push(new MarkdownEditorPage(title, jsonString(meeting(), key)));
    // Leaving by the back control gives an invalid QVariant and changes nothing. An emptied text
    // is still a valid QString, so it does replace the old one.
    if (!self || !edited.isValid())
        co_return;
    m_detail["Meeting"][key] = edited.toString().toStdString();
    (minutes ? m_minutesView : m_briefView)->setMarkdown(edited.toString());
}

// Copies the markdown source rather than the rendered text, including edits that have not been
// saved yet.
void MeetingDetailPage::copyText(bool minutes)
{
    QGuiApplication::clipboard()->setText(
        jsonString(meeting(), minutes ? "Minutes" : "Description"));
    notices().showNotice(text(QStringLiteral("Copied"), QStringLiteral("已复制")));
}

// The flag also guards save() against a second start, so it changes together with the buttons.
void MeetingDetailPage::setSaving(bool saving)
{
    m_saving = saving;
    for (BusyButton *button : std::as_const(m_saveButtons))
        button->setBusy(saving);
}

// Sends the whole meeting, so either button saves brief and minutes together. After a failure the
// edits are still in m_detail and the user can press Save again.
QCoro::Task<> MeetingDetailPage::save()
{
    if (m_saving || m_loading)
        co_return;
    QPointer<MeetingDetailPage> self(this);
    setSaving(true);
    QString failure;
    try {
        co_await Api::updateMeeting(meeting());
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Comes before the error message is awaited, so the buttons are not stuck busy while it is
    // open.
    setSaving(false);
    if (!failure.isNull())
        co_await notices().showError(failure);
}

QCoro::Task<> MeetingDetailPage::invite()
{
    QPointer<MeetingDetailPage> self(this);
    QString failure;
    try {
        const QString server =
            co_await SettingsStore::instance().readString(SettingsStore::apiServerKey);
        if (!self)
            co_return;
        // The last argument tells whether the configured server is the default one.
        const QString invitation =
            Invitation::text(meeting(), chinese(), server == ServerAddress::defaultApiServerText());
        // The clipboard is filled before the mail draft is opened, so the text can be pasted even
        // when no mail program takes the link.
        QGuiApplication::clipboard()->setText(invitation);
        notices().showNotice(text(QStringLiteral("Meeting invitation content copied"),
                                  QStringLiteral("已复制会议邀请内容")));
        QDesktopServices::openUrl(Invitation::mailDraft(invitation, chinese()));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (self && !failure.isNull())
        co_await notices().showError(failure);
}

// Opens the room and waits until the user is back. m_inRoom stays set meanwhile, so another click
// cannot open the room a second time.
QCoro::Task<> MeetingDetailPage::enterMeeting()
{
    if (!PageStack::of(this) || m_loading || m_inRoom)
        co_return;
    QPointer<MeetingDetailPage> self(this);
    m_inRoom = true;
    const std::optional<QString> minutes = co_await m_navigator.openRoom(this, meeting(), m_user);
    if (!self)
        co_return;
    m_inRoom = false;
    // No value means the room handed back no minutes and the old ones stay. An empty string is a
    // value and clears them. As in editText(), nothing is sent to the server here.
    if (minutes) {
        m_detail["Meeting"]["Minutes"] = minutes->toStdString();
        m_minutesView->setMarkdown(*minutes);
        m_tabs->setCurrentIndex(MembersTab);
    }
    // Depends only on role and recurrence, so it also runs when no minutes came back.
    if (isHost() && jsonInt(meeting(), "Recurring") != 0)
        co_await createNextMeeting();
}

// Has three outcomes: a notice when a meeting was created, an error message when the attempt
// threw, and silence when createNextOccurrence() returned false.
QCoro::Task<> MeetingDetailPage::createNextMeeting()
{
    QPointer<MeetingDetailPage> self(this);
    QString failure;
    bool created = false;
    try {
        created = co_await FollowUpMeetings::createNextOccurrence(m_detail);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (created)
        notices().showNotice(text(
            QStringLiteral("The next meeting has been created, please refresh the list later."),
            QStringLiteral("下一期会议已经创建，请稍后刷新列表。")));
    else if (!failure.isNull())
        co_await notices().showError(failure);
}

QCoro::Task<> MeetingDetailPage::createDuplicate()
{
    // m_duplicate exists only if buildDetails() offered the form, and one request runs at a time.
    if (m_creatingDuplicate || !m_duplicate)
        co_return;
    QPointer<MeetingDetailPage> self(this);
    m_creatingDuplicate = true;
    m_duplicate->setCreating(true);
    QString failure;
    try {
        const Json created = co_await FollowUpMeetings::createDuplicate(
            m_detail, TimeDisplay::toEpochSeconds(m_duplicate->beginAt()),
            TimeDisplay::toEpochSeconds(m_duplicate->endAt()));
        // Ends the page with the new meeting as its result, for whoever opened it. The code below
        // still runs afterwards, so `self` is tested again before the form is released.
        if (self)
            finish(QVariant::fromValue(created));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_creatingDuplicate = false;
    m_duplicate->setCreating(false);
    if (!failure.isNull())
        co_await notices().showError(failure);
}

/*
 * Ties the three tabs to the server, the settings store and the other pages: tab signals launch
 * coroutines, which await a request or a pushed page and then update both the members and the
 * widgets. Start-up runs first and is repeated until it succeeds: saved codes, sign-in, user name,
 * first page of meetings. The meeting list is held in m_meetings and mirrored row for row in the
 * Meetings tab, with m_listGeneration marking each replacement. Since the page can be destroyed
 * during an await, coroutines check a QPointer to it before touching members again.
 */
#include "account/HomePage.h"

#include "account/AboutPage.h"
#include "account/AccountTab.h"
#include "account/EditNamePage.h"
#include "account/InstantTab.h"
#include "account/JoinMeetingPage.h"
#include "account/MeetingsTab.h"
#include "account/PersonalCode.h"
#include "account/SignInPage.h"
#include "api/ApiOperations.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/SettingsStore.h"
#include "app/base/SleepWhileAlive.h"
#include "app/base/TimeDisplay.h"
#include "app/widgets/DatePickerDialog.h"
#include "app/widgets/DialogRun.h"
#include "app/widgets/Icons.h"
#include "app/widgets/NoticeBar.h"
#include "app/widgets/PageStack.h"
#include "app/widgets/SelectableTabBar.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A placeholder with the fields of a user record, so that the tabs can be filled before the server
// has answered.
Json emptyUser()
{
    return Json{{"ID", 0}, {"Email", ""}, {"Name", ""}, {"UUID", ""}};
}

// No date stays no value, which leaves that bound out of the meeting query. startOfDay gives the
// first moment of the day in local time, which need not be 00:00 where a clock change skips
// midnight.
std::optional<qint64> midnightEpochSeconds(const std::optional<QDate> &date)
{
    if (!date)
        return std::nullopt;
    return TimeDisplay::toEpochSeconds(date->startOfDay());
}

// Shared by all HomePage objects, so a test that sets it has to reset it for the next one. It is
// read anew before each wait, and a change takes effect from the next retry on.
std::optional<std::chrono::milliseconds> retryDelayForTesting;

} // namespace

std::chrono::milliseconds HomePage::retryDelay()
{
    return retryDelayForTesting.value_or(startupRetryDelay);
}

void HomePage::setRetryDelayForTesting(std::chrono::milliseconds delay)
{
    retryDelayForTesting = delay;
}

void HomePage::resetRetryDelayForTesting()
{
    retryDelayForTesting.reset();
}

HomePage::HomePage(Navigator &navigator, QWidget *parent)
    : Page(parent), m_navigator(navigator), m_user(emptyUser()), m_tabs(new SelectableTabBar(this)),
      m_tabContent(new QStackedWidget(this)), m_meetingsTab(new MeetingsTab(chinese(), this)),
      m_instantTab(new InstantTab(chinese(), this)), m_accountTab(new AccountTab(chinese(), this)),
      m_createButton(new QToolButton(this)), m_joinButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("homePage"));
    setTitle(QStringLiteral("Parlavo"));

    // Pages are added here in the same order as the tabs below, because one index selects both. A
    // new tab has to go into the same place in both lists.
    m_tabContent->addWidget(m_meetingsTab);
    m_tabContent->addWidget(m_instantTab);
    m_tabContent->addWidget(m_accountTab);
    m_tabs->setObjectName(QStringLiteral("homeTabs"));
    m_tabs->setAccessibleName(text(QStringLiteral("Home"), QStringLiteral("首页")));
    m_tabs->setProperty(NoticeBar::keepClearProperty, true);
    m_tabs->addTab(text(QStringLiteral("Meetings"), QStringLiteral("会议列表")));
    m_tabs->addTab(text(QStringLiteral("Instant"), QStringLiteral("即时会议")));
    m_tabs->addTab(text(QStringLiteral("Account"), QStringLiteral("个人信息")));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->setSpacing(0);
    bodyLayout()->addWidget(m_tabContent, 1);
    bodyLayout()->addWidget(m_tabs);

    m_createButton->setObjectName(QStringLiteral("createMeetingButton"));
    m_createButton->setIcon(Icons::get(QStringLiteral("add")));
    m_createButton->setIconSize(QSize(22, 22));
    m_createButton->setToolTip(text(QStringLiteral("Create Meeting"), QStringLiteral("创建会议")));
    m_createButton->setAccessibleName(m_createButton->toolTip());
    // Hidden on the other tabs, but keeping its room: the app bar keeps its
    // height and the content does not jump when the tab changes.
    QSizePolicy keepRoom = m_createButton->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_createButton->setSizePolicy(keepRoom);
    addAppBarAction(m_createButton);

    // A round floating button over the tab content, bottom right.
    m_joinButton->setObjectName(QStringLiteral("joinMeetingButton"));
    m_joinButton->setIconSize(QSize(26, 26));
    m_joinButton->setFixedSize(56, 56);
    // The radius of 28 is half the fixed side of 56, which makes the square button a circle; the
    // two numbers must change together.
    m_joinButton->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 28px; background: palette(highlight); }"
                       // A ring in the icon's colour: an accent one would vanish on the accent.
                       "QToolButton:focus { border: 3px solid palette(highlighted-text); }"));
    m_joinButton->setIcon(Icons::get(QStringLiteral("meeting_join"), QPalette::HighlightedText));
    m_joinButton->setCursor(Qt::PointingHandCursor);
    m_joinButton->setFocusPolicy(Qt::StrongFocus);
    m_joinButton->setToolTip(text(QStringLiteral("Join Meeting"), QStringLiteral("加入会议")));
    m_joinButton->setAccessibleName(m_joinButton->toolTip());
    m_joinButton->raise();

    // Everything that depends on the current tab is updated here, so selectTab() only has to
    // change the index. The connection is made after the tabs were added, so the signal sent for
    // the first tab is not handled; the stacked widget already shows its first page by then.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        m_tabContent->setCurrentIndex(tab);
        scheduleTabOrder();
        m_createButton->setVisible(tab == MeetingsTabIndex);
        m_joinButton->setVisible(tab != AccountTabIndex);
        m_joinButton->raise();
    });
    connect(m_createButton, &QToolButton::clicked, this,
            [this] { launch(createMeeting(), this, &notices()); });
    connect(m_joinButton, &QToolButton::clicked, this,
            [this] { launch(joinMeeting(), this, &notices()); });

    connect(m_meetingsTab, &MeetingsTab::fromChipClicked, this,
            [this] { launch(pickDate(true), this, &notices()); });
    connect(m_meetingsTab, &MeetingsTab::toChipClicked, this,
            [this] { launch(pickDate(false), this, &notices()); });
    connect(m_meetingsTab, &MeetingsTab::refreshClicked, this, &HomePage::refresh);
    // The row number is used as an index into m_meetings, which is why each change to that list
    // must be made in the tab as well. The bounds check ignores a click on a row that no longer
    // has a record.
    connect(m_meetingsTab, &MeetingsTab::meetingActivated, this, [this](int index) {
        if (index < int(m_meetings.size()))
            launch(openMeeting(jsonInt(m_meetings[size_t(index)], "ID"), true), this, &notices());
    });
    // The list asks for the next page once its last entry comes near the
    // view, while the last page came back full.
    connect(m_meetingsTab, &MeetingsTab::lastEntryBuilt, this,
            [this] { launch(loadMore(), this, &notices()); });

    // The own code is derived from m_user at the moment of the click, so a renewed code is used at
    // once.
    connect(m_instantTab, &InstantTab::ownActivated, this, [this] {
        launch(startPersonalMeeting(PersonalCode::of(m_user), true), this, &notices());
    });
    connect(m_instantTab, &InstantTab::copyOwnClicked, this, &HomePage::copyOwnCode);
    connect(m_instantTab, &InstantTab::savedActivated, this, [this](int index) {
        if (index < m_personalCodes.size())
            launch(startPersonalMeeting(m_personalCodes[index].code, false), this, &notices());
    });
    connect(m_instantTab, &InstantTab::deleteClicked, this,
            [this](int index) { launch(deleteSavedCode(index), this, &notices()); });

    connect(m_accountTab, &AccountTab::editNameClicked, this,
            [this] { launch(editName(), this, &notices()); });
    connect(m_accountTab, &AccountTab::renewClicked, this,
            [this] { launch(renewCode(), this, &notices()); });
    connect(m_accountTab, &AccountTab::moreClicked, this,
            [this] { launch(openAbout(), this, &notices()); });

    setUser(m_user);
    updateBusy();
}

int HomePage::currentTab() const
{
    return m_tabs->currentIndex();
}

// QTabBar reports only a real change, so selecting the tab that is already current does nothing.
void HomePage::selectTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

void HomePage::onFirstFrame()
{
    launch(homeStartup(), this, &notices());
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    placeJoinButton();
}

// The button is in no layout and has to be moved by hand after each resize. QRect::right() and
// bottom() are the last pixel inside, so for a content area of 400 by 600 at 0,0 the button goes
// to 399 - 56 - 20 = 323 and 599 - 56 - 20 = 523.
void HomePage::placeJoinButton()
{
    const QRect content = m_tabContent->geometry();
    m_joinButton->move(content.right() - m_joinButton->width() - 20,
                       content.bottom() - m_joinButton->height() - 20);
    m_joinButton->raise();
}

// Repeats runStartup() from its beginning until it ends without an exception, with a pause between
// attempts. Called for the first frame and again by openAbout() after a sign-out.
QCoro::Task<> HomePage::homeStartup()
{
    // One sequence at a time: a sign-out during a retry is picked up by the
    // next run, which reads the token afresh.
    if (m_startupRunning)
        co_return;
    m_startupRunning = true;
    QPointer<HomePage> self(this);
    // A failure that repeats unchanged (an expired token) is retried quietly:
    // the dialog shows again only when the failure is a different one.
    QString shownFailure;
    for (;;) {
        // Stays set through the error dialog and the pause, so the app bar remains busy and
        // startPersonalMeeting() refuses to start between attempts.
        m_loading = true;
        updateBusy();
        QString failure;
        try {
            co_await runStartup();
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        if (!self)
            co_return;
        if (failure.isNull())
            break;
        if (failure != shownFailure) {
            shownFailure = failure;
            // Shown here and not in the catch block because C++ does not allow co_await inside a
            // handler. As it is awaited, the pause before the next attempt starts only after it
            // has ended.
            co_await notices().showError(failure);
            if (!self)
                co_return;
        }
        co_await sleepWhileAlive(this, retryDelay());
        if (!self)
            co_return;
    }
    m_startupRunning = false;
    m_loading = false;
    updateBusy();
}

// Each step needs the one before it: requests need a token, and the list is loaded only for a user
// who has a name. Exceptions are left to homeStartup(), which starts again from the top, so each
// step must bear being repeated.
QCoro::Task<> HomePage::runStartup()
{
    QPointer<HomePage> self(this);
    auto &store = SettingsStore::instance();
    const QString savedCodes = co_await store.readString(SettingsStore::personalCodesKey);
    if (!savedCodes.isEmpty()) {
        auto decoded = PersonalCodeEntry::decodeList(savedCodes);
        if (!self)
            co_return;
        m_personalCodes = std::move(decoded);
        showInstant();
    }

    // The stored token decides, not the result of the sign-in page: if that page closes without a
    // token having been saved, it is simply opened again.
    while ((co_await store.readString(SettingsStore::tokenKey)).isEmpty()) {
        if (!self)
            co_return;
        co_await PageStack::pushFrom(this, new SignInPage);
        if (!self)
            co_return;
    }

    // Leaving the name page without a new name asks the server for the user again and, if the name
    // is still empty, opens the page once more. Only a user who has just entered a name is taken
    // to the Instant tab.
    for (;;) {
        const Json user = co_await Api::getUser(this);
        if (!self)
            co_return;
        if (!jsonString(user, "Name").isEmpty()) {
            setUser(user);
            break;
        }
        const QVariant named = co_await PageStack::pushFrom(this, new EditNamePage(user));
        if (!self)
            co_return;
        if (named.canConvert<Json>()) {
            setUser(named.value<Json>());
            selectTab(InstantTabIndex);
            break;
        }
    }

    const Json meetings = co_await Api::getFirstMeetingPage(this);
    if (!self)
        co_return;
    // An answer that is not an array counts as an empty list; isFullPage() then reports false and
    // no further page is requested.
    m_meetings = meetings.is_array() ? meetings : Json::array();
    // Marks the old list as replaced, so a loadMore() still waiting for its answer drops that page
    // and does not append it here.
    ++m_listGeneration;
    m_noMore = !isFullPage(m_meetings);
    m_meetingsTab->clearMeetings();
    m_meetingsTab->appendMeetings(m_meetings);
    scheduleTabOrder();
}

bool HomePage::isFullPage(const Json &page)
{
    // A shorter page is the server's last: asking again would only bring an
    // empty one.
    return page.is_array() && page.size() >= std::size_t(Api::meetingPageSize);
}

// Appends one page to the list. m_loadingMore admits one request at a time, and the generation
// noted before the request tells afterwards whether the list is still the same one.
QCoro::Task<> HomePage::loadMore()
{
    if (m_noMore || m_loadingMore)
        co_return;
    QPointer<HomePage> self(this);
    m_loadingMore = true;
    updateBusy();
    const quint64 generation = m_listGeneration;
    QString failure;
    try {
        Api::MeetingListQuery query;
        // The last record is the cursor: with IDs 9, 8 and 5 in the list, the query carries "5".
        // An empty list sends no cursor and so gets the first page. Meetings inserted at the top
        // of a filled list do not move it.
        if (!m_meetings.empty())
            query.lastMeetingId = QString::number(jsonInt(m_meetings.back(), "ID"));
        query.beginAtGreaterThan = midnightEpochSeconds(m_fromDate);
        query.beginAtLessThan = midnightEpochSeconds(m_toDate);
        const Json page = co_await Api::getMeetingList(query, this);
        if (!self)
            co_return;
        // A page for a list that was replaced meanwhile (Refresh, a new
        // start-up) continues a list that is gone: it is dropped.
        if (generation == m_listGeneration) {
            if (page.is_array()) {
                for (const Json &meeting : page)
                    m_meetings.push_back(meeting);
                m_meetingsTab->appendMeetings(page);
                scheduleTabOrder();
            }
            if (!isFullPage(page))
                m_noMore = true;
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // A failure of a request for a list that is gone is of no interest.
    if (!failure.isNull() && generation == m_listGeneration) {
        co_await notices().showError(failure);
        if (!self)
            co_return;
    }
    // Cleared only after the error has been shown, so no new request starts behind it. It must be
    // cleared before the launch below: if the generation went from 3 to 4 through refresh(), the
    // loadMore() started there was turned away by this flag, and the one launched now would be
    // too.
    m_loadingMore = false;
    updateBusy();
    // The list was replaced while this request ran: its first page is due.
    if (generation != m_listGeneration)
        launch(loadMore(), this, &notices());
}

// Empties the list and loads it again with the dates now in the chips. m_noMore has to be reset
// before the launch, or loadMore() would return at once after a list that had been read to its
// end.
void HomePage::refresh()
{
    ++m_listGeneration;
    m_meetings = Json::array();
    m_meetingsTab->clearMeetings();
    m_noMore = false;
    launch(loadMore(), this, &notices());
}

QCoro::Task<> HomePage::pickDate(bool fromDate)
{
    QPointer<HomePage> self(this);
    // The dialog belongs to the window, not to this page, and can be destroyed while it is
    // awaited; the QPointer then turns null and the outcome counts as no date.
    QPointer<DatePickerDialog> dialog =
        new DatePickerDialog(chinese(), fromDate ? m_fromDate : m_toDate, window());
    const int outcome = co_await runDialog(dialog.data());
    // Cancelling clears the chip; the list changes only on Refresh.
    std::optional<QDate> picked;
    if (dialog) {
        if (outcome == QDialog::Accepted)
            picked = dialog->selectedDate();
        // Done before the check of self, so the dialog is released even if this page is gone.
        dialog->deleteLater();
    }
    if (!self)
        co_return;
    if (fromDate) {
        m_fromDate = picked;
        m_meetingsTab->setFromDate(picked);
    } else {
        m_toDate = picked;
        m_meetingsTab->setToDate(picked);
    }
}

// Stays in one coroutine for a whole chain of duplicates: each returned record is put at the top
// of the list and opened in turn, until a detail page closes without one. Duplicates are opened
// with allowDuplicate false.
QCoro::Task<> HomePage::openMeeting(qint64 meetingId, bool allowDuplicate)
{
    QPointer<HomePage> self(this);
    try {
        std::optional<Json> duplicate =
            co_await m_navigator.openMeetingDetail(this, meetingId, m_user, allowDuplicate);
        // A duplicate made on the detail page opens in its own detail page.
        while (self && duplicate) {
            insertMeetingAtTop(*duplicate);
            duplicate = co_await m_navigator.openMeetingDetail(this, jsonInt(*duplicate, "ID"),
                                                               m_user, false);
        }
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
}

// Reduces a page's result to a record or nothing. Failure, closing without a result and a value
// that is not a JSON object all give nullopt; a failure has already been reported here, so callers
// need not do it.
QCoro::Task<std::optional<Json>> HomePage::pushForRecord(Page *page)
{
    QPointer<HomePage> self(this);
    QVariant result;
    try {
        result = co_await PageStack::pushFrom(this, page);
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
        co_return std::nullopt;
    }
    if (!self || !result.canConvert<Json>() || !result.value<Json>().is_object())
        co_return std::nullopt;
    co_return result.value<Json>();
}

// The new meeting enters the list before its detail page opens, so it is already there when the
// user comes back. Closing the form and a failed attempt both end here without a meeting.
QCoro::Task<> HomePage::createMeeting()
{
    QPointer<HomePage> self(this);
    std::optional<Json> meeting;
    try {
        meeting = co_await m_navigator.openCreateMeeting(this);
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
    if (!self || !meeting)
        co_return;
    insertMeetingAtTop(*meeting);
    co_await openMeeting(jsonInt(*meeting, "ID"), false);
}

QCoro::Task<> HomePage::joinMeeting()
{
    const std::optional<Json> joined = co_await pushForRecord(new JoinMeetingPage);
    // pushForRecord() also returns nothing when this page was destroyed meanwhile, so a record in
    // hand means that the members can be used.
    if (!joined)
        co_return;
    const Json record = *joined;
    // The join page can return two kinds of record; the presence of "Topic" marks a meeting, and
    // without it the record is read as a user.
    if (record.contains("Topic")) {
        insertMeetingAtTop(record);
        co_await openMeeting(jsonInt(record, "ID"), false);
        co_return;
    }
    // The owner of a personal code: saved at the top, even if it is saved already.
    launch(reloadUser(), this, &notices());
    m_personalCodes.prepend({jsonString(record, "Name"), PersonalCode::of(record)});
    showInstant();
    selectTab(InstantTabIndex);
    // Saved last, so the new code is already on the screen and stays there for this session even
    // if writing fails.
    co_await savePersonalCodes();
}

// Both the list and the tab get the record at the front, which keeps row numbers and m_meetings in
// step. The generation is not raised: a page still being loaded continues the same list and is
// appended as usual.
void HomePage::insertMeetingAtTop(const Json &meeting)
{
    m_meetings.insert(m_meetings.begin(), meeting);
    m_meetingsTab->prependMeeting(meeting);
    scheduleTabOrder();
    selectTab(MeetingsTabIndex);
    launch(reloadUser(), this, &notices());
}

QCoro::Task<> HomePage::reloadUser()
{
    QPointer<HomePage> self(this);
    try {
        const Json user = co_await Api::getUser(this);
        if (self)
            setUser(user);
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
}

QCoro::Task<> HomePage::startPersonalMeeting(QString code, bool own)
{
    // Nothing is queued: a click during start-up or while another personal meeting is being opened
    // is ignored.
    if (m_loading || m_instantBusy)
        co_return;
    QPointer<HomePage> self(this);
    m_instantBusy = true;
    showInstant();
    QString failure;
    try {
        const Json owner = co_await Api::getUserMeeting(code, this);
        if (!self)
            co_return;
        // Stays busy while the user is in the room, so no second room starts from here.
        co_await m_navigator.openRoom(this, PersonalCode::personalMeeting(owner), m_user);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isNull()) {
        // For the own code the entries stay busy until the error has been dealt with; for a saved
        // code the error is shown in parallel and they are freed at once.
        if (own)
            co_await notices().showError(failure);
        else
            launch(notices().showError(failure), this, "showing an error");
        if (!self)
            co_return;
    }
    m_instantBusy = false;
    showInstant();
}

void HomePage::copyOwnCode()
{
    QGuiApplication::clipboard()->setText(PersonalCode::of(m_user));
    notices().showNotice(text(QStringLiteral("Copied"), QStringLiteral("已复制")));
}

QCoro::Task<> HomePage::deleteSavedCode(int index)
{
    if (index < 0 || index >= m_personalCodes.size())
        co_return;
    // Every entry with the same code goes, duplicates included.
    const QString code = m_personalCodes[index].code;
    // With codes A, B, A and index 0, only B is kept. The code is copied out first because the
    // list it comes from is replaced below.
    QList<PersonalCodeEntry> kept;
    for (const PersonalCodeEntry &entry : std::as_const(m_personalCodes)) {
        if (entry.code != code)
            kept.append(entry);
    }
    m_personalCodes = kept;
    showInstant();
    co_await savePersonalCodes();
}

// Writes the whole list, encoded as it stands when the write starts, so it must be called after
// m_personalCodes has been changed.
QCoro::Task<> HomePage::savePersonalCodes()
{
    QPointer<HomePage> self(this);
    try {
        co_await SettingsStore::instance().writeString(
            SettingsStore::personalCodesKey, PersonalCodeEntry::encodeList(m_personalCodes));
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
}

// m_renewBusy blocks a second request, while setRenewBusy() swaps the button for the spinner. Both
// are reset after success and failure alike, and setUser() brings the new code to the Account and
// Instant tabs together.
QCoro::Task<> HomePage::renewCode()
{
    if (m_renewBusy)
        co_return;
    QPointer<HomePage> self(this);
    m_renewBusy = true;
    m_accountTab->setRenewBusy(true);
    try {
        const Json user = co_await Api::updateUserUuid();
        if (!self)
            co_return;
        setUser(user);
        notices().showNotice(text(QStringLiteral("Updated"), QStringLiteral("已更新")));
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
    if (!self)
        co_return;
    m_renewBusy = false;
    m_accountTab->setRenewBusy(false);
}

// Leaving the page without an update returns nothing that converts to a record, so the current
// user is kept.
QCoro::Task<> HomePage::editName()
{
    QPointer<HomePage> self(this);
    try {
        const QVariant result = co_await PageStack::pushFrom(this, new EditNamePage(m_user));
        if (self && result.canConvert<Json>() && result.value<Json>().is_object())
            setUser(result.value<Json>());
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
}

QCoro::Task<> HomePage::openAbout()
{
    QPointer<HomePage> self(this);
    bool signedOut = false;
    try {
        signedOut = (co_await PageStack::pushFrom(this, new AboutPage)).toBool();
    } catch (const std::exception &error) {
        if (self)
            launch(notices().showError(errorText(error)), this, "showing an error");
    }
    // A page closed without a result gives an invalid QVariant, whose toBool() is false, so only
    // finish(true) from the sign-out leads here.
    if (self && signedOut)
        co_await homeStartup();
}

// Later changes of m_user go through here, as both the Account tab and the own entry on the
// Instant tab hold texts taken from it.
void HomePage::setUser(const Json &user)
{
    m_user = user;
    m_accountTab->setUser(user);
    showInstant();
}

// Hands the tab its complete state each time. Call it after any change to m_instantBusy, m_user or
// m_personalCodes, or the entries shown go stale.
void HomePage::showInstant()
{
    m_instantTab->showEntries(m_instantBusy, jsonString(m_user, "Name"), PersonalCode::of(m_user),
                              m_personalCodes);
    scheduleTabOrder();
}

void HomePage::scheduleTabOrder()
{
    if (m_tabOrderScheduled)
        return;
    m_tabOrderScheduled = true;
    // Entries come and go with every page and change; order once they are in.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change that comes in during the update schedules another
        // run. Several requests within one pass of the event loop share a single run.
        m_tabOrderScheduled = false;
        updateTabOrder();
    });
}

void HomePage::updateTabOrder()
{
    // Reading order: the app bar's action, the tab's content top to bottom,
    // the floating join button over it, the tab bar at the bottom.
    QWidget *content = m_tabContent->currentWidget();
    QList<QWidget *> ordered;
    QSet<QWidget *> seen;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // content widget. Controls outside the current tab's page are skipped.
    for (QWidget *widget = content->nextInFocusChain(); widget && widget != content;
         widget = widget->nextInFocusChain()) {
        if (!content->isAncestorOf(widget))
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && !seen.contains(widget)) {
            seen.insert(widget);
            ordered.append(widget);
        }
    }
    // The chain holds earlier reorderings and entries added since at its end:
    // go by where the controls are on the screen. Inside a scrolled list a
    // control's place is where it stands in the list, not where scrolling
    // moved it (above the chips once the list is scrolled down).
    const auto position = [content](const QWidget *widget) {
        QPoint at = widget->mapTo(content, QPoint(0, 0));
        for (QWidget *up = widget->parentWidget(); up && up != content; up = up->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(up);
            if (area && area->widget() && area->widget()->isAncestorOf(widget)) {
                // Example: a list area at y 60, scrolled by 100, with an entry at 40 in the list.
                // On the screen the entry is at 60 + 40 - 100 = 0, above the chips; counted this
                // way it is at 40 + 60 = 100.
                at = widget->mapTo(area->widget(), QPoint(0, 0)) + area->mapTo(content, QPoint());
                break;
            }
        }
        // Pairs compare by y first and then by x: rows from top to bottom, and within a row from
        // left to right.
        return std::pair(at.y(), at.x());
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const QWidget *a, const QWidget *b) { return position(a) < position(b); });
    ordered << m_joinButton << m_tabs;
    QWidget *previous = m_createButton;
    for (QWidget *widget : std::as_const(ordered)) {
        // setTabOrder() places the second widget right after the first, so the pairs have to be
        // linked from front to back, each starting from the widget just placed.
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// Two separate activities share one indicator, so it must be called after a change to either flag;
// the bar is idle only when both are clear.
void HomePage::updateBusy()
{
    setAppBarBusy(m_loading || m_loadingMore);
}

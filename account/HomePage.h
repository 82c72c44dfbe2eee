#pragma once

#include "account/PersonalCodeEntry.h"
#include "app/base/Json.h"
#include "app/widgets/Navigator.h"
#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <optional>

class AccountTab;
class InstantTab;
class MeetingsTab;
class QStackedWidget;
class QTabBar;
class QToolButton;

// The root screen. Owns the start-up sequence (signed in, named, first page
// of meetings), the signed-in user, the meeting list with its date filters
// and the saved personal codes; shows them on the Meetings, Instant and
// Account tabs.
class HomePage : public Page
{
    Q_OBJECT
public:
    enum Tab
    {
        MeetingsTabIndex = 0,
        InstantTabIndex = 1,
        AccountTabIndex = 2
    };

    // navigator: opens the meeting detail, create and room screens.
    explicit HomePage(Navigator &navigator, QWidget *parent = nullptr);

    // Makes sure a user is signed in and named and loads the first page of
    // meetings; on failure shows it and runs again 5 s after the dialog closed.
    QCoro::Task<> homeStartup();
    // GetUser; the last reply to arrive wins.
    QCoro::Task<> reloadUser();

    bool loading() const { return m_loading; }
    const Json &user() const { return m_user; }
    const QList<PersonalCodeEntry> &personalCodes() const { return m_personalCodes; }
    int currentTab() const;
    void selectTab(int tab);

    static constexpr std::chrono::seconds startupRetryDelay{5};
    // The delay start-ups from now on wait: startupRetryDelay, unless a test
    // set a shorter one (resetRetryDelayForTesting brings it back).
    static std::chrono::milliseconds retryDelay();
    static void setRetryDelayForTesting(std::chrono::milliseconds delay);
    static void resetRetryDelayForTesting();

protected:
    void onFirstFrame() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One run of the start-up; throws on failure.
    QCoro::Task<> runStartup();
    QCoro::Task<> loadMore();
    void refresh();
    QCoro::Task<> pickDate(bool fromDate);
    QCoro::Task<> openMeeting(qint64 meetingId, bool allowDuplicate);
    QCoro::Task<> createMeeting();
    QCoro::Task<> joinMeeting();
    QCoro::Task<> startPersonalMeeting(QString code, bool own);
    void copyOwnCode();
    QCoro::Task<> deleteSavedCode(int index);
    QCoro::Task<> savePersonalCodes();
    QCoro::Task<> renewCode();
    QCoro::Task<> editName();
    QCoro::Task<> openAbout();

    // A meeting arrived from the create, join or detail page.
    void insertMeetingAtTop(const Json &meeting);
    void setUser(const Json &user);
    void showInstant();
    void updateBusy();
    void placeJoinButton();
    static bool isFullPage(const Json &page);
    void scheduleTabOrder();
    void updateTabOrder();
    // Pushes a page that may close with a record; a failure to open it is
    // shown and gives nothing, like a page left without a result.
    QCoro::Task<std::optional<Json>> pushForRecord(Page *page);

    Navigator &m_navigator;
    bool m_loading = true;
    bool m_startupRunning = false;
    Json m_user;
    Json m_meetings = Json::array();
    QList<PersonalCodeEntry> m_personalCodes;
    bool m_loadingMore = false;
    bool m_noMore = false;
    // Counts replacements of the meetings list; a page request started for
    // an earlier list is not appended to the current one.
    quint64 m_listGeneration = 0;
    std::optional<QDate> m_fromDate;
    std::optional<QDate> m_toDate;
    bool m_instantBusy = false;
    bool m_tabOrderScheduled = false;
    bool m_renewBusy = false;

    QTabBar *m_tabs;
    QStackedWidget *m_tabContent;
    MeetingsTab *m_meetingsTab;
    InstantTab *m_instantTab;
    AccountTab *m_accountTab;
    QToolButton *m_createButton;
    QToolButton *m_joinButton;
};

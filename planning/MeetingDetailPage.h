#pragma once

#include "app/base/Json.h"
#include "app/widgets/Navigator.h"
#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>

class BriefMarkdownView;
class BusyButton;
class DuplicateForm;
class FloatingActionButton;
class IconButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;

// One meeting in four tabs: details, brief, members, minutes. The host edits
// the brief, the recorder the minutes; "Save" sends the whole local copy.
// From here a participant copies or mails the invitation and enters the
// room; the host duplicates a one-off meeting (the page then closes with the
// new MeetingRecord) and, on leaving a recurring meeting's room, creates its
// next meeting.
class MeetingDetailPage : public Page
{
    Q_OBJECT
public:
    MeetingDetailPage(qint64 meetingId, Json user, bool allowDuplicate, Navigator &navigator,
                      QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    // The GetMeeting reply with the local edits.
    const Json &detail() const { return m_detail; }
    const QList<Json> &members() const { return m_members; }
    QTabWidget *tabs() const { return m_tabs; }

    enum Tab
    {
        DetailsTab,
        BriefTab,
        MembersTab,
        MinutesTab
    };

protected:
    void onFirstFrame() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> load();
    void build();
    void buildDetails();
    void buildBrief();
    void buildMembers();
    void buildMinutes();
    BusyButton *addSaveButton(QVBoxLayout *column, const char *name);
    void updateActions();
    void placeInvitationButton();
    const Json &meeting() const;
    bool isHost() const;
    bool isRecorder() const;

    QCoro::Task<> editText(bool minutes);
    void copyText(bool minutes);
    QCoro::Task<> save();
    QCoro::Task<> invite();
    QCoro::Task<> enterMeeting();
    QCoro::Task<> createNextMeeting();
    QCoro::Task<> createDuplicate();
    void setSaving(bool saving);

    qint64 m_meetingId;
    Json m_user;
    Navigator &m_navigator;
    bool m_allowDuplicate;
    QDateTime m_opened;
    bool m_loading = true;
    bool m_saving = false;
    bool m_creatingDuplicate = false;
    bool m_inRoom = false;
    Json m_detail;
    QList<Json> m_members;
    QTabWidget *m_tabs;
    QList<QVBoxLayout *> m_columns;
    IconButton *m_enter;
    IconButton *m_checkDevices;
    FloatingActionButton *m_invite;
    QTimer *m_clockTick;
    BriefMarkdownView *m_briefView = nullptr;
    BriefMarkdownView *m_minutesView = nullptr;
    QList<BusyButton *> m_saveButtons;
    DuplicateForm *m_duplicate = nullptr;
};

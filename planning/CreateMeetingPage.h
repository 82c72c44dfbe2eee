#pragma once

#include "api/ApiOperations.h"
#include "app/base/Json.h"
#include "app/widgets/Page.h"
#include "planning/MeetingDraft.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

class BriefMarkdownView;
class MeetingPreview;
class QCheckBox;
class NamedComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QStringListModel;
class StepperWidget;

// Plans a new meeting in eight steps, previews it and submits it. Closes
// with the new MeetingRecord (its creator already registered as attending),
// or with nothing when the user goes back.
class CreateMeetingPage : public Page
{
    Q_OBJECT
public:
    explicit CreateMeetingPage(QWidget *parent = nullptr);

    const MeetingDraft &draft() const { return m_draft; }
    bool previewing() const { return m_previewing; }
    StepperWidget *stepper() const { return m_stepper; }
    // What the recorder field offers for its current text.
    QStringList recorderSuggestions() const;

protected:
    void onFirstFrame() override;

private:
    QWidget *buildStep(int index);
    QWidget *stepControls(int index);
    QCoro::Task<> loadHistory();
    QCoro::Task<> pickBegin();
    QCoro::Task<> pickEnd();
    QCoro::Task<> editBrief();
    QCoro::Task<> submit();
    // What CreateMeeting sends for the entries.
    struct Request
    {
        QString recorder;
        Api::NewMeeting meeting;
        bool operator==(const Request &other) const;
    };
    struct Created
    {
        Request request;
        Json meeting;
    };
    // Throws AppError with the first fault's message.
    static Request validated(bool chinese, const MeetingDraft &draft);
    void recorderEdited(const QString &text);
    void showTimes();
    void showPreview(bool previewing);

    MeetingDraft m_draft;
    QStringList m_history;
    std::optional<Created> m_created;
    bool m_previewing = false;
    bool m_busy = false;
    QStackedWidget *m_views;
    StepperWidget *m_stepper;
    QWidget *m_previewColumn;
    MeetingPreview *m_preview = nullptr;
    QLineEdit *m_topic;
    QLabel *m_beginText;
    QLabel *m_endText;
    QCheckBox *m_broadcast;
    QLabel *m_broadcastExplanation;
    BriefMarkdownView *m_brief;
    QLineEdit *m_recorder;
    QStringListModel *m_suggestions;
    QCompleter *m_completer;
    NamedComboBox *m_recurring;
    QLabel *m_recurringNote;
};

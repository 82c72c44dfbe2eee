#pragma once

#include "planning/MeetingDraft.h"

#include <QWidget>

class BusyButton;

// The read-only preview of the create form: one card per entry, then Edit
// (back to the form) and Submit.
class MeetingPreview : public QWidget
{
    Q_OBJECT
public:
    MeetingPreview(bool chinese, const MeetingDraft &draft, QWidget *parent = nullptr);

    BusyButton *submitButton() const { return m_submit; }

Q_SIGNALS:
    void editRequested();
    void submitRequested();

private:
    BusyButton *m_submit;
};

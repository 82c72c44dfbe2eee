#pragma once

#include "app/Page.h"

#include <QCoro/QCoroTask>

class BusyIndicator;
class QLineEdit;
class QPushButton;

// Takes a meeting code (confirms attendance) or a personal meeting code (looks
// up its owner). Closes with the decoded reply: the MeetingRecord joined, or
// the UserRecord of the code's owner.
class JoinMeetingPage : public Page
{
    Q_OBJECT
public:
    explicit JoinMeetingPage(QWidget *parent = nullptr);

    bool personalCode() const { return m_personalCode; }

private:
    void classify(const QString &typed);
    QCoro::Task<> submit();
    void setBusy(bool busy);

    bool m_personalCode = false;
    bool m_busy = false;
    QLineEdit *m_code;
    QPushButton *m_action;
    BusyIndicator *m_busyIndicator;
};

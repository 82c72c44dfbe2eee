#pragma once

#include "app/widgets/Page.h"

#include <QCoro/QCoroTask>

class BusyButton;
class QLineEdit;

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

    bool m_personalCode = false;
    QLineEdit *m_code;
    BusyButton *m_action;
};

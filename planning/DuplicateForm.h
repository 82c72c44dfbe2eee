#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

class BusyButton;
class HeadedCard;
class QLabel;
class QPushButton;

// The host's "Duplicate Meeting" on a one-off meeting's Details tab: a text
// button that opens, for good, a card with the new start and end and Create.
class DuplicateForm : public QWidget
{
    Q_OBJECT
public:
    // Both times start at `opened`, the moment the detail page was opened.
    DuplicateForm(bool chinese, QDateTime opened, QWidget *parent = nullptr);

    QDateTime beginAt() const { return m_beginAt; }
    QDateTime endAt() const { return m_endAt; }
    bool duplicating() const { return m_duplicating; }
    void setCreating(bool creating);

Q_SIGNALS:
    void createRequested();

private:
    void open();
    void showTimes();
    QCoro::Task<> pickBegin();
    QCoro::Task<> pickEnd();

    bool m_chinese;
    bool m_duplicating = false;
    QDateTime m_beginAt;
    QDateTime m_endAt;
    QPushButton *m_openButton;
    HeadedCard *m_card;
    QLabel *m_beginText;
    QLabel *m_endText;
    BusyButton *m_create;
};

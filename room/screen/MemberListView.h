#pragma once

#include "room/screen/MemberRowDelegate.h"

#include <QListView>

class MemberListModel;
class QTimer;

// The members panel's list. Up and Down move between rows; Left and Right
// move the focus onto the current row's buttons, Enter or Space presses
// the focused one; the menu key (or a right click) offers the row's
// buttons as a menu. A press lands on the member it started on: when a
// member list moves another member under the mouse between press and
// release, nothing is pressed.
class MemberListView : public QListView
{
    Q_OBJECT
public:
    MemberListView(MemberListModel *model, bool chinese, QWidget *parent = nullptr);

    // Where the button of a member's row stands in the viewport (invalid
    // when the row or the button is not there).
    QRect buttonRect(const QString &memberId, int button) const;
    int focusedButton() const { return m_state.focusedButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void press(int row, int button);
    void showMenu(const QModelIndex &index, const QPoint &globalPos);
    void updateBusyTimer();

    MemberListModel *m_model;
    MemberRowDelegate::State m_state;
    QTimer *m_busyTimer;
    QString m_pressedMember;
    QString m_pressedTooltip;
    QString m_currentMember; // kept across a model reset
};

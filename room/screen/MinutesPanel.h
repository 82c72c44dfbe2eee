#pragma once

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class RoomSession;

// The recorder's minutes during the meeting: a modal panel over the bottom
// 60 % of the room screen with one plain-text field that edits the
// session's minutes. It closes like any modal panel (a click outside it,
// Escape); the text stays in the session for the next opening and for Leave.
class MinutesPanel : public QWidget
{
    Q_OBJECT
public:
    // parent: the room screen, which the panel covers while open.
    MinutesPanel(RoomSession &session, QWidget *parent);

    void open();
    void close();
    bool isOpen() const { return isVisible(); }
    QPlainTextEdit *editor() const { return m_editor; }
    QWidget *sheet() const { return m_sheet; }

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // While open the sheet covers the room: Shift+Tab must not leave it for
    // the controls under it. Its one control is the editor.
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<RoomSession> m_session;
    QWidget *m_sheet;
    QPlainTextEdit *m_editor;
};

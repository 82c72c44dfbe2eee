/*
 * Lays a dimming layer over the room screen with a sheet for writing at its bottom. open() loads
 * the session's text into the editor and each edit goes straight back into the session, so close()
 * has nothing to save. The panel follows its parent's size through an event filter, and
 * resizeEvent() places the sheet. The session is held by a guarded pointer: once it is gone, edits
 * are no longer stored and open() does nothing.
 */
#include "room/screen/MinutesPanel.h"

#include "app/base/Locale.h"
#include "room/engine/session/RoomSession.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr double heightShare = 0.6;
constexpr int padding = 15;
} // namespace

MinutesPanel::MinutesPanel(RoomSession &session, QWidget *parent)
    : QWidget(parent), m_session(&session)
{
    setObjectName(u"minutesPanel"_s);
    m_sheet = new QWidget(this);
    m_sheet->setObjectName(u"minutesSheet"_s);
    m_sheet->setAttribute(Qt::WA_StyledBackground);
    m_sheet->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_sheet);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The label stays above the text, so the reminder to save is never hidden.
    const bool chinese = session.isChinese();
    auto *label = new QLabel(
        pickText(
            chinese,
            u"This is a temporary edited meeting minutes, please do not forget to save it on the meeting minutes page after leaving the meeting."_s,
            u"这是临时编辑会议记录，请不要忘记在离开会议后在会议记录页面进行保存。"_s),
        m_sheet);
    label->setObjectName(u"minutesLabel"_s);
    label->setProperty("muted", true);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_editor = new QPlainTextEdit(m_sheet);
    m_editor->setObjectName(u"minutesEditor"_s);
    m_editor->setAccessibleName(label->text());
    label->setBuddy(m_editor);
    layout->addWidget(m_editor, 1);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_session)
            m_session->setMinutesInput(m_editor->toPlainText());
    });
    parent->installEventFilter(this);
    hide();
}

void MinutesPanel::open()
{
    if (!m_session || isVisible())
        return;
    m_session->setMinutesOpened(true);
    // The session holds the text for the whole visit; the field shows it afresh.
    if (m_editor->toPlainText() != m_session->minutesInput()) {
        // Done only when the texts differ, since setPlainText() also clears the undo history. The
        // textChanged it sends writes the same text back to the session.
        m_editor->setPlainText(m_session->minutesInput());
        m_editor->moveCursor(QTextCursor::End);
    }
    // Resizes of the parent are ignored while the panel is hidden, so its size is taken afresh at
    // each opening.
    setGeometry(parentWidget()->rect());
    show();
    raise();
    m_editor->setFocus();
    Q_EMIT openChanged(true);
}

void MinutesPanel::close()
{
    if (!isVisible())
        return;
    hide();
    Q_EMIT openChanged(false);
}

void MinutesPanel::resizeEvent(QResizeEvent *)
{
    // A panel 605 high gives a sheet of 363 that starts at 242. Taking the top as the rest of the
    // height leaves no gap at the bottom, whichever way the share is rounded.
    const int height = qRound(this->height() * heightShare);
    m_sheet->setGeometry(0, this->height() - height, width(), height);
}

bool MinutesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void MinutesPanel::mousePressEvent(QMouseEvent *event)
{
    // The dimmed room above the sheet: a click there closes the panel.
    if (!m_sheet->geometry().contains(event->position().toPoint()))
        close();
}

bool MinutesPanel::focusNextPrevChild(bool next)
{
    if (!isOpen())
        return QWidget::focusNextPrevChild(next);
    m_editor->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Tells Qt that the focus was dealt with, so that it does not look for another widget to move
    // to.
    return true;
}

void MinutesPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MinutesPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The sheet is a child widget and is painted after this, so it is not dimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, 96));
}

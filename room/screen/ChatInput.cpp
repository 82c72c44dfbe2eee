/*
 * Keeps the message field as tall as its text by fixing the height from sizeHint() on each text
 * change, and turns Enter into a signal instead of a line break. Code that alters the document
 * margin or the frame from outside has to fix the height again itself, since the handler here runs
 * only for text.
 */
#include "room/screen/ChatInput.h"

#include <QKeyEvent>
#include <QTimer>

namespace {
constexpr int maxVisibleLines = 5;
}

ChatInput::ChatInput(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatInput"));
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // A scroll bar only once the field has stopped growing.
        setVerticalScrollBarPolicy(document()->lineCount() > maxVisibleLines
                                       ? Qt::ScrollBarAsNeeded
                                       : Qt::ScrollBarAlwaysOff);
        setFixedHeight(sizeHint().height());
    });
}

QSize ChatInput::sizeHint() const
{
    // An empty field still gets one line, and seven lines are held to five, the same limit the
    // scroll bar policy uses.
    const int lines = qBound(1, document()->lineCount(), maxVisibleLines);
    const int height = lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) +
                       2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom();
    return {QPlainTextEdit::sizeHint().width(), height};
}

void ChatInput::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        // Sent after this key event has been handled, like a queued tap.
        QTimer::singleShot(0, this, &ChatInput::sendRequested);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

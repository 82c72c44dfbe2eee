#pragma once

#include <QPlainTextEdit>

// The chat's message field: Enter sends (without a Shift key), Shift+Enter
// makes a new line. It grows with its text up to a few lines.
class ChatInput : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ChatInput(QWidget *parent = nullptr);
    QSize sizeHint() const override;

Q_SIGNALS:
    // Enter was pressed; the send itself runs from the event loop.
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

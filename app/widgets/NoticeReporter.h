#pragma once

#include "app/base/NoticeSink.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

// The one place where the client tells the user something outside a screen's
// content: the modal error dialog, the 3-second notice bar and the
// confirmation dialog. One reporter per screen; notices queue per window.
class NoticeReporter : public NoticeSink
{
public:
    explicit NoticeReporter(QWidget *screen);

    // Shows the message with every "Token=<hex>" removed; completes when the
    // dialog has been closed. Messages of errors without a text of their own
    // ("Instance of 'minified") show nothing and complete at once.
    QCoro::Task<> showError(const QString &message) override;
    void showNotice(const QString &text) override;
    // True for confirm, false for cancel or any other dismissal.
    QCoro::Task<bool> confirm(const QString &title, const QString &message,
                              const QString &cancelLabel, const QString &confirmLabel);

    // The message as the dialog shows it, or nullopt when nothing is shown.
    static std::optional<QString> cleanedMessage(const QString &message);

private:
    QPointer<QWidget> m_screen;
    // The language of the screen, fixed with it.
    bool m_chinese;
};

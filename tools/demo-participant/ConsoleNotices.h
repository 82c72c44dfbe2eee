#pragma once

#include "app/base/NoticeSink.h"

#include <QString>

// The room's errors and notices, printed on standard error (with any
// "Token=" value removed, as the app's dialog would show them).
class ConsoleNotices : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &message) override;
    void showNotice(const QString &text) override;

    // The last error shown (without any "Token=" value): when the room ends
    // by itself, its error is shown last, just before it asks to close.
    QString lastError() const { return m_lastError; }

private:
    QString m_lastError;
};

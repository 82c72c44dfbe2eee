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

    // The first error shown (without any "Token=" value): what ended the room.
    QString firstError() const { return m_firstError; }

private:
    QString m_firstError;
};

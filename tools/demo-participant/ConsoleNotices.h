#pragma once

#include "app/base/NoticeSink.h"

// The room's errors and notices, printed on standard error (with any
// "Token=" value removed, as the app's dialog would show them).
class ConsoleNotices : public NoticeSink
{
public:
    QCoro::Task<> showError(const QString &message) override;
    void showNotice(const QString &text) override;
};

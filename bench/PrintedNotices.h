#pragma once

#include "app/base/NoticeSink.h"

#include <QString>

// A room's error path for a benchmark: errors go to stderr under the
// program's name, notices nowhere.
class PrintedNotices : public NoticeSink
{
public:
    explicit PrintedNotices(QString program) : m_program(std::move(program)) {}

    QCoro::Task<> showError(const QString &message) override;
    void showNotice(const QString &) override {}

private:
    QString m_program;
};

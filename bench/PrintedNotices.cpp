/*
 * Writes a room's errors to stderr and completes at once.
 */
#include "PrintedNotices.h"

#include <cstdio>

QCoro::Task<> PrintedNotices::showError(const QString &message)
{
    std::fprintf(stderr, "%s: room error: %s\n", qPrintable(m_program), qPrintable(message));
    co_return;
}

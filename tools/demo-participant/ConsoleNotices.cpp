/*
 * Prints errors and notices on standard error with token values cut out first, and keeps the last
 * error in that cut form.
 */
#include "ConsoleNotices.h"

#include <QRegularExpression>
#include <cstdio>

namespace {
QString withoutToken(QString text)
{
    // Only hexadecimal digits are cut: "Token=1aF&x=2" becomes "Token=&x=2".
    static const QRegularExpression token(QStringLiteral("Token=[0-9A-Fa-f]*"));
    return text.replace(token, QStringLiteral("Token="));
}
} // namespace

QCoro::Task<> ConsoleNotices::showError(const QString &message)
{
    const QString shown = withoutToken(message);
    m_lastError = shown;
    std::fprintf(stderr, "demo-participant: error: %s\n", qPrintable(shown));
    std::fflush(stderr);
    co_return;
}

void ConsoleNotices::showNotice(const QString &text)
{
    std::fprintf(stderr, "demo-participant: %s\n", qPrintable(withoutToken(text)));
    std::fflush(stderr);
}

/*
 * Turns caught exceptions into user-facing text, preferring AppError's own QString over what()
 * read as UTF-8.
 */
#include "app/base/AppError.h"

AppError::AppError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}

QString errorText(const std::exception &error)
{
    if (auto *appError = dynamic_cast<const AppError *>(&error))
        return appError->text();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // Only rethrowing recovers the held exception's type; error must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return errorText(caught);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

#pragma once

#include <QString>
#include <stdexcept>

// A failure whose text is meant for the user: validation messages, server
// refusals, network and decoding errors. Handlers catch it (or any
// std::exception) and pass the text to the error dialog.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The user-facing text of any caught exception.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

#pragma once

#include "app/base/AppError.h"

// A call that the server answered with a status other than 200; the message
// is exactly the reply body's text.
class ApiError : public AppError
{
public:
    ApiError(int status, const QString &bodyText) : AppError(bodyText), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

#pragma once

#include <QString>

namespace TestKit {

// The path the API server answers an operation on ("GetUser" and so on), for
// TestHttpsServer::handle() and the recorded requests.
inline QString path(const char *operation)
{
    return QStringLiteral("/parlavo/http/") + QLatin1String(operation);
}

} // namespace TestKit

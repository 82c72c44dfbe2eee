#pragma once

#include <QString>

// "host:port". Split at every ":"; the first piece is the host, the second the
// decimal port, further pieces are ignored. No default port, no IPv6 brackets.
struct ServerAddress
{
    QString host;
    int port = 0;

    // Throws AppError for a text without ":" or with a non-numeric port.
    static ServerAddress parse(const QString &text);
    // The built-in default API server.
    static ServerAddress defaultApiServer();
    static QString defaultApiServerText();

    QString toString() const { return host + u':' + QString::number(port); }
    bool operator==(const ServerAddress &) const = default;
};

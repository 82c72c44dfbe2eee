#include "api/ServerAddress.h"

#include "BuildConfig.h"
#include "app/base/AppError.h"

#include <QStringList>

ServerAddress ServerAddress::parse(const QString &text)
{
    const QStringList pieces = text.split(u':');
    if (pieces.size() < 2)
        throw AppError(u"Invalid server address \"" % text % u"\": expected host:port");
    bool ok = false;
    const int port = pieces.at(1).toInt(&ok, 10);
    if (!ok || port < 0 || port > 65535)
        throw AppError(u"Invalid server address \"" % text % u"\": \"" % pieces.at(1) %
                       u"\" is not a port number");
    return {pieces.at(0), port};
}

ServerAddress ServerAddress::defaultApiServer()
{
    return parse(defaultApiServerText());
}

QString ServerAddress::defaultApiServerText()
{
    return QString::fromUtf8(BuildConfig::defaultApiServer);
}

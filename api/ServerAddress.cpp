/*
 * Turns "host:port" text into an address and reports bad input as an AppError in the user's
 * language. The built-in default passes through the same parser, so it must satisfy the same
 * rules.
 */
#include "api/ServerAddress.h"

#include "BuildConfig.h"
#include "app/base/AppError.h"
#include "app/base/Locale.h"

#include <QStringList>

ServerAddress ServerAddress::parse(const QString &text)
{
    const QStringList pieces = text.split(u':');
    if (pieces.size() < 2)
        throw AppError(pickText(isChinese(),
                                u"Invalid server address \"" % text % u"\": expected host:port",
                                u"服务器地址无效“" % text % u"”：应为 主机:端口"));
    bool ok = false;
    const int port = pieces.at(1).toInt(&ok, 10);
    // "host:" fails because an empty piece is no number, and "host:70000" because it is out of
    // range; 0 and 65535 both pass.
    if (!ok || port < 0 || port > 65535)
        throw AppError(
            pickText(isChinese(),
                     u"Invalid server address \"" % text % u"\": \"" % pieces.at(1) %
                         u"\" is not a port number",
                     u"服务器地址无效“" % text % u"”：“" % pieces.at(1) % u"”不是端口号"));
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

#include "app/Locale.h"

#include <QLocale>

bool isChinese()
{
    // QLocale canonicalises deprecated codes, so its language is the canonical one.
    return QLocale::system().language() == QLocale::Chinese;
}

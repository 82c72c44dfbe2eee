#include "app/base/Locale.h"

#include <QLocale>

bool isChinese()
{
    // The default locale is the system's unless a test chose another.
    // QLocale canonicalises deprecated codes, so its language is the canonical one.
    return QLocale().language() == QLocale::Chinese;
}

/*
 * Shortens strings for display; the ellipsis can make a result limit + 1 units long.
 */
#include "app/base/TextExcerpt.h"

QString textExcerpt(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + u'…';
}

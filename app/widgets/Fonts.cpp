/*
 * Registers the bundled font files and sets the application font; it needs an existing
 * QApplication.
 */
#include "app/widgets/Fonts.h"

#include "fonts/FontFiles.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace Fonts {

void install()
{
    for (const char *file : FontFiles::all)
        QFontDatabase::addApplicationFont(QString::fromUtf8(file));
    QFont font(QStringLiteral("LXGW WenKai"), 11);
    // The order is the fallback order: a glyph absent from one family is sought in the next.
    font.setFamilies({QStringLiteral("LXGW WenKai"), QStringLiteral("LXGW WenKai Mono"),
                      QStringLiteral("Noto Color Emoji")});
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

} // namespace Fonts

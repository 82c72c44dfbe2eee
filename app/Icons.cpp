/*
 * Draws icons from SVG resources in a requested colour and keeps each one in a cache for the life
 * of the process. The overload without a colour reads the palette at call time and defers to the
 * other.
 */
#include "app/Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace {

QByteArray svgSource(const QString &name)
{
    // An unknown name yields empty bytes, from which render() makes a fully transparent icon.
    QFile file(u":/images/icons/" % name % u".svg");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Renders the SVG at a few sizes with "currentColor" replaced by the colour.
QIcon render(const QByteArray &source, const QColor &color)
{
    QByteArray svg = source;
    svg.replace("currentColor", color.name().toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

namespace Icons {

QIcon get(const QString &name)
{
    return get(name, QApplication::palette().color(QPalette::WindowText));
}

QIcon get(const QString &name, const QColor &color)
{
    static QHash<QString, QIcon> cache;
    // For example "mic|#ff0000". With the colour in the key, a theme change gets a fresh drawing,
    // not the old one.
    const QString key = name % u'|' % color.name();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QIcon icon = render(svgSource(name), color);
    cache.insert(key, icon);
    return icon;
}

} // namespace Icons

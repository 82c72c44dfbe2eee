/*
 * Draws SVG resources as icons whose colour is chosen at paint time. get() wraps a name and a
 * palette role or fixed colour in an engine that the QIcon owns; nothing is rendered yet. Each
 * paint picks the colour for the icon's mode, and render() then finds or builds the pixmap. All
 * icons share the SVG sources, kept for the life of the process, and the pixmaps in QPixmapCache.
 */
#include "app/widgets/Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <optional>

namespace {

QByteArray svgSource(const QString &name)
{
    static QHash<QString, QByteArray> sources;
    auto it = sources.constFind(name);
    if (it != sources.constEnd())
        return *it;
    QFile file(u":/images/icons/" % name % u".svg");
    // A file that cannot be opened is stored as an empty source, so it is not tried again and
    // isNull() reports its icon as null.
    const QByteArray source = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    sources.insert(name, source);
    return source;
}

// The SVG at one size with "currentColor" replaced by the colour.
QPixmap render(const QString &name, const QColor &color, const QSize &size)
{
    // The alpha is part of the key: #80ff0000 and #ffff0000 give the same SVG text but different
    // pixmaps.
    const QString key = u"parlavo-icon|" % name % u'|' % color.name(QColor::HexArgb) % u'|' %
                        QString::number(size.width()) % u'x' % QString::number(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QByteArray svg = svgSource(name);
    // name() leaves the alpha out, so #80ff0000 is written as #ff0000 and its alpha, 128/255 or
    // about 0.5, becomes the painter's opacity below. The stored source keeps its placeholder,
    // since this is a copy.
    svg.replace("currentColor", color.name().toLatin1());
    QSvgRenderer renderer(svg);
    pixmap = QPixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (color.alpha() < 255)
        painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Draws the icon at paint time: a palette role is looked up then, so every
// button repaints in the new colours after a theme switch without being
// told.
class ThemedIconEngine : public QIconEngine
{
public:
    ThemedIconEngine(QString name, QPalette::ColorRole role, std::optional<QColor> color)
        : m_name(std::move(name)), m_role(role), m_color(std::move(color))
    {
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return render(m_name, colorFor(mode), size);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // At a ratio of 2 a 22x22 rect is rendered with 44x44 pixels, so the icon stays sharp.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new ThemedIconEngine(m_name, m_role, m_color); }
    QString key() const override { return QStringLiteral("ParlavoThemedIcon"); }
    bool isNull() override { return svgSource(m_name).isEmpty(); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        // A disabled icon gives up even a fixed colour and takes the palette's disabled text
        // colour.
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, m_color ? QPalette::WindowText : m_role);
        return m_color ? *m_color : palette.color(QPalette::Active, m_role);
    }

    QString m_name;
    QPalette::ColorRole m_role;
    std::optional<QColor> m_color;
};

} // namespace

namespace Icons {

QIcon get(const QString &name, QPalette::ColorRole role)
{
    return QIcon(new ThemedIconEngine(name, role, std::nullopt));
}

QIcon get(const QString &name, const QColor &color)
{
    return QIcon(new ThemedIconEngine(name, QPalette::WindowText, color));
}

} // namespace Icons

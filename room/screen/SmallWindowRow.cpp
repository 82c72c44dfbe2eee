#include "room/screen/SmallWindowRow.h"

#include "app/widgets/NoticeBar.h"
#include "room/screen/VideoTile.h"

#include <QHBoxLayout>
#include <QScrollBar>

namespace {
constexpr int tileMargin = 5;
constexpr int placeholderSide = 100;
} // namespace

SmallWindowRow::SmallWindowRow(QWidget *parent)
    : QScrollArea(parent), m_strip(new QWidget), m_layout(new QHBoxLayout(m_strip))
{
    setObjectName(QStringLiteral("smallWindowRow"));
    // A member's "joined" notice stays above the windows' name labels.
    setProperty(NoticeBar::keepClearProperty, true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    // The strip takes no Tab stop of its own; its tiles do.
    setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: 8px; background: transparent; }"
                       "QScrollBar::handle:horizontal { background: #88888888; border-radius: 4px; "
                       "min-width: 24px; }"));
    // A margin of 5 around every tile: 5 at the ends, 10 between two.
    m_layout->setContentsMargins(tileMargin, tileMargin, tileMargin, tileMargin);
    m_layout->setSpacing(2 * tileMargin);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_strip);
    // Scrolling moves the strip, not the tiles: they are told here whether
    // they are still in sight (a tile out of sight stops its decoding).
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShown(); });
}

void SmallWindowRow::updateShown()
{
    for (VideoTile *tile : std::as_const(m_tiles))
        tile->updateShown();
}

void SmallWindowRow::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateShown();
}

void SmallWindowRow::setTiles(const QList<Tile> &tiles)
{
    QList<QString> keys;
    QList<VideoTile *> kept;
    for (const Tile &tile : tiles) {
        const qsizetype index = m_keys.indexOf(tile.key);
        VideoTile *widget = nullptr;
        if (index >= 0) {
            widget = m_tiles.at(index);
            m_keys.removeAt(index);
            m_tiles.removeAt(index);
        } else {
            widget = new VideoTile(m_strip);
            widget->setObjectName(QStringLiteral("smallWindow"));
            widget->setFit(VideoTile::Fit::Cover);
            widget->setFixedSize(m_side, m_side);
            const QString key = tile.key;
            connect(widget, &VideoTile::activated, this,
                    [this, key] { Q_EMIT tileActivated(key); });
        }
        widget->setProperty("key", tile.key);
        widget->setRenderer(tile.renderer);
        widget->setLabel(tile.label);
        widget->setMirrored(tile.mirrored);
        widget->setVideoDisabled(tile.videoDisabled, placeholderSide);
        keys.append(tile.key);
        kept.append(widget);
    }
    // What is left is no longer in the row.
    for (VideoTile *gone : std::as_const(m_tiles)) {
        gone->setRenderer(nullptr);
        gone->deleteLater();
        gone->hide();
    }
    m_keys = keys;
    m_tiles = kept;
    // The layout's items are ours once taken (deleting one leaves its widget).
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (VideoTile *widget : std::as_const(m_tiles)) {
        m_layout->addWidget(widget);
        widget->show();
    }
    // Tab follows the row's order.
    for (qsizetype i = 1; i < m_tiles.size(); ++i)
        QWidget::setTabOrder(m_tiles.at(i - 1), m_tiles.at(i));
}

void SmallWindowRow::setSide(int side)
{
    side = qMax(1, side);
    if (side == m_side)
        return;
    m_side = side;
    for (VideoTile *tile : std::as_const(m_tiles))
        tile->setFixedSize(side, side);
}

QStringList SmallWindowRow::keys() const
{
    return m_keys;
}

VideoTile *SmallWindowRow::tileOf(const QString &key) const
{
    const qsizetype index = m_keys.indexOf(key);
    return index < 0 ? nullptr : m_tiles.at(index);
}

QList<VideoTile *> SmallWindowRow::tiles() const
{
    return m_tiles;
}

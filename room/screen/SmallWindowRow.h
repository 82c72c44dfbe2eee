#pragma once

#include <QList>
#include <QScrollArea>
#include <QString>

class QHBoxLayout;
class VideoRenderer;
class VideoTile;

// The row of small windows below the large view: square tiles in one row
// that scrolls sideways. Each tile shows one stream, always covering its
// square, with its name label.
class SmallWindowRow : public QScrollArea
{
    Q_OBJECT
public:
    struct Tile
    {
        QString key;
        VideoRenderer *renderer = nullptr;
        QString label;
        bool mirrored = false;
        bool videoDisabled = false;
    };

    explicit SmallWindowRow(QWidget *parent = nullptr);

    // Tiles in this order; tiles of keys already shown are kept (and with
    // them keyboard focus), others are made or dropped.
    void setTiles(const QList<Tile> &tiles);
    // Side of every square (the margin of 5 on each side comes on top).
    void setSide(int side);
    int side() const { return m_side; }
    QStringList keys() const;
    VideoTile *tileOf(const QString &key) const;
    QList<VideoTile *> tiles() const;

Q_SIGNALS:
    void tileActivated(const QString &key);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateShown();

    QWidget *m_strip;
    QHBoxLayout *m_layout;
    QList<QString> m_keys;
    QList<VideoTile *> m_tiles;
    int m_side = 100;
};

#pragma once

#include "room/engine/capture/DesktopSources.h"

#include <QAbstractButton>

// One source in the screen picker: a 240 by 240 card with the source's name
// (two lines at most, fading out where too long) above its thumbnail, which
// is stretched to fill the rest of the card (black while there is none).
class ScreenSourceTile : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int side = 240;

    explicit ScreenSourceTile(const DesktopSource &source, QWidget *parent = nullptr);

    QString sourceId() const { return m_source.id; }
    const DesktopSource &source() const { return m_source; }
    // Takes the new name and thumbnail of the same source.
    void setSource(const DesktopSource &source);

    QSize sizeHint() const override { return {side, side}; }

Q_SIGNALS:
    // An arrow key was pressed on the tile; the picker moves the focus.
    void arrowPressed(int key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect nameRect() const;

    DesktopSource m_source;
};

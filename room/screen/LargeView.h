#pragma once

#include <QWidget>

class QLabel;
class RaisedHandNotice;
class VideoRenderer;
class VideoTile;

// The large view: either the hint (nothing displayable to show) or one
// stream with its name label, and over either the raised-hand notice.
class LargeView : public QWidget
{
    Q_OBJECT
public:
    explicit LargeView(bool chinese, QWidget *parent = nullptr);

    void showHint();
    // Shows the tile (its renderer, fit and label are set by the caller).
    void showVideo();
    bool hintShown() const;
    // "" hides the notice.
    void setRaisedHandName(const QString &name);
    VideoTile *tile() const { return m_tile; }
    QWidget *hint() const { return m_hint; }
    RaisedHandNotice *raisedHand() const { return m_raisedHand; }

Q_SIGNALS:
    // The video was tapped (or activated by keyboard).
    void videoActivated();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRaisedHand();

    QWidget *m_hint;
    VideoTile *m_tile;
    RaisedHandNotice *m_raisedHand;
};

/*
 * Stacks a hint and a video tile over the same area and shows one of them, with the raised-hand
 * notice on top of either. There is no layout for the three: resizeEvent() gives hint and tile the
 * full area and puts the notice in its corner. The view starts with the hint, and activating the
 * tile is passed on as videoActivated().
 */
#include "room/screen/LargeView.h"

#include "app/base/Locale.h"
#include "app/widgets/Icons.h"
#include "room/screen/RaisedHandNotice.h"
#include "room/screen/VideoTile.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
constexpr int hintIconSide = 250;
constexpr int noticeInset = 8;
} // namespace

LargeView::LargeView(bool chinese, QWidget *parent)
    : QWidget(parent), m_hint(new QWidget(this)), m_tile(new VideoTile(this)),
      m_raisedHand(new RaisedHandNotice(this))
{
    setObjectName(QStringLiteral("largeView"));
    m_tile->setObjectName(QStringLiteral("largeVideo"));
    m_hint->setObjectName(QStringLiteral("largeViewHint"));

    const QColor grey(0x9E, 0x9E, 0x9E);
    auto *icon = new QLabel(m_hint);
    icon->setPixmap(
        Icons::get(QStringLiteral("placeholder_video"), grey).pixmap(hintIconSide, hintIconSide));
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(
        pickText(chinese,
                 QStringLiteral("When someone's video comes in, you can click on the small "
                                "window below to enlarge the screen here."),
                 QStringLiteral("当有人的视频进来后，你可以点击下方小窗口画面放大到这里。")),
        m_hint);
    text->setObjectName(QStringLiteral("largeViewHintText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    auto *layout = new QVBoxLayout(m_hint);
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch(1);

    connect(m_tile, &VideoTile::activated, this, &LargeView::videoActivated);
    showHint();
}

// Also takes the renderer from the tile, so a caller must set one again before the next
// showVideo().
void LargeView::showHint()
{
    m_tile->hide();
    m_tile->setRenderer(nullptr);
    m_hint->show();
    m_raisedHand->raise();
}

void LargeView::showVideo()
{
    m_hint->hide();
    m_tile->show();
    m_raisedHand->raise();
}

bool LargeView::hintShown() const
{
    // isHidden() reflects the last show or hide of the hint itself, so the answer holds even while
    // the whole view is not on screen.
    return !m_hint->isHidden();
}

void LargeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_hint->setGeometry(rect());
    m_tile->setGeometry(rect());
    placeRaisedHand();
}

// Resizing comes first because the position depends on the notice's width: in a view 800 wide, a
// notice of 120 goes to x = 672.
void LargeView::placeRaisedHand()
{
    // Upper right corner; the name label takes the lower left.
    m_raisedHand->resize(m_raisedHand->sizeHint());
    m_raisedHand->move(width() - noticeInset - m_raisedHand->width(), noticeInset);
}

void LargeView::setRaisedHandName(const QString &name)
{
    m_raisedHand->setName(name);
    // Another name may need another width, so the notice is sized and placed again to keep its
    // distance from the right edge.
    placeRaisedHand();
    m_raisedHand->raise();
}

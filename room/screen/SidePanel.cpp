/*
 * Slides a panel over its parent by animating its pos property, with m_open as the state the other
 * methods go by. setOpen flips that flag and starts the slide; a closing panel stays visible until
 * the slide's end hides it. place fits the panel to a resized parent. The close button and Escape
 * only emit closeRequested, so the panel stays open until setOpen(false) is called.
 */
#include "room/screen/SidePanel.h"

#include "app/base/Locale.h"
#include "app/widgets/IconButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {
constexpr int preferredWidth = 340;
constexpr int slideMilliseconds = 200;
} // namespace

SidePanel::SidePanel(Edge edge, bool chinese, QWidget *screen)
    : QFrame(screen), m_edge(edge), m_content(new QVBoxLayout),
      m_slide(new QPropertyAnimation(this, "pos", this))
{
    setAttribute(Qt::WA_StyledBackground);
    setFrameShape(QFrame::NoFrame);
    setProperty("card", true);
    setAutoFillBackground(true);

    auto *close =
        new IconButton(QStringLiteral("panelClose"), QStringLiteral("close"),
                       pickText(chinese, QStringLiteral("Close"), QStringLiteral("关闭")), this);
    connect(close, &IconButton::clicked, this, &SidePanel::closeRequested);
    setFocusProxy(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The close control sits in the gap of 60 above the panel's list.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 12, 10, 12);
    // The stretch pushes the button to the panel's inner side, away from the screen edge it is
    // attached to.
    if (edge == Edge::Left)
        top->addStretch(1);
    top->addWidget(close);
    if (edge == Edge::Right)
        top->addStretch(1);
    auto *topBox = new QWidget(this);
    topBox->setFixedHeight(60);
    topBox->setLayout(top);
    layout->addWidget(topBox);
    layout->addLayout(m_content, 1);

    m_slide->setDuration(slideMilliseconds);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        // The end of an opening slide arrives here too, so the flag decides whether to hide.
        if (!m_open)
            hide();
    });
    // An explicit hide keeps the panel from appearing along with its parent, matching m_open being
    // false.
    hide();
}

bool SidePanel::focusNextPrevChild(bool next)
{
    if (!m_open)
        return QFrame::focusNextPrevChild(next);
    QList<QWidget *> stops;
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // the panel.
    for (QWidget *widget = nextInFocusChain(); widget && widget != this;
         widget = widget->nextInFocusChain()) {
        // Widgets with a focus proxy are left out, as focusing them would land on another widget.
        if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() &&
            !stops.contains(widget))
            stops.append(widget);
    }
    if (stops.isEmpty())
        return QFrame::focusNextPrevChild(next);
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without going negative: with 3 stops, back from 0 gives 2 and
    // forward from 2 gives 0. If focus is on none of them, Tab takes the first and Backtab the
    // last.
    const qsizetype target =
        at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

int SidePanel::panelWidth() const
{
    const QWidget *screen = parentWidget();
    // Leaves a fifth of a narrow screen uncovered: 400 gives 320, and from 425 up the width is
    // 340.
    return screen ? qMin(preferredWidth, screen->width() * 4 / 5) : preferredWidth;
}

QPoint SidePanel::openPosition() const
{
    const QWidget *screen = parentWidget();
    return m_edge == Edge::Left ? QPoint(0, 0) : QPoint(screen->width() - panelWidth(), 0);
}

QPoint SidePanel::closedPosition() const
{
    // Just outside the edge: for a width of 340 on a screen of 1000, x is -340 on the left or 1000
    // on the right.
    const QWidget *screen = parentWidget();
    return m_edge == Edge::Left ? QPoint(-panelWidth(), 0) : QPoint(screen->width(), 0);
}

void SidePanel::place()
{
    if (!parentWidget())
        return;
    resize(panelWidth(), parentWidget()->height());
    // A running slide sets the position itself, so only the size changes meanwhile.
    if (m_slide->state() != QAbstractAnimation::Running)
        move(m_open ? openPosition() : closedPosition());
}

void SidePanel::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    resize(panelWidth(), parentWidget()->height());
    m_slide->stop();
    // Closing starts from the current position, so a half open panel turns back without a jump.
    m_slide->setStartValue(pos());
    m_slide->setEndValue(open ? openPosition() : closedPosition());
    if (open) {
        // Moved out before show(), so that the panel is not seen at an old position first.
        move(closedPosition());
        m_slide->setStartValue(closedPosition());
        show();
        raise();
        // Keyboard users land in the panel (its focus proxy).
        setFocus(Qt::OtherFocusReason);
    }
    m_slide->start();
}

void SidePanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

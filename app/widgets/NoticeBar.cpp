#include "app/widgets/NoticeBar.h"

#include <QEvent>
#include <QTimer>

NoticeBar *NoticeBar::of(QWidget *window)
{
    if (auto *bar = window->findChild<NoticeBar *>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    return new NoticeBar(window);
}

NoticeBar::NoticeBar(QWidget *window) : QLabel(window), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_StyledBackground);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    hide();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        hide();
        showNext();
    });
    window->installEventFilter(this);
}

void NoticeBar::enqueue(const QString &text)
{
    // The same text again (a device that keeps failing, a second copy)
    // renews the notice on show, or joins the one waiting: never two alike.
    if (m_timer->isActive() && this->text() == text) {
        m_timer->start(showMilliseconds);
        return;
    }
    if (m_waiting.contains(text))
        return;
    m_waiting.enqueue(text);
    if (!m_timer->isActive())
        showNext();
}

void NoticeBar::showNext()
{
    if (m_waiting.isEmpty())
        return;
    setText(m_waiting.dequeue());
    place();
    show();
    raise();
    m_timer->start(showMilliseconds);
}

void NoticeBar::place()
{
    auto *window = parentWidget();
    const int width = qMin(window->width() - 24, 560);
    const int height = qMax(40, heightForWidth(width) + 16);
    // Above the bottom controls that mark themselves (a tab bar, a row of
    // small windows): a notice must not cover what the user reaches for.
    int bottom = window->height();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->property(keepClearProperty).toBool() || !widget->isVisible())
            continue;
        const int top = widget->mapTo(window, QPoint(0, 0)).y();
        if (top > window->height() / 2)
            bottom = qMin(bottom, top);
    }
    setGeometry((window->width() - width) / 2, bottom - height - 16, width, height);
}

bool NoticeBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

#include "app/widgets/PageStack.h"

#include "app/base/AppError.h"
#include "app/base/SignalLatch.h"
#include "app/widgets/Page.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent) {}

PageStack *PageStack::of(const QWidget *widget)
{
    for (auto *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    }
    return nullptr;
}

QCoro::Task<QVariant> PageStack::pushFrom(const QWidget *from, Page *page)
{
    PageStack *stack = of(from);
    if (!stack) {
        delete page;
        throw AppError(QStringLiteral("no page stack"));
    }
    co_return co_await stack->push(page);
}

void PageStack::setRoot(Page *page)
{
    page->setBackVisible(false);
    addWidget(page);
    setCurrentWidget(page);
}

QCoro::Task<QVariant> PageStack::push(Page *page)
{
    QPointer<PageStack> self(this);
    QPointer<Page> guard(page);
    addWidget(page);
    setCurrentWidget(page);
    page->focusFirst();

    // Ends on the page's result, or when the page goes away without one (its
    // window closed, its opener deleted it): a waiter must never hang.
    SignalLatch ended;
    QVariant result;
    connect(
        page, &Page::finished, &ended,
        [&result, &ended](const QVariant &value) {
            result = value;
            ended.fire();
        },
        Qt::SingleShotConnection);
    connect(page, &QObject::destroyed, &ended, &SignalLatch::fire);
    if (!page->isFinished())
        co_await qCoro(&ended, &SignalLatch::fired);

    if (!self)
        co_return result;
    if (guard) {
        removeWidget(guard);
        guard->deleteLater();
    }
    showTop();
    co_return result;
}

void PageStack::showTop()
{
    // Pages finish in any order (a detail page below a live room may close
    // first): the page on view is always the newest one still open, never
    // the one that was on view when the finished page was pushed.
    QWidget *top = count() > 0 ? widget(count() - 1) : nullptr;
    if (!top || currentWidget() == top)
        return;
    setCurrentWidget(top);
    if (auto *page = qobject_cast<Page *>(top))
        page->focusFirst();
    else
        top->setFocus();
}

Page *PageStack::topPage() const
{
    return qobject_cast<Page *>(currentWidget());
}

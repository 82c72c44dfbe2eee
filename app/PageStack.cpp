/*
 * Runs pages as awaitable screens: push() shows a page, suspends until it signals finished, then
 * brings back the page below and returns the result.
 */
#include "app/PageStack.h"

#include "app/Page.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent) {}

PageStack *PageStack::of(const QWidget *widget)
{
    // Starts at the parent, so a PageStack passed in finds the stack around it, not itself.
    for (auto *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    }
    return nullptr;
}

void PageStack::setRoot(Page *page)
{
    page->setBackVisible(false);
    addWidget(page);
    setCurrentWidget(page);
}

QCoro::Task<QVariant> PageStack::push(Page *page)
{
    // Either page may be destroyed while this is suspended, so both are checked again after the
    // wait.
    QPointer<Page> guard(page);
    QPointer<QWidget> previous(currentWidget());
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    const QVariant result = co_await qCoro(page, &Page::finished);
    if (guard) {
        removeWidget(guard);
        guard->deleteLater();
    }
    if (previous)
        setCurrentWidget(previous);
    co_return result;
}

Page *PageStack::topPage() const
{
    return qobject_cast<Page *>(currentWidget());
}

/*
 * Forwards messages to the page's own notices and drops them once the page is gone or finished.
 */
#include "room/screen/PageNotices.h"

#include "app/widgets/Page.h"

PageNotices::PageNotices(Page *page) : m_page(page) {}

QCoro::Task<> PageNotices::showError(const QString &message)
{
    if (!m_page || m_page->isFinished())
        co_return;
    co_await m_page->notices().showError(message);
}

void PageNotices::showNotice(const QString &text)
{
    if (m_page && !m_page->isFinished())
        m_page->notices().showNotice(text);
}

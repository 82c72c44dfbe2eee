#pragma once

#include "app/base/NoticeSink.h"

#include <QObject>
#include <QPointer>

class Page;

// Hands the room session's errors and notices to its page while the page
// exists. The session outlives the page (its teardown runs after the page
// is gone), so it must not hold the page's reporter directly: messages that
// come later are dropped.
class PageNotices : public QObject, public NoticeSink
{
    Q_OBJECT
public:
    explicit PageNotices(Page *page);

    QCoro::Task<> showError(const QString &message) override;
    void showNotice(const QString &text) override;

private:
    QPointer<Page> m_page;
};

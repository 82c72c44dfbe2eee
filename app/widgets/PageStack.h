#pragma once

#include <QCoro/QCoroTask>
#include <QStackedWidget>
#include <QVariant>

class Page;

// Screens pushed on top of each other. push() shows a page and completes with
// the result it finishes with (an invalid QVariant when the page is deleted
// without finishing); the page is deleted afterwards. The newest page still
// open is the one on view.
class PageStack : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    // The stack a widget lives in.
    static PageStack *of(const QWidget *widget);

    // Pushes a page on the stack that `from` lives in; throws AppError (and
    // deletes the page) when `from` is in none.
    static QCoro::Task<QVariant> pushFrom(const QWidget *from, Page *page);

    void setRoot(Page *page);
    QCoro::Task<QVariant> push(Page *page);
    Page *topPage() const;

private:
    void showTop();
};

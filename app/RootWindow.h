#pragma once

#include <QMainWindow>

class PageStack;

// The root view: the window titled "Parlavo" whose only route is the home page.
class RootWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit RootWindow(QWidget *parent = nullptr);
    PageStack *pages() const { return m_pages; }

private:
    PageStack *m_pages;
};

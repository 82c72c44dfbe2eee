#pragma once

#include "app/AppNavigator.h"

#include <QMainWindow>
#include <memory>

class CaptureSourceFactory;
class PageStack;

// The root view: the window titled "Parlavo" whose only route is the home page.
class RootWindow : public QMainWindow
{
    Q_OBJECT
public:
    // sources: capture devices for every room (nullptr: the machine's own).
    explicit RootWindow(std::shared_ptr<CaptureSourceFactory> sources = {},
                        QWidget *parent = nullptr);
    PageStack *pages() const { return m_pages; }

private:
    AppNavigator m_navigator;
    PageStack *m_pages;
};

#pragma once

#include "app/Page.h"

class QStackedWidget;
class QTabBar;

// The root screen: Meetings, Instant and Account tabs.
class HomePage : public Page
{
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);

private:
    QTabBar *m_tabs;
    QStackedWidget *m_tabContent;
};

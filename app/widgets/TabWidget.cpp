/*
 * Swaps in a SelectableTabBar during construction, before any tab exists.
 */
#include "app/widgets/TabWidget.h"

#include "app/widgets/SelectableTabBar.h"

TabWidget::TabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new SelectableTabBar(this));
}

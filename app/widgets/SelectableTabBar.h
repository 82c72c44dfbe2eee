#pragma once

#include <QTabBar>

// A tab bar whose tabs tell a screen reader which one is selected. Qt 6.4's
// own tab bar interface reports the current tab only as focused, so Orca
// never says which tab is open.
class SelectableTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit SelectableTabBar(QWidget *parent = nullptr);
};

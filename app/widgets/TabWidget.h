#pragma once

#include <QTabWidget>

// A tab widget whose tab bar reports the selected tab (SelectableTabBar).
class TabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit TabWidget(QWidget *parent = nullptr);
};

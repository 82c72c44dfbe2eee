#pragma once

#include <QToolButton>

// An icon-only button whose tooltip is also its accessible name, reachable by
// Tab and pressed with Space or Enter.
class IconButton : public QToolButton
{
    Q_OBJECT
public:
    IconButton(const QString &icon, const QString &toolTip, const QString &objectName,
               QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

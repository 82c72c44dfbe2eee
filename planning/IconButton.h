#pragma once

#include <QToolButton>

// An app-bar icon button whose tooltip is also its accessible name, reached
// by Tab and pressed with Enter as well as Space.
class IconButton : public QToolButton
{
    Q_OBJECT
public:
    IconButton(const QString &objectName, const QString &iconName, const QString &label,
               QWidget *parent = nullptr);

    // Changes icon, tooltip and accessible name together.
    void setIconAndLabel(const QString &iconName, const QString &label);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_iconName;
};

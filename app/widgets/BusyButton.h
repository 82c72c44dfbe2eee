#pragma once

#include <QWidget>

class BusyIndicator;
class QPushButton;

// A card's filled action button that a small progress indicator replaces
// while the action's request runs, so it cannot be pressed twice.
class BusyButton : public QWidget
{
    Q_OBJECT
public:
    // The button gets `buttonName` as object name, the indicator "actionBusy".
    BusyButton(const QString &buttonName, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    void setText(const QString &text);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    void clicked();

private:
    QPushButton *m_button;
    BusyIndicator *m_indicator;
    bool m_busy = false;
};

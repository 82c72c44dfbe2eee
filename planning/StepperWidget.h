#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;
class StepHeader;

// A vertical stepper: numbered step headers, with the open step's content
// and controls shown under its header. Opening a step closes the others.
class StepperWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StepperWidget(QWidget *parent = nullptr);

    // Adds a step; `body` holds its content and controls. Returns the header.
    StepHeader *addStep(const QString &title, const QString &subtitle, QWidget *body);
    void setCurrentStep(int index);
    // Tab then goes through the steps in the order they are shown: each
    // header, then the controls of its body (the closed ones are skipped).
    void orderTabsVisually();
    int currentStep() const { return m_current; }
    int stepCount() const { return int(m_headers.size()); }
    StepHeader *header(int index) const { return m_headers.value(index); }

Q_SIGNALS:
    void currentStepChanged(int index);

private:
    QVBoxLayout *m_layout;
    QList<StepHeader *> m_headers;
    QList<QWidget *> m_bodies;
    int m_current = 0;
};

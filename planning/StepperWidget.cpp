#include "planning/StepperWidget.h"

#include "planning/StepHeader.h"

#include <QLayout>
#include <QVBoxLayout>

namespace {

// The widgets that Tab reaches, in the order their layouts show them.
void collectFocusable(QLayout *layout, QList<QWidget *> &into)
{
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus)
                into.append(widget);
            collectFocusable(widget->layout(), into);
        } else {
            collectFocusable(item->layout(), into);
        }
    }
}

} // namespace

StepperWidget::StepperWidget(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
}

StepHeader *StepperWidget::addStep(const QString &title, const QString &subtitle, QWidget *body)
{
    const int index = int(m_headers.size());
    auto *header = new StepHeader(index + 1, title, subtitle, this);
    header->setObjectName(QStringLiteral("stepHeader%1").arg(index));
    body->setParent(this);
    body->setObjectName(QStringLiteral("stepBody%1").arg(index));
    // The body sits under the header's text, right of the step number.
    body->setContentsMargins(44, 4, 6, 10);
    m_layout->addWidget(header);
    m_layout->addWidget(body);
    m_headers.append(header);
    m_bodies.append(body);
    connect(header, &StepHeader::clicked, this, [this, index] { setCurrentStep(index); });
    header->setCurrent(index == m_current);
    body->setVisible(index == m_current);
    return header;
}

void StepperWidget::setCurrentStep(int index)
{
    if (index < 0 || index >= stepCount())
        return;
    m_current = index;
    for (int i = 0; i < stepCount(); ++i) {
        m_headers[i]->setCurrent(i == index);
        m_bodies[i]->setVisible(i == index);
    }
    Q_EMIT currentStepChanged(index);
}

void StepperWidget::orderTabsVisually()
{
    QList<QWidget *> order;
    for (int i = 0; i < stepCount(); ++i) {
        order.append(m_headers[i]);
        collectFocusable(m_headers[i]->layout(), order);
        collectFocusable(m_bodies[i]->layout(), order);
    }
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

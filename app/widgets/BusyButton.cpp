/*
 * Stacks a button and a spinner in one layout and shows one of them at a time. setBusy() swaps
 * them, and the inner button's click is passed on as the widget's own signal.
 */
#include "app/widgets/BusyButton.h"

#include "app/widgets/BusyIndicator.h"

#include <QPushButton>
#include <QVBoxLayout>

BusyButton::BusyButton(const QString &buttonName, QWidget *parent)
    : QWidget(parent), m_button(new QPushButton(this)), m_indicator(new BusyIndicator(25, this))
{
    m_button->setObjectName(buttonName);
    m_button->setProperty("filled", true);
    // Replaces the name that the indicator's constructor sets.
    m_indicator->setObjectName(QStringLiteral("actionBusy"));
    m_indicator->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addWidget(m_indicator, 0, Qt::AlignHCenter);
    connect(m_button, &QPushButton::clicked, this, &BusyButton::clicked);
}

void BusyButton::setText(const QString &text)
{
    m_button->setText(text);
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    // A hidden widget takes no room in the layout, so the other one moves into its place.
    m_button->setVisible(!busy);
    m_indicator->setVisible(busy);
}

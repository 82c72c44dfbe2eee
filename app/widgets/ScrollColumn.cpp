#include "app/widgets/ScrollColumn.h"

#include <QVBoxLayout>

ScrollColumn::ScrollColumn(QWidget *tab)
    : QScrollArea(tab), m_content(new QWidget(this)), m_column(new QVBoxLayout(m_content))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The controls inside take the focus (the area scrolls to them); the
    // area is no Tab stop of its own.
    setFocusPolicy(Qt::NoFocus);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(12);
    setWidget(m_content);
    auto *fill = new QVBoxLayout(tab);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(this);
}

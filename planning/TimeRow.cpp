#include "planning/TimeRow.h"

#include "app/base/Locale.h"
#include "app/widgets/IconButton.h"

#include <QHBoxLayout>
#include <QLabel>

TimeRow::TimeRow(QLabel *label, const char *labelName, const char *buttonName, bool chinese,
                 QWidget *parent)
    : QWidget(parent),
      m_edit(new IconButton(QLatin1String(buttonName), QStringLiteral("edit"),
                            pickText(chinese, QStringLiteral("Edit"), QStringLiteral("编辑")),
                            this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label->setParent(this);
    label->setObjectName(QLatin1String(labelName));
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addStretch(1);
}

/*
 * Builds two buttons, wires them to the dialog's accept() and reject(), and lays them out in a
 * row. The dialog owns the buttons, as a layout cannot be a widget's parent.
 */
#include "app/widgets/DialogButtonRow.h"

#include "app/base/Locale.h"

#include <QDialog>
#include <QPushButton>

DialogButtonRow::DialogButtonRow(QDialog *dialog, bool chinese)
{
    auto *cancel = new QPushButton(
        pickText(chinese, QStringLiteral("Cancel"), QStringLiteral("取消")), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("textButton", true);
    auto *ok =
        new QPushButton(pickText(chinese, QStringLiteral("OK"), QStringLiteral("确定")), dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setProperty("filled", true);
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // The stretch takes all spare width and so pushes both buttons to the right.
    addStretch(1);
    addWidget(cancel);
    addWidget(ok);
}

#pragma once

#include <QHBoxLayout>

class QDialog;

// The Cancel / OK row at the foot of the app's small picker dialogs: right
// aligned, OK filled and the default, Cancel rejecting and OK accepting.
class DialogButtonRow : public QHBoxLayout
{
    Q_OBJECT
public:
    DialogButtonRow(QDialog *dialog, bool chinese);
};

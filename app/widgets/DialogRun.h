#pragma once

#include <QCoro/QCoroTask>

class QDialog;

// Opens the dialog (window-modal, without a nested event loop) and completes
// with its result code once it has been closed. The caller deletes the
// dialog afterwards; it must not delete itself on close, or the wait would
// never end.
QCoro::Task<int> runDialog(QDialog *dialog);

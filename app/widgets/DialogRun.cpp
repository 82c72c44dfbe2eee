/*
 * Turns a dialog's closing into something a coroutine can await. Both ways of ending fire one
 * local latch, which is also the connections' context, so they end with the coroutine.
 */
#include "app/widgets/DialogRun.h"

#include "app/base/SignalLatch.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QPointer>

QCoro::Task<int> runDialog(QDialog *dialog)
{
    SignalLatch closed;
    // Stays the answer when the dialog is destroyed without finishing.
    int result = QDialog::Rejected;
    QObject::connect(
        dialog, &QDialog::finished, &closed,
        [&result, &closed](int code) {
            result = code;
            closed.fire();
        },
        Qt::SingleShotConnection);
    // Deleted while open (its window went away): that counts as a dismissal.
    QObject::connect(dialog, &QObject::destroyed, &closed, [&closed] { closed.fire(); });
    dialog->open();
    co_await qCoro(&closed, &SignalLatch::fired);
    co_return result;
}

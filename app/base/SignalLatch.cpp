#include "app/base/SignalLatch.h"

#include <QCoreApplication>

namespace {

// Post routines run while the application object still works. Delivering
// can post again (a resumed waiter ends the latch of the one awaiting it):
// a few rounds cover the chains the screens build.
void deliverPostedResumes()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents();
}

} // namespace

SignalLatch::SignalLatch()
{
    static const bool registered = [] {
        qAddPostRoutine(deliverPostedResumes);
        return true;
    }();
    Q_UNUSED(registered)
}

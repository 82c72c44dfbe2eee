#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM delivered into the Qt event loop: the handler only
// writes the signal's number to a socket pair, and a notifier reads it on
// the UI thread, where leaving the room is safe. The first signal also arms
// an alarm that ends the process (exit code 2) should the UI thread never
// get there.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

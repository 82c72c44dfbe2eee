#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM delivered into the Qt event loop: the handler only
// writes the signal's number to a socket pair, and a notifier reads it on
// the UI thread, where leaving the room is safe.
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

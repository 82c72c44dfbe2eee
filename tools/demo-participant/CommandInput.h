#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// Commands on standard input, one a line, read on the UI thread (for a
// program that drives the participant: "share", "unshare"). End of input
// stops the reading and nothing more.
class CommandInput : public QObject
{
    Q_OBJECT
public:
    explicit CommandInput(QObject *parent = nullptr);

Q_SIGNALS:
    void command(const QString &line);

private:
    void readAvailable();

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_partial;
};

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <memory>

// The demo participant (parlavo-demo-participant) run by a test or a
// benchmark as a process of its own, with its output lines collected. It
// ends with the process that started it.
class DemoParticipantProcess
{
public:
    // arguments: the tool's options (--server, --data, --email, ...).
    explicit DemoParticipantProcess(QStringList arguments);
    ~DemoParticipantProcess(); // stops it (SIGTERM, then SIGKILL)

    bool start();
    // Waits for an output line that starts with `prefix`; returns the line,
    // or "" when none came in time or the process ended. The limit is for a
    // loaded, instrumented run: the first start of a process there (plugin
    // registry, DTLS identity, sign-in, ICE) takes tens of seconds.
    QString waitForLine(const QString &prefix,
                        std::chrono::milliseconds timeout = std::chrono::seconds(90));
    // "ID-CODE" of the meeting it joined ("" before its "code" line).
    QString meetingCode() const;
    QStringList lines() const { return m_lines; }

    // The signal (SIGTERM or SIGINT), without waiting.
    void requestStop(int signalNumber = SIGTERM);
    // The signal, then waits; true when it has exited within the time.
    bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(20),
              int signalNumber = SIGTERM);
    bool running() const;
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    int exitCode() const;

    static QString executable();

private:
    void readLines();

    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

/*
 * Turns reads of standard input into trimmed UTF-8 lines and emits one signal for each line that
 * is not empty. Bytes after the last newline wait in m_partial for the next read.
 */
#include "CommandInput.h"

#include <QSocketNotifier>
#include <unistd.h>

CommandInput::CommandInput(QObject *parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CommandInput::readAvailable);
}

void CommandInput::readAvailable()
{
    char buffer[512];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // End of input (or an error): the notifier would fire forever.
        m_notifier->setEnabled(false);
        return;
    }
    m_partial.append(buffer, count);
    qsizetype end = 0;
    // One read may hold several lines or end inside one.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end)).trimmed();
        m_partial.remove(0, end + 1);
        if (!line.isEmpty())
            Q_EMIT command(line);
    }
}

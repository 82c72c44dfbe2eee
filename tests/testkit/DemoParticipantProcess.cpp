/*
 * Runs the demo participant as a child process and follows it through the lines it prints.
 * readLines() moves its standard output into m_lines, which waitForLine() and meetingCode()
 * search. Stopping asks with SIGTERM first; the destructor kills the process only if that takes
 * over ten seconds.
 */
#include "testkit/DemoParticipantProcess.h"

#include "testkit/Wait.h"

#include <QFileInfo>
#include <csignal>
#include <sys/prctl.h>

DemoParticipantProcess::DemoParticipantProcess(QStringList arguments)
    : m_arguments(std::move(arguments))
{
}

DemoParticipantProcess::~DemoParticipantProcess()
{
    if (running() && !stop(std::chrono::seconds(10))) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QString DemoParticipantProcess::executable()
{
    return QStringLiteral(PARLAVO_DEMO_PARTICIPANT_EXECUTABLE);
}

bool DemoParticipantProcess::start()
{
    if (!QFileInfo(executable()).isExecutable())
        return false;
    m_process = std::make_unique<QProcess>();
    // Its messages go to this process's standard error, where a failing
    // test shows them; it ends with this process, so it never holds them open.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before the program is executed; the setting survives the exec, so the
    // kernel sends SIGTERM when the parent goes away.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(executable(), m_arguments);
    return m_process->waitForStarted(5000);
}

void DemoParticipantProcess::readLines()
{
    if (!m_process)
        return;
    // Output arrives in arbitrary pieces: "co" stays here until "de 12" and its newline complete
    // the line.
    m_partial += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

// Searches from the first line ever read, so a line printed before the call is found too. The
// result is empty on a timeout or when the process ends without printing it.
QString DemoParticipantProcess::waitForLine(const QString &prefix,
                                            std::chrono::milliseconds timeout)
{
    QString found;
    waitUntil(
        [&] {
            readLines();
            for (const QString &line : std::as_const(m_lines)) {
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return !running();
        },
        timeout);
    return found;
}

QString DemoParticipantProcess::meetingCode() const
{
    // Sees only lines already read, so waitForLine() has to come first.
    for (const QString &line : m_lines) {
        if (line.startsWith(u"code "))
            return line.mid(5);
    }
    return {};
}

bool DemoParticipantProcess::running() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool DemoParticipantProcess::stop(std::chrono::milliseconds timeout)
{
    if (!running())
        return true;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    // The event loop keeps running meanwhile: an in-process room on the
    // other side keeps answering while the participant leaves.
    const bool ended = waitUntil([&] { return !running(); }, timeout);
    readLines();
    return ended;
}

int DemoParticipantProcess::exitCode() const
{
    // Gives -1 when the process was never started or was ended by a signal.
    return m_process && m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode()
                                                                        : -1;
}

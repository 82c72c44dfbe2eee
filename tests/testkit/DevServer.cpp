/*
 * Starts the development server as a child process for a test and finds out when it can be used.
 * start() picks ports, builds the command line, launches the binary and polls until the CA file
 * has content and the listeners accept. It then adds that CA to Qt's default TLS configuration, so
 * connections set up earlier from the old default do not have it. The address getters depend on
 * the ports start() stored, and lastCodeFor() reads a file in the same data folder.
 */
#include "testkit/DevServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <csignal>
#include <sys/prctl.h>

namespace {

// Binding to port 0 lets the system choose. The probe closes on return, which frees the number for
// the server to bind.
quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Blocks for at most 200 ms; the connection is dropped again when the socket goes out of scope.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

QString loopback(quint16 port)
{
    return u"127.0.0.1:"_qs + QString::number(port);
}

} // namespace

DevServer::DevServer(Options options) : m_options(std::move(options)) {}

DevServer::~DevServer()
{
    // SIGTERM gives the server up to 10 seconds to shut down; after that it is killed, and the
    // last wait collects the killed process.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(10000))
            m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QString DevServer::executable()
{
    return QStringLiteral(PARLAVO_DEVSERVER_EXECUTABLE);
}

bool DevServer::start()
{
    if (!QFileInfo(executable()).isExecutable()) {
        m_error = u"no development server at "_qs + executable();
        return false;
    }
    m_port = freeTcpPort();
    QStringList arguments = {u"--listen"_qs, loopback(m_port), u"--data"_qs, m_data.path()};
    if (m_options.demo)
        arguments << u"--demo"_qs;
    if (m_options.hostedMode) {
        m_hostedPort = freeTcpPort();
        arguments << u"--hosted-listen"_qs << loopback(m_hostedPort);
    }
    if (m_options.turn) {
        m_turnPort = freeUdpPort();
        arguments << u"--turn-port"_qs << QString::number(m_turnPort);
    } else {
        arguments << u"--no-turn"_qs;
    }
    // Extra arguments come last, after the options built here.
    arguments << m_options.extraArguments;

    m_process = std::make_unique<QProcess>();
    // The server's output goes to a file, not to the test's pipes: CTest waits
    // for those pipes to close, and a server left behind by a crashed test
    // would keep them open. It also ends with the test process.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_data.filePath(u"console.log"_qs));
    // Runs in the child between fork and exec; the death signal setting survives the exec.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(executable(), arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = u"the development server did not start: "_qs + m_process->errorString();
        return false;
    }

    QDeadlineTimer deadline(20000);
    const QString caPath = m_data.filePath(u"ca.crt"_qs);
    // An empty CA file counts as not ready, since it may still be being written. A hosted port of
    // 0 means that mode is off and skips its check.
    while (!(QFileInfo(caPath).size() > 0 && accepts(m_port) &&
             (!m_hostedPort || accepts(m_hostedPort)))) {
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning) {
            m_error = u"the development server did not come up"_qs;
            return false;
        }
        // Waiting this way keeps the event loop running between attempts.
        QTest::qWait(50);
    }

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(caPath));
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}

QString DevServer::address() const
{
    return loopback(m_port);
}

QString DevServer::hostedAddress() const
{
    return m_hostedPort ? loopback(m_hostedPort) : QString();
}

QString DevServer::turnAddress() const
{
    return m_turnPort ? loopback(m_turnPort) : QString();
}

// Later lines overwrite earlier ones: two lines for one address with codes 111 and then 222 give
// 222. Just the wanted address is lowered, so the match relies on lower case in the file.
QString DevServer::lastCodeFor(const QString &email) const
{
    QFile outbox(m_data.filePath(u"outbox.txt"_qs));
    if (!outbox.open(QIODevice::ReadOnly))
        return {};
    QString code;
    const QString wanted = email.toLower();
    for (const QByteArray &line : outbox.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        // Also skips the empty piece after the final newline.
        if (fields.size() == 2 && QString::fromUtf8(fields[0]) == wanted)
            code = QString::fromUtf8(fields[1]);
    }
    return code;
}

/*
 * Runs a private PulseAudio daemon as a child process and controls it through the pactl command.
 * start() has to succeed before the other calls, because it sets the socket path by which pactl
 * finds this daemon and not the user's. Each query or change starts a pactl process and blocks
 * until it ends, for up to five seconds. Streams are counted from the lines of its short listings,
 * and modules are known by the index that load-module prints. A pactl call that prints nothing
 * therefore reads as no streams, or as -1 for a module.
 */
#include "testkit/TestSoundServer.h"

#include "testkit/Wait.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

// Asks the daemon to end, and kills it only if it is still there after five seconds. The last wait
// collects a killed process; after a normal exit it returns at once. The runtime folder is removed
// afterwards, when the members are destroyed.
TestSoundServer::~TestSoundServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(1000);
}

bool TestSoundServer::start()
{
    const QString program = QStandardPaths::findExecutable(u"pulseaudio"_s);
    if (program.isEmpty()) {
        m_error = u"pulseaudio is not installed"_s;
        return false;
    }
    if (!m_runtime.isValid()) {
        m_error = u"no temporary folder"_s;
        return false;
    }
    m_socket = m_runtime.filePath(u"native"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With its home, runtime and configuration folders inside the temporary folder, the daemon
    // neither reads nor changes the user's own settings.
    environment.insert(u"HOME"_s, m_runtime.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, m_runtime.filePath(u"config"_s));
    // No session bus: PulseAudio claims a well-known name there, and two
    // tests' servers on one bus would clash. Without DISPLAY libdbus cannot
    // autolaunch a bus for the X display either.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s,
                       u"unix:path="_s + m_runtime.filePath(u"no-bus"_s));
    environment.remove(u"DISPLAY"_s);
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the test process, even when it crashes.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -n: no default script, only these modules.
    m_server.start(program,
                   {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"--use-pid-file=no"_s,
                    u"--log-level=error"_s, u"-L"_s, u"module-null-sink sink_name=speaker"_s,
                    u"-L"_s, u"module-native-protocol-unix auth-anonymous=1 socket="_s + m_socket});
    if (!m_server.waitForStarted(5000)) {
        m_error = u"pulseaudio did not start: "_s + m_server.errorString();
        return false;
    }
    // The wait ends when the socket appears or when the daemon has died, so an early exit does not
    // cost the full ten seconds. As both end it with true, the state is checked once more.
    if (!waitUntil(
            [&] { return QFile::exists(m_socket) || m_server.state() == QProcess::NotRunning; },
            std::chrono::seconds(10)) ||
        m_server.state() == QProcess::NotRunning) {
        m_error = u"pulseaudio did not come up"_s;
        return false;
    }
    // Set last, so that a failed start leaves the environment of the test process as it was.
    qputenv("PULSE_SERVER", (u"unix:"_s + m_socket).toLocal8Bit());
    return true;
}

int TestSoundServer::playingStreams() const
{
    // One line per playback stream; the speaker is the only sink.
    return int(
        pactl({u"list"_s, u"short"_s, u"sink-inputs"_s}).split(u'\n', Qt::SkipEmptyParts).size());
}

// load-module prints the new index, such as "23" and a newline, which gives 23. Anything that is
// not a number gives -1 and leaves the default source alone.
int TestSoundServer::plugMicrophone(const QString &name)
{
    bool ok = false;
    const int module = pactl({u"load-module"_s, u"module-null-source"_s, u"source_name="_s + name})
                           .trimmed()
                           .toInt(&ok);
    if (!ok)
        return -1;
    pactl({u"set-default-source"_s, name});
    return module;
}

// Starts its own process because the result is the exit code, which pactl() does not return.
bool TestSoundServer::unplug(int module)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + m_socket);
    process.setProcessEnvironment(environment);
    process.start(u"pactl"_s, {u"unload-module"_s, QString::number(module)});
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

int TestSoundServer::recordingStreams() const
{
    return int(pactl({u"list"_s, u"short"_s, u"source-outputs"_s})
                   .split(u'\n', Qt::SkipEmptyParts)
                   .size());
}

int TestSoundServer::loadModule(const QStringList &arguments) const
{
    bool ok = false;
    const int module = pactl(QStringList{u"load-module"_s} + arguments).trimmed().toInt(&ok);
    return ok ? module : -1;
}

// The name goes into the module arguments without quotes, so it must be a single word.
int TestSoundServer::plugSpeaker(const QString &name)
{
    return loadModule({u"module-null-sink"_s, u"sink_name="_s + name,
                       u"sink_properties=device.description="_s + name});
}

int TestSoundServer::plugToneMicrophone(const QString &name)
{
    return loadModule({u"module-sine-source"_s, u"source_name="_s + name, u"frequency=440"_s});
}

// Joins two listings: a sink line "1, speaker" and a stream line "7, 1" give "speaker". If the
// stream's sink is not in the first listing, its index is returned in place of a name.
QStringList TestSoundServer::playingOn() const
{
    // "index name driver ..." and "index sink client driver ...", tab-separated.
    QHash<QString, QString> sinks;
    for (const QString &line :
         pactl({u"list"_s, u"short"_s, u"sinks"_s}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1)
            sinks.insert(fields[0], fields[1]);
    }
    QStringList playing;
    for (const QString &line :
         pactl({u"list"_s, u"short"_s, u"sink-inputs"_s}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1)
            playing.append(sinks.value(fields[1], fields[1]));
    }
    return playing;
}

QString TestSoundServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + m_socket);
    process.setProcessEnvironment(environment);
    process.start(u"pactl"_s, arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

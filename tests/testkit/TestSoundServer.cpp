#include "testkit/TestSoundServer.h"

#include "testkit/Wait.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(1000);
}

} // namespace

TestSoundServer::~TestSoundServer()
{
    stop(m_tone);
    stop(m_server);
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
    environment.insert(u"HOME"_s, m_runtime.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, m_runtime.filePath(u"config"_s));
    // No session bus: PulseAudio claims a well-known name there, and two
    // tests' servers on one bus would clash. Without DISPLAY libdbus cannot
    // autolaunch a bus for the X display either.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_runtime.filePath(u"no-bus"_s));
    environment.remove(u"DISPLAY"_s);
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both helpers end with the test process, even when it crashes.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -n: no default script, only these modules.
    m_server.start(program, {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"--use-pid-file=no"_s,
                             u"--log-level=error"_s, u"-L"_s, u"module-null-sink sink_name=speaker"_s, u"-L"_s,
                             u"module-null-sink sink_name=line"_s, u"-L"_s,
                             u"module-native-protocol-unix auth-anonymous=1 socket="_s + m_socket});
    if (!m_server.waitForStarted(5000)) {
        m_error = u"pulseaudio did not start: "_s + m_server.errorString();
        return false;
    }
    if (!waitUntil([&] { return QFile::exists(m_socket) || m_server.state() == QProcess::NotRunning; },
                   std::chrono::seconds(10))
        || m_server.state() == QProcess::NotRunning) {
        m_error = u"pulseaudio did not come up"_s;
        return false;
    }
    pactl({u"set-default-sink"_s, u"speaker"_s});
    pactl({u"set-default-source"_s, u"line.monitor"_s});
    m_tone.setProcessEnvironment(clientEnvironment());
    m_tone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tone.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_tone.start(u"gst-launch-1.0"_s, {u"-q"_s, u"audiotestsrc"_s, u"is-live=true"_s, u"freq=440"_s, u"volume=0.3"_s,
                                       u"!"_s, u"pulsesink"_s, u"device=line"_s});
    if (!m_tone.waitForStarted(5000)) {
        m_error = u"gst-launch-1.0 did not start: "_s + m_tone.errorString();
        return false;
    }
    qputenv("PULSE_SERVER", (u"unix:"_s + m_socket).toLocal8Bit());
    return true;
}

int TestSoundServer::playingStreams() const
{
    // "index<TAB>name<TAB>..." per sink, "index<TAB>sink index<TAB>..." per
    // playback stream.
    QString speaker;
    for (const QString &line : pactl({u"list"_s, u"short"_s, u"sinks"_s}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1 && fields[1] == u"speaker")
            speaker = fields[0];
    }
    int count = 0;
    for (const QString &line : pactl({u"list"_s, u"short"_s, u"sink-inputs"_s}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1 && fields[1] == speaker)
            ++count;
    }
    return count;
}

double TestSoundServer::speakerPeak() const
{
    QProcess recorder;
    recorder.setProcessEnvironment(clientEnvironment());
    recorder.start(u"parec"_s, {u"--device=speaker.monitor"_s, u"--format=s16le"_s, u"--rate=48000"_s,
                                u"--channels=1"_s, u"--raw"_s});
    if (!recorder.waitForStarted(5000))
        return 0;
    QTest::qWait(500);
    recorder.terminate();
    recorder.waitForFinished(2000);
    const QByteArray recorded = recorder.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(recorded.constData());
    int peak = 0;
    for (qsizetype i = 0; i < recorded.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak / 32768.0;
}

QProcessEnvironment TestSoundServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + m_socket);
    return environment;
}

QString TestSoundServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(u"pactl"_s, arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

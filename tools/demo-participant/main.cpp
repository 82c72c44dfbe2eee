// parlavo-demo-participant: someone to meet when trying the client on one
// machine. It signs in to the local development server (reading the
// one-time code from the server's outbox, so it only works where the
// server's data folder is readable), joins a meeting and sends a moving
// test pattern with its name and a clock, and a tone, until stopped with
// SIGINT or SIGTERM.
#include "DemoParticipant.h"
#include "TerminationSignals.h"
#include "app/base/AppError.h"
#include "app/base/Launch.h"
#include "app/base/SettingsStore.h"
#include "room/engine/session/RoomSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QString defaultDataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return base + u"/parlavo-devserver"_s;
}

// The development server's certificate is signed by its own CA: trust it in
// this process only.
bool trustCa(const QString &path)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path);
    if (certificates.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"parlavo-demo-participant"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Joins a meeting of the local development server with a test pattern and a tone, "
        "and stays until stopped (Ctrl+C or SIGTERM). Prints \"code ID-CODE\", \"topic TEXT\" and "
        "\"member ID\", then \"ready\" once it sends, then \"joined NAME\" and \"left NAME\", "
        "and \"ended REASON\" when the room ends by itself."_s);
    parser.addHelpOption();
    const QCommandLineOption server(u"server"_s, u"The development server's API address."_s,
                                    u"host:port"_s, u"127.0.0.1:8443"_s);
    const QCommandLineOption email(u"email"_s, u"The account to sign in with."_s, u"address"_s,
                                   u"alice@example.com"_s);
    const QCommandLineOption data(
        u"data"_s, u"The development server's data folder (outbox.txt and ca.crt)."_s, u"dir"_s,
        defaultDataDirectory());
    const QCommandLineOption meeting(u"meeting"_s,
                                     u"The meeting code (ID-CODE) to join. Without it: the "
                                     u"account's meeting that is running now, "
                                     "or a new one started now."_s,
                                     u"code"_s);
    const QCommandLineOption name(
        u"name"_s, u"The name shown in the video (default: the account's name)."_s, u"text"_s);
    const QCommandLineOption sendOnly(
        u"send-only"_s,
        u"Decode nothing received (for running many participants on one machine)."_s);
    const QCommandLineOption commands(
        u"commands"_s, u"Read commands from standard input, one a line: \"share\" shares a "
                       "test-pattern screen, \"unshare\" returns to the camera."_s);
    const QCommandLineOption hostedSfu(
        u"hosted-sfu"_s,
        u"Where meetings without an SFU of their own go (the development server's "
        "--hosted-listen address) instead of the built-in service host."_s,
        u"host:port"_s);
    const QCommandLineOption stun(u"stun"_s, u"The STUN URL for --hosted-sfu (stun:host:port)."_s,
                                  u"url"_s);
    const QCommandLineOption tokenFile(
        u"token-file"_s,
        u"A file holding a sign-in token of the --email account, used instead of signing in."_s,
        u"path"_s);
    parser.addOptions(
        {server, email, data, meeting, name, sendOnly, commands, hostedSfu, stun, tokenFile});
    parser.process(application);

    DemoParticipant::Options options;
    try {
        options.server = ServerAddress::parse(parser.value(server));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "demo-participant: --server: %s\n", qPrintable(errorText(error)));
        return 2;
    }
    options.email = parser.value(email).trimmed();
    const QDir dataDirectory(parser.value(data));
    options.outboxPath = dataDirectory.filePath(u"outbox.txt"_s);
    options.meetingCode = parser.value(meeting).trimmed();
    options.label = parser.value(name).trimmed();
    options.sendOnly = parser.isSet(sendOnly);
    options.commands = parser.isSet(commands);
    if (parser.isSet(tokenFile)) {
        QFile file(parser.value(tokenFile));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "demo-participant: --token-file: cannot read %s\n",
                         qPrintable(file.fileName()));
            return 2;
        }
        options.token = QString::fromUtf8(file.readAll()).trimmed();
    }
    if (parser.isSet(hostedSfu)) {
        try {
            RoomSession::setHostedServiceForTesting(ServerAddress::parse(parser.value(hostedSfu)),
                                                    parser.value(stun));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "demo-participant: --hosted-sfu: %s\n",
                         qPrintable(errorText(error)));
            return 2;
        }
    }
    // Without it the system's trust store decides (run.sh adds the CA there).
    trustCa(dataDirectory.filePath(u"ca.crt"_s));

    // The sign-in token stays in this run's own folder: the app's settings
    // (and the user's keyring) are never touched.
    QTemporaryDir settings;
    if (!settings.isValid()) {
        std::fprintf(stderr, "demo-participant: cannot create a settings folder\n");
        return 1;
    }
    SettingsStore::setStorageForTesting(settings.path(), QString());

    DemoParticipant participant(options);
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &participant,
                     [&participant](int) {
                         participant.stop();
                         // Leaving needs the server: when it is gone (its test ended
                         // first), give up after a while rather than linger.
                         QTimer::singleShot(std::chrono::seconds(5), &participant, [] {
                             std::fprintf(stderr, "demo-participant: could not leave in time\n");
                             std::_Exit(2);
                         });
                     });
    int exitCode = 0;
    QObject::connect(&participant, &DemoParticipant::finished, &application, [&](int code) {
        exitCode = code;
        QCoreApplication::quit();
    });
    launch(participant.run(), &participant, "the demo participant");
    const int loop = QCoreApplication::exec();
    return exitCode ? exitCode : loop;
}

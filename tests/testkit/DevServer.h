#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The local development server (parlavo-devserver) run by a test: API, file
// server, signalling and SFU on free 127.0.0.1 ports, with a data folder of
// its own. start() returns once the server accepts connections; its
// development CA is then trusted by this process.
class DevServer
{
public:
    struct Options
    {
        bool demo = false;       // seed the demo accounts and meetings
        bool turn = false;       // run coturn (on a free port)
        bool hostedMode = false; // a second listener speaking the hosted SFU mode
        QStringList extraArguments;
    };

    explicit DevServer(Options options);
    ~DevServer(); // stops the server (SIGTERM) and waits for it

    // False (with the reason in errorText()) when the binary is missing or the server did not come
    // up.
    bool start();
    QString errorText() const { return m_error; }

    QString address() const;       // "127.0.0.1:PORT"
    QString hostedAddress() const; // "127.0.0.1:PORT2", "" without hosted mode
    QString turnAddress() const;   // "127.0.0.1:PORT3", "" without TURN
    QString dataDirectory() const { return m_data.path(); }

    // The newest one-time code the server sent to this address ("" if none).
    QString lastCodeFor(const QString &email) const;

    static QString executable();

private:
    Options m_options;
    QTemporaryDir m_data;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_hostedPort = 0;
    quint16 m_turnPort = 0;
    QString m_error;
};

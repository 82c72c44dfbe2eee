#pragma once

#include "app/base/Json.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <set>

class QSocketNotifier;

// A headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: it reads commands on its fd 3 and writes on its
// fd 4, each message JSON ended by a NUL), so that no debugging port is
// opened and the browser needs no network at all. It attaches to the one
// page the browser opened; the page talks back through a binding.
class DevToolsPipe : public QObject
{
    Q_OBJECT
public:
    DevToolsPipe();
    ~DevToolsPipe() override;

    // Starts program with arguments (the pipe switch is added) and attaches
    // to its first page. False, with the reason in errorText(), otherwise.
    bool start(const QString &program, const QStringList &arguments);
    // Adds window.NAME(text) to the page; each call emits bindingCalled.
    bool addBinding(const QString &name);

    // Evaluates expression in the page (awaiting a promise it returns) and
    // hands back its value; null with errorText() on an exception or timeout.
    Json evaluate(const QString &expression,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The same without waiting for the outcome: the page's own error
    // handling reports what goes wrong.
    void post(const QString &expression);

    QString errorText() const { return m_error; }
    // The end of the browser's own output, for failure messages.
    QString log() const;

Q_SIGNALS:
    void bindingCalled(const QString &name, const QString &payload);

private:
    int send(const std::string &method, const Json &params, bool toPage);
    Json call(const std::string &method, const Json &params, bool toPage,
              std::chrono::milliseconds timeout);
    void readMessages();

    QProcess m_process;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
    QByteArray m_output;
    std::map<int, Json> m_replies;
    std::set<int> m_unawaited; // ids of post()'s commands, whose replies are dropped
    int m_nextId = 1;
    std::string m_session;
    QString m_error;
};

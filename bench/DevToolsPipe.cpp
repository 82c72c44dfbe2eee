/*
 * Starts a browser with two pipes and exchanges NUL-terminated JSON messages with it. send()
 * numbers and writes a command; readMessages(), run by a socket notifier, files each reply in
 * m_replies under that number, and call() waits until its own appears. Replies therefore arrive
 * only while the event loop runs. start() must succeed before the other commands, as it opens the
 * pipes and obtains the session id that commands to the page carry.
 */
#include "DevToolsPipe.h"

#include "testkit/Wait.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Puts fd at target in the child, open across exec.
void placeAt(int fd, int target)
{
    // dup2() onto the same descriptor does nothing and would leave close-on-exec set, so the flag
    // is cleared by hand. A real duplicate starts without it.
    if (fd == target)
        fcntl(fd, F_SETFD, 0);
    else
        dup2(fd, target);
}

} // namespace

DevToolsPipe::DevToolsPipe()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] {
        m_output += m_process.readAll();
        // Cutting to half the limit means the copy happens once per 100000 bytes or so, not on
        // every read.
        if (m_output.size() > 200000)
            m_output = m_output.right(100000);
    });
}

DevToolsPipe::~DevToolsPipe()
{
    // Asks the browser to quit and kills it if it is still running after 5 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    for (int fd : {m_toBrowser, m_fromBrowser})
        if (fd >= 0)
            close(fd);
}

bool DevToolsPipe::start(const QString &program, const QStringList &arguments)
{
    // A browser that dies must not take this process with it on a write.
    std::signal(SIGPIPE, SIG_IGN);
    // The child reads commands[0] and writes replies[1]; this process keeps the other two ends.
    int commands[2], replies[2];
    if (pipe2(commands, O_CLOEXEC) != 0)
        return m_error = u"no pipe"_s, false;
    if (pipe2(replies, O_CLOEXEC) != 0) {
        close(commands[0]);
        close(commands[1]);
        return m_error = u"no pipe"_s, false;
    }
    // The child's ends go above 4 first, so that placing one at 3 cannot
    // close the other.
    const int childIn = fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
    // Duplicated to 10 or above, like childIn, so neither can sit on 3 or 4.
    const int childOut = fcntl(replies[1], F_DUPFD_CLOEXEC, 10);
    close(commands[0]);
    close(replies[1]);
    // Runs in the child between fork and exec, where only async-signal-safe calls such as fcntl()
    // and dup2() are allowed.
    m_process.setChildProcessModifier([childIn, childOut] {
        placeAt(childIn, 3);
        placeAt(childOut, 4);
    });
    m_process.start(program, QStringList(arguments) << u"--remote-debugging-pipe"_s);
    // Closed only after start() has forked. While this process held childOut, the reply pipe would
    // never report its end when the browser exits.
    close(childIn);
    close(childOut);
    m_toBrowser = commands[1];
    m_fromBrowser = replies[0];
    // Lets readMessages() drain the pipe until nothing is left instead of blocking in read().
    fcntl(m_fromBrowser, F_SETFL, fcntl(m_fromBrowser, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fromBrowser, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &DevToolsPipe::readMessages);
    if (!m_process.waitForStarted(10000))
        return m_error = u"Chromium did not start: "_s + m_process.errorString(), false;

    std::string target;
    // The browser may answer before it has a page, so the list is asked for again until one shows
    // up.
    waitUntil(
        [&] {
            const Json targets = call("Target.getTargets", Json::object(), false, 2s);
            if (!targets.is_object())
                return false;
            for (const Json &info : targets.value("targetInfos", Json::array()))
                if (info.value("type", "") == "page")
                    target = info.value("targetId", "");
            return !target.empty();
        },
        30s);
    if (target.empty())
        return m_error = u"Chromium opened no page"_s, false;
    // With flatten, page commands travel on this same pipe, marked by a sessionId that send()
    // adds.
    const Json attached =
        call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false, 10s);
    if (attached.is_object())
        m_session = attached.value("sessionId", "");
    if (m_session.empty())
        return m_error = u"could not attach to the page"_s, false;
    // The page's Runtime events, bindingCalled among them, are sent once this domain is enabled.
    call("Runtime.enable", Json::object(), true, 10s);
    // The page's script has run once the document is complete.
    if (!waitUntil([&] { return evaluate(u"document.readyState"_s, 2s) == "complete"; }, 30s))
        return m_error = u"the page did not load"_s, false;
    return true;
}

bool DevToolsPipe::addBinding(const QString &name)
{
    // A successful call gives an object, even if an empty one; null means failure.
    return !call("Runtime.addBinding", {{"name", name.toStdString()}}, true, 10s).is_null();
}

Json DevToolsPipe::evaluate(const QString &expression, std::chrono::milliseconds timeout)
{
    const Json params = {
        {"expression", expression.toStdString()}, {"awaitPromise", true}, {"returnByValue", true}};
    const Json result = call("Runtime.evaluate", params, true, timeout);
    if (!result.is_object())
        return {};
    if (result.contains("exceptionDetails")) {
        const Json &details = result["exceptionDetails"];
        const Json exception = details.value("exception", Json::object());
        // Takes the most detailed text there is: the exception's description, else the general
        // text, else the word "exception".
        m_error = QString::fromStdString(
            exception.value("description", details.value("text", std::string("exception"))));
        return {};
    }
    // An expression that yields undefined has no value and also gives null, with m_error left as
    // it was.
    return result.value("result", Json::object()).value("value", Json());
}

void DevToolsPipe::post(const QString &expression)
{
    // Adding the id after sending is soon enough: the reply is not read before control returns to
    // the event loop.
    m_unawaited.insert(send("Runtime.evaluate", {{"expression", expression.toStdString()}}, true));
}

QString DevToolsPipe::log() const
{
    return QString::fromUtf8(m_output.right(4000));
}

int DevToolsPipe::send(const std::string &method, const Json &params, bool toPage)
{
    const int id = m_nextId++;
    Json message = {{"id", id}, {"method", method}, {"params", params}};
    if (toPage)
        message["sessionId"] = m_session;
    // The NUL ends the message and cannot occur inside it, since dump() escapes control
    // characters.
    const std::string text = message.dump() + '\0';
    size_t written = 0;
    // write() may take only part of a long message, so it goes on from where it stopped. On an
    // error the loop ends and the id is still returned; call() then runs into its timeout.
    while (m_toBrowser >= 0 && written < text.size()) {
        const ssize_t n = write(m_toBrowser, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    return id;
}

Json DevToolsPipe::call(const std::string &method, const Json &params, bool toPage,
                        std::chrono::milliseconds timeout)
{
    const int id = send(method, params, toPage);
    if (!waitUntil([&] { return m_replies.count(id) > 0; }, timeout)) {
        m_error = QString::fromStdString(method) + u" timed out"_s;
        return {};
    }
    Json reply = std::move(m_replies[id]);
    m_replies.erase(id);
    if (reply.contains("error")) {
        m_error = QString::fromStdString(method + ": " + reply["error"].dump());
        return {};
    }
    // A reply without a result becomes an empty object, which keeps null for failures.
    return reply.value("result", Json::object());
}

void DevToolsPipe::readMessages()
{
    char buffer[65536];
    ssize_t n;
    while ((n = read(m_fromBrowser, buffer, sizeof buffer)) > 0)
        m_pending.append(buffer, n);
    // A pipe at its end stays readable, so the notifier would fire without pause if left on.
    if (n == 0)
        m_notifier->setEnabled(false); // the browser is gone
    qsizetype end;
    // A read can end in the middle of a message: from "A", NUL, "B" only A is handled and B waits
    // in m_pending for the rest.
    while ((end = m_pending.indexOf('\0')) >= 0) {
        // Parsing without exceptions turns bad JSON into a value that is no object, which is
        // skipped below.
        Json message = Json::parse(m_pending.left(end).toStdString(), nullptr, false);
        // Removed before it is handled, so a bindingCalled slot that leads back here does not meet
        // the same message again.
        m_pending.remove(0, end + 1);
        if (!message.is_object())
            continue;
        if (message.contains("id")) {
            // Json's assignment takes its operand by value: the id is read first.
            const int id = message["id"].get<int>();
            // Replies to post() are dropped here, as no call() would ever collect them.
            if (m_unawaited.erase(id) == 0)
                m_replies[id] = std::move(message);
        } else if (message.value("method", "") == "Runtime.bindingCalled") {
            const Json &params = message["params"];
            Q_EMIT bindingCalled(QString::fromStdString(params.value("name", "")),
                                 QString::fromStdString(params.value("payload", "")));
        }
    }
}

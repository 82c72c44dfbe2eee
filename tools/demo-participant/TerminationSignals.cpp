#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_sockets[2] = {-1, -1};
volatile sig_atomic_t g_backstopArmed = 0;

// Leaving runs on the UI thread; should that thread be stuck (a stalled
// media thread it waits for), the process still ends this long after the
// first signal.
constexpr unsigned backstopSeconds = 10;

void onBackstop(int)
{
    static const char message[] = "demo-participant: stuck while leaving; stopped\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(2);
}

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here; a full pipe just drops a repeat.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    if (!g_backstopArmed) {
        g_backstopArmed = 1;
        ::alarm(backstopSeconds);
    }
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0)
        qFatal("demo-participant: cannot create the signal socket pair");
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction backstop = {};
    backstop.sa_handler = onBackstop;
    sigemptyset(&backstop.sa_mask);
    sigaction(SIGALRM, &backstop, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(g_sockets[1], &byte, 1) == 1)
        Q_EMIT received(byte);
}

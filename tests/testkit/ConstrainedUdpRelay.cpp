/*
 * Relays UDP datagrams between loopback clients and one target, giving each client it accepts an
 * upstream socket and a shaper per direction. One thread loops over poll: it reads the waiting
 * datagrams, offers them to the shapers with their receive times, then sends whatever has fallen
 * due. Only that thread touches the queues, while shapes, counts and additions to the flow list
 * are guarded by countsMutex. The destructor wakes the thread through an eventfd and joins it
 * before closing the descriptors.
 */
#include "testkit/ConstrainedUdpRelay.h"

#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Datagrams wait in the kernel until the relay's thread reads them. The
// default receive buffer (about 200 kB, which a datagram of 1000 bytes
// takes 2 kB of) holds less than a test's burst, and on a loaded machine
// the thread can be off the processor for the whole burst: the kernel would
// then drop datagrams the relay never counts. Root may go past rmem_max.
void widenReceiveBuffer(int socket)
{
    const int bytes = 8 << 20;
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Each datagram is shaped by when the kernel received it, not by when the
// relay's thread came round to read it: a thread that was off the processor
// for a while would otherwise see a burst spread over its reads, and let
// through a tail that a real link would have dropped.
void askForReceiveTimes(int socket)
{
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// The steady clock's time at the kernel's receive time (realtime) of a
// datagram, or readAt when the kernel gave none.
Clock::time_point receivedAt(msghdr &message, Clock::time_point readAt)
{
    for (cmsghdr *control = CMSG_FIRSTHDR(&message); control;
         control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec received{};
        std::memcpy(&received, CMSG_DATA(control), sizeof received);
        timespec realNow{};
        clock_gettime(CLOCK_REALTIME, &realNow);
        // The timestamp is realtime and the shapers count on the steady clock, so only the age is
        // carried over: received 3 ms ago becomes now minus 3 ms. If the realtime clock was set
        // back meanwhile the age is negative, and is held at zero.
        const auto age = std::chrono::seconds(realNow.tv_sec - received.tv_sec) +
                         std::chrono::nanoseconds(realNow.tv_nsec - received.tv_nsec);
        return Clock::now() - std::max(age, Clock::duration::zero());
    }
    return readAt;
}

// Reads one datagram without waiting; its size, or -1 when none is left.
ssize_t receiveDatagram(int socket, char *buffer, size_t capacity, sockaddr_in *from,
                        Clock::time_point readAt, Clock::time_point *arrived)
{
    iovec data{buffer, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = from;
    message.msg_namelen = from ? sizeof *from : 0;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(socket, &message, 0);
    // A size of 0 is an empty datagram, which is passed on like any other.
    if (size >= 0)
        *arrived = receivedAt(message, readAt);
    return size;
}

// One direction of one flow. offer() fixes a datagram's departure time on entry and release() only
// compares it with the clock. Departure times never decrease from front to back, which lets
// nextDeparture() and release() look at the front alone.
class Shaper
{
public:
    Shaper(ConstrainedUdpRelay::Shape shape, quint32 seed) : m_shape(shape), m_random(seed) {}

    void setShape(ConstrainedUdpRelay::Shape shape) { m_shape = shape; }

    // Queues the datagram, or counts why not.
    void offer(QByteArray datagram, Clock::time_point now, ConstrainedUdpRelay::Counts &counts)
    {
        counts.offeredBytes += quint64(datagram.size());
        // Loss comes before the link, so a lost datagram takes up no sending time. While a loss
        // rate is set, each datagram draws one number in order of arrival, which makes losses
        // repeat for the same seed and sequence.
        if (m_shape.lossRate > 0 && m_uniform(m_random) < m_shape.lossRate) {
            ++counts.lostPackets;
            return;
        }
        Clock::time_point leaves = now;
        if (m_shape.bitsPerSecond > 0) {
            const Clock::time_point start = std::max(now, m_linkFree);
            // Only the wait behind earlier datagrams counts, not the datagram's own sending time.
            // At 800,000 bit/s, 1000 bytes take 10 ms; with a limit of 100 ms, a burst on an idle
            // link starts at 0, 10, ... 100 ms, so eleven datagrams are queued and the twelfth, at
            // 110 ms, is dropped.
            if (start - now > m_shape.maxQueueDelay) {
                ++counts.droppedPackets;
                return;
            }
            const auto sending = std::chrono::nanoseconds(qint64(datagram.size()) * 8 *
                                                          1'000'000'000 / m_shape.bitsPerSecond);
            leaves = start + sending;
            m_linkFree = leaves;
        }
        // A shorter delay than the one before (setShape) must not let a
        // datagram overtake those queued ahead of it.
        leaves += m_shape.delay;
        if (!m_queue.empty())
            leaves = std::max(leaves, m_queue.back().leaves);
        m_queue.push_back({std::move(datagram), leaves});
    }

    std::optional<Clock::time_point> nextDeparture() const
    {
        if (m_queue.empty())
            return std::nullopt;
        return m_queue.front().leaves;
    }

    // Hands every datagram whose time has come to send.
    template <typename Send>
    void release(Clock::time_point now, ConstrainedUdpRelay::Counts &counts, Send send)
    {
        while (!m_queue.empty() && m_queue.front().leaves <= now) {
            const QByteArray &datagram = m_queue.front().datagram;
            if (send(datagram)) {
                ++counts.forwardedPackets;
                counts.forwardedBytes += quint64(datagram.size());
            }
            // A datagram whose send failed goes too: it is neither retried nor counted as
            // forwarded.
            m_queue.pop_front();
        }
    }

private:
    struct Pending
    {
        QByteArray datagram;
        Clock::time_point leaves;
    };
    ConstrainedUdpRelay::Shape m_shape;
    std::mt19937 m_random;
    std::uniform_real_distribution<double> m_uniform{0.0, 1.0};
    std::deque<Pending> m_queue;
    // When the link will have sent everything accepted so far, without the route's delay. A time
    // already past means the link is idle, and offer() then starts from the arrival time.
    Clock::time_point m_linkFree{};
};

// One client and its path to the target. Whatever arrives on the upstream socket belongs to this
// client, so replies need no address lookup.
struct Flow
{
    sockaddr_in client{};
    int upstream = -1;
    Shaper up;
    Shaper down;
};

bool sameAddress(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

struct ConstrainedUdpRelay::State
{
    Shape toTarget;
    Shape fromTarget;
    quint32 seed = 1;
    int listening = -1;
    int stop = -1;
    // Grows only in run(), under the lock. Entries are never removed or reordered, so a flow keeps
    // the index that ties it to its poll slot.
    std::vector<std::unique_ptr<Flow>> flows;
    mutable std::mutex countsMutex;
    Counts up;
    Counts down;
};

ConstrainedUdpRelay::ConstrainedUdpRelay(Shape toTarget, Shape fromTarget, quint32 seed)
    : m_state(std::make_shared<State>())
{
    m_state->toTarget = toTarget;
    m_state->fromTarget = fromTarget;
    m_state->seed = seed;
}

ConstrainedUdpRelay::~ConstrainedUdpRelay()
{
    // Joinable only when start() got as far as creating the thread. The join has to come before
    // the closes, since the thread uses these descriptors until it returns.
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = write(m_state->stop, &one, sizeof one);
        m_thread.join();
    }
    for (const auto &flow : m_state->flows)
        close(flow->upstream);
    if (m_state->listening >= 0)
        close(m_state->listening);
    if (m_state->stop >= 0)
        close(m_state->stop);
}

bool ConstrainedUdpRelay::start()
{
    m_state->listening = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_state->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_state->listening < 0 || m_state->stop < 0)
        return false;
    widenReceiveBuffer(m_state->listening);
    askForReceiveTimes(m_state->listening);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(m_state->listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(m_state->listening, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

void ConstrainedUdpRelay::setShapes(Shape toTarget, Shape fromTarget)
{
    // The relay's thread holds this lock while it shapes.
    std::lock_guard lock(m_state->countsMutex);
    m_state->toTarget = toTarget;
    m_state->fromTarget = fromTarget;
    for (const auto &flow : m_state->flows) {
        flow->up.setShape(toTarget);
        flow->down.setShape(fromTarget);
    }
}

ConstrainedUdpRelay::Counts ConstrainedUdpRelay::toTarget() const
{
    std::lock_guard lock(m_state->countsMutex);
    return m_state->up;
}

ConstrainedUdpRelay::Counts ConstrainedUdpRelay::fromTarget() const
{
    std::lock_guard lock(m_state->countsMutex);
    return m_state->down;
}

void ConstrainedUdpRelay::run()
{
    State &state = *m_state;
    char buffer[65536];
    for (;;) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        // No lock is needed here: only this thread changes the flow list and the queues.
        for (const auto &flow : state.flows) {
            for (const auto departure : {flow->up.nextDeparture(), flow->down.nextDeparture()}) {
                if (departure && (!next || *departure < *next))
                    next = departure;
            }
        }
        int timeoutMs = 1000;
        if (next) {
            // Rounded up, because rounding down would turn the last 0.4 ms before a departure into
            // a timeout of 0 and spin until it is due. An overdue departure gives 0.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeoutMs = int(std::clamp<qint64>(wait, 0, 1000));
        }

        // Flow i sits at slot i + 2, which the loop that reads the replies relies on.
        std::vector<pollfd> fds{{state.stop, POLLIN, 0}, {state.listening, POLLIN, 0}};
        for (const auto &flow : state.flows)
            fds.push_back({flow->upstream, POLLIN, 0});
        // An interrupted poll leaves every revents at 0, so the round reads nothing, sends what is
        // due and polls again.
        if (poll(fds.data(), nfds_t(fds.size()), timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;

        const Clock::time_point readAt = Clock::now();
        Clock::time_point arrived;
        // Taken only after poll, so that setShapes() and the count getters do not have to wait out
        // its timeout.
        std::lock_guard lock(state.countsMutex);
        if (fds[1].revents & POLLIN) {
            for (;;) {
                sockaddr_in from{};
                const ssize_t size = receiveDatagram(state.listening, buffer, sizeof buffer, &from,
                                                     readAt, &arrived);
                if (size < 0)
                    break;
                Flow *flow = nullptr;
                for (const auto &known : state.flows) {
                    if (sameAddress(known->client, from))
                        flow = known.get();
                }
                const quint16 target = m_targetPort.load();
                // Without a target, or with maxFlows clients known, a new address gets no flow,
                // and its datagram is discarded without entering any count. An existing flow stays
                // connected to the target it was opened with.
                if (!flow && target != 0 && int(state.flows.size()) < maxFlows) {
                    const int upstream =
                        socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                    const sockaddr_in to = loopback(target);
                    if (upstream >= 0) {
                        widenReceiveBuffer(upstream);
                        askForReceiveTimes(upstream);
                    }
                    if (upstream >= 0 && connect(upstream, reinterpret_cast<const sockaddr *>(&to),
                                                 sizeof to) == 0) {
                        // Gives every shaper its own seed: from a base of 7 the first flow uses 7
                        // and 8, the second 9 and 10.
                        const quint32 seed = state.seed + quint32(state.flows.size()) * 2;
                        state.flows.push_back(std::make_unique<Flow>(
                            Flow{from, upstream, Shaper(state.toTarget, seed),
                                 Shaper(state.fromTarget, seed + 1)}));
                        flow = state.flows.back().get();
                    } else if (upstream >= 0) {
                        close(upstream);
                    }
                }
                if (flow)
                    flow->up.offer(QByteArray(buffer, qsizetype(size)), arrived, state.up);
            }
        }
        for (size_t i = 0; i < state.flows.size(); ++i) {
            // A flow added earlier in this round has no slot yet: with one older flow fds has
            // three entries, and index 1 would need a fourth. Its replies wait for the next round.
            if (!(fds.size() > i + 2 && (fds[i + 2].revents & POLLIN)))
                continue;
            Flow &flow = *state.flows[i];
            for (;;) {
                const ssize_t size = receiveDatagram(flow.upstream, buffer, sizeof buffer, nullptr,
                                                     readAt, &arrived);
                if (size < 0)
                    break;
                flow.down.offer(QByteArray(buffer, qsizetype(size)), arrived, state.down);
            }
        }
        // Read again after receiving, so that a datagram with neither rate limit nor delay leaves
        // in the round it came in.
        const Clock::time_point sendAt = Clock::now();
        for (const auto &flow : state.flows) {
            flow->up.release(sendAt, state.up, [&](const QByteArray &datagram) {
                return send(flow->upstream, datagram.constData(), size_t(datagram.size()), 0) >= 0;
            });
            flow->down.release(sendAt, state.down, [&](const QByteArray &datagram) {
                // Sent from the listening socket, so the client sees the reply come from the port
                // it wrote to.
                return sendto(state.listening, datagram.constData(), size_t(datagram.size()), 0,
                              reinterpret_cast<const sockaddr *>(&flow->client),
                              sizeof flow->client) >= 0;
            });
        }
    }
}

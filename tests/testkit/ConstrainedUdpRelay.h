#pragma once

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// A narrow, lossy link for tests, since the kernel here has no netem: a UDP
// relay on 127.0.0.1 that forwards every datagram to a target on
// 127.0.0.1 and the replies back, through a shaper in each direction.
//
// Each shaper is a link of a fixed rate with a drop-tail queue: a datagram
// leaves when the ones before it have been sent at that rate, and one that
// would wait longer than the queue's limit is dropped. Before that, a
// seeded random share of datagrams is lost. Each client address (a 5-tuple)
// gets its own socket towards the target, as through a NAT, and its own
// shapers, as if each client sat behind a link of its own.
//
// The relay runs on a thread of its own, so that its timing does not
// depend on the test's event loop.
class ConstrainedUdpRelay
{
public:
    struct Shape
    {
        qint64 bitsPerSecond = 0; // 0: no rate limit
        double lossRate = 0;      // 0..1
        std::chrono::milliseconds maxQueueDelay{200};
        // Added to every datagram after the link has sent it, as a long
        // route would; it does not count against the queue's limit.
        std::chrono::milliseconds delay{0};
    };

    struct Counts
    {
        quint64 offeredBytes = 0; // everything that came in, lost or not
        quint64 forwardedPackets = 0;
        quint64 forwardedBytes = 0;
        quint64 lostPackets = 0;    // by the random loss
        quint64 droppedPackets = 0; // the queue was full
    };

    ConstrainedUdpRelay(Shape toTarget, Shape fromTarget, quint32 seed = 1);
    ~ConstrainedUdpRelay(); // stops the thread
    ConstrainedUdpRelay(const ConstrainedUdpRelay &) = delete;
    ConstrainedUdpRelay &operator=(const ConstrainedUdpRelay &) = delete;

    // Binds 127.0.0.1 on a free port and starts; false when it cannot.
    bool start();
    quint16 port() const { return m_port; }
    // Where datagrams go (127.0.0.1); may be set after start(). Datagrams
    // that arrive before are dropped.
    void setTargetPort(quint16 port) { m_targetPort.store(port); }

    // A link that changes while it runs (a cap that comes and goes): from
    // now on every flow, old and new, has these shapes. Datagrams already
    // queued leave when they were due.
    void setShapes(Shape toTarget, Shape fromTarget);

    Counts toTarget() const;
    Counts fromTarget() const;

    // At most this many clients; datagrams from further addresses are dropped.
    static constexpr int maxFlows = 16;

    struct State;

private:
    void run();

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    quint16 m_port = 0;
    std::atomic<quint16> m_targetPort{0};
};

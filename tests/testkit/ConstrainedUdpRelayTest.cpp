// The constrained relay: what it forwards, queues, drops and loses, in
// each direction and per client.
#include "ConstrainedUdpRelay.h"

#include "Wait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSet>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Room for every datagram a test sends, however late the event loop reads:
// what the kernel drops for a full buffer would count against the relay.
void widenReceiveBuffer(QUdpSocket &socket)
{
    const int bytes = 4 << 20;
    setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
}

// A target that answers every datagram with "re:" and what it got.
struct EchoTarget
{
    EchoTarget()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        widenReceiveBuffer(socket);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket.receiveDatagram();
                senders.insert(datagram.senderPort());
                received.append(datagram.data());
                socket.writeDatagram(QByteArray("re:") + datagram.data(), datagram.senderAddress(),
                                     quint16(datagram.senderPort()));
            }
        });
    }
    QUdpSocket socket;
    QList<QByteArray> received;
    QSet<int> senders;
};

struct Client
{
    Client()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        widenReceiveBuffer(socket);
    }
    void send(const QByteArray &data, quint16 port)
    {
        socket.writeDatagram(data, QHostAddress::LocalHost, port);
    }
    // Sends all in one system call, as a burst that no scheduling of this
    // thread can spread out; false when the kernel did not take them all.
    bool sendBurst(const QList<QByteArray> &datagrams, quint16 port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        std::vector<iovec> data;
        std::vector<mmsghdr> messages(size_t(datagrams.size()));
        data.reserve(size_t(datagrams.size()));
        for (size_t i = 0; i < messages.size(); ++i) {
            const QByteArray &datagram = datagrams.at(qsizetype(i));
            data.push_back({const_cast<char *>(datagram.constData()), size_t(datagram.size())});
            messages[i].msg_hdr.msg_name = &to;
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &data.back();
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent =
            sendmmsg(int(socket.socketDescriptor()), messages.data(), unsigned(messages.size()), 0);
        return sent == int(messages.size());
    }
    QList<QByteArray> receive()
    {
        while (socket.hasPendingDatagrams())
            replies.append(socket.receiveDatagram().data());
        return replies;
    }
    QUdpSocket socket;
    QList<QByteArray> replies;
};

QByteArray numbered(int n, int size)
{
    QByteArray data = QByteArray::number(n).leftJustified(size, '.');
    return data;
}

} // namespace

// 800 kbit/s with a queue of 100 ms takes 10 kB of a burst (about ten
// datagrams of 1000 bytes, plus the one being sent) and drops the rest at
// the tail; the unlimited way back returns every reply, each to the client
// that sent the request, over a socket of that client's own.
TEST(ConstrainedUdpRelay, ShapesABurstAndKeepsClientsApart)
{
    EchoTarget target;
    ConstrainedUdpRelay relay({800'000, 0.0, 100ms}, {});
    ASSERT_TRUE(relay.start());
    relay.setTargetPort(target.socket.localPort());
    Client first;
    Client second;
    first.send("hello", relay.port());
    second.send("other", relay.port());
    ASSERT_TRUE(
        waitUntil([&] { return first.receive().size() == 1 && second.receive().size() == 1; }, 5s));
    EXPECT_EQ(first.replies.first(), "re:hello");
    EXPECT_EQ(second.replies.first(), "re:other");
    EXPECT_EQ(target.senders.size(), 2);

    QTest::qWait(200); // an empty queue again
    QList<QByteArray> burst;
    for (int n = 0; n < 100; ++n)
        burst.append(numbered(n, 1000));
    ASSERT_TRUE(first.sendBurst(burst, relay.port()));
    ASSERT_TRUE(waitUntil(
        [&] { return relay.toTarget().forwardedPackets + relay.toTarget().droppedPackets >= 102; },
        5s));
    QTest::qWait(300);
    const ConstrainedUdpRelay::Counts up = relay.toTarget();
    EXPECT_EQ(up.forwardedPackets + up.droppedPackets, 102u);
    EXPECT_GE(up.forwardedPackets, 2u + 9u);
    EXPECT_LE(up.forwardedPackets, 2u + 13u);
    EXPECT_EQ(up.lostPackets, 0u);
    // Drop-tail: what got through is the head of the burst, in order.
    ASSERT_EQ(target.received.size(), qsizetype(up.forwardedPackets));
    for (qsizetype i = 2; i < target.received.size(); ++i)
        EXPECT_EQ(target.received[i], numbered(int(i - 2), 1000));
    EXPECT_TRUE(
        waitUntil([&] { return first.receive().size() == target.received.size() - 1; }, 2s));
    EXPECT_EQ(relay.fromTarget().forwardedPackets, up.forwardedPackets);
}

// Random loss takes its share, and the same seed loses the same datagrams.
TEST(ConstrainedUdpRelay, LosesASeededShare)
{
    auto survivors = [](quint32 seed) {
        EchoTarget target;
        ConstrainedUdpRelay relay({0, 0.2, 100ms}, {}, seed);
        relay.start();
        relay.setTargetPort(target.socket.localPort());
        Client client;
        for (int n = 0; n < 500; ++n) {
            client.send(numbered(n, 100), relay.port());
            if (n % 50 == 49)
                QTest::qWait(5); // stay within the sockets' buffers
        }
        waitUntil(
            [&] { return relay.toTarget().forwardedPackets + relay.toTarget().lostPackets >= 500; },
            5s);
        QTest::qWait(100);
        EXPECT_EQ(relay.toTarget().forwardedPackets + relay.toTarget().lostPackets, 500u);
        EXPECT_EQ(qsizetype(relay.toTarget().forwardedPackets), target.received.size());
        return target.received;
    };
    const QList<QByteArray> once = survivors(7);
    EXPECT_GT(once.size(), 500 - 140);
    EXPECT_LT(once.size(), 500 - 60);
    EXPECT_EQ(survivors(7), once);
    EXPECT_NE(survivors(8), once);
}

// A route's delay holds every datagram back by that much on top of the
// link's own time, and a cap set while the relay runs applies to the flows
// it already has: the same burst that 100 kbit/s mostly drops goes through
// whole once the cap is lifted.
TEST(ConstrainedUdpRelay, DelaysAndChangesItsShapeWhileRunning)
{
    EchoTarget target;
    ConstrainedUdpRelay relay({0, 0.0, 100ms, 150ms}, {});
    ASSERT_TRUE(relay.start());
    relay.setTargetPort(target.socket.localPort());
    Client client;
    QElapsedTimer clock;
    clock.start();
    client.send("ping", relay.port());
    ASSERT_TRUE(waitUntil([&] { return client.receive().size() == 1; }, 5s));
    EXPECT_GE(clock.elapsed(), 150);

    relay.setShapes({100'000, 0.0, 100ms}, {});
    QList<QByteArray> burst;
    for (int n = 0; n < 20; ++n)
        burst.append(numbered(n, 1000));
    auto forwardedOf = [&](const QList<QByteArray> &datagrams) {
        const quint64 before = relay.toTarget().forwardedPackets;
        const quint64 offeredBefore =
            before + relay.toTarget().droppedPackets + relay.toTarget().lostPackets;
        EXPECT_TRUE(client.sendBurst(datagrams, relay.port()));
        waitUntil(
            [&] {
                const ConstrainedUdpRelay::Counts up = relay.toTarget();
                return up.forwardedPackets + up.droppedPackets + up.lostPackets >=
                       offeredBefore + quint64(datagrams.size());
            },
            5s);
        QTest::qWait(300);
        return relay.toTarget().forwardedPackets - before;
    };
    // 100 kbit/s sends one 1000-byte datagram in 80 ms: two fit the queue.
    EXPECT_LE(forwardedOf(burst), 3u);
    relay.setShapes({}, {});
    EXPECT_EQ(forwardedOf(burst), 20u);
}

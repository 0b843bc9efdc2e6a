// White-box checks of the UDP core. This program runs only inside a network
// namespace that test_gvcp_netns made for it, with these interfaces (each a
// veth whose peer stays in the namespace without an address):
//   u1 00:1a:00:00:00:01 192.168.1.10/24     u2 00:0b:00:00:00:02 192.168.1.20/16
//   u3 00:2c:00:00:00:03 10.9.0.1/24         u4 00:05:00:00:00:04 10.9.0.1/24
// and a default route via 192.168.1.1. Its datagrams stay on the loopback.

#include "MessageCapture.h"
#include "NetCore/Core/udp_core.h"
#include "TempInstall.h"
#include "netns_lab.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A plain UDP socket on 127.0.0.1 with a kernel-chosen port.
struct Peer {
    int fd = -1;
    int port = 0;
    Peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer() { close(fd); }
    void sendTo(int toPort, const QByteArray& data) const
    {
        sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(toPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr*>(&a),
               sizeof(a));
    }
    // One datagram within timeoutMs: its bytes and source port; false if none.
    bool receive(QByteArray* data, int* sport, int timeoutMs) const
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[70000];
        sockaddr_in from;
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return false;
        if (data)
            *data = QByteArray(buf, int(n));
        if (sport)
            *sport = ntohs(from.sin_port);
        return true;
    }
};

int freePort()
{
    Peer p;
    return p.port;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Records what the analysis slot receives, and in which thread.
class RecordingCore : public UDP_Core {
public:
    struct Got {
        QByteArray data;
        int sport;
        bool inOwnThread;
    };
    QList<Got> got;
    QString AnalysisRecvMessage(sockaddr_in from, QByteArray const& buf) override
    {
        got.append({buf, ntohs(from.sin_port), QThread::currentThread() == thread()});
        return UDP_Core::AnalysisRecvMessage(from, buf);
    }
};

bool goodSourcePort(int port)
{
    return port > 10000 && port <= 65535 && !(port >= 10410 && port <= 10419);
}

} // namespace

class UdpCoreInner : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        ASSERT_TRUE(gvcptest::inPrivateNetns())
                << "this program must run inside a network namespace made by test_gvcp_netns";
        capture_ = std::make_unique<moldtest::MessageCapture>();
    }
    void TearDown() override
    {
        capture_.reset();
        TempInstallTest::TearDown();
    }
    QStringList logLines() { return capture_->lines(); }
    std::unique_ptr<moldtest::MessageCapture> capture_;
};

TEST_F(UdpCoreInner, InterfaceTableInMacOrder)
{
    UDP_Core core;
    const QMap<QString, DeviceNetInfo_Detail> t = core.interfaces();
    EXPECT_EQ(t.keys(), (QStringList{"00:05:00:00:00:04", "00:0b:00:00:00:02",
                                     "00:1a:00:00:00:01", "00:2c:00:00:00:03"}));
    const DeviceNetInfo_Detail u2 = t.value("00:0b:00:00:00:02");
    EXPECT_EQ(u2.name, "u2");
    EXPECT_EQ(u2.ip, "192.168.1.20");
    EXPECT_EQ(u2.netmask, "255.255.0.0");
    EXPECT_EQ(u2.mac, "00:0b:00:00:00:02");
    EXPECT_EQ(u2.gateway, "192.168.1.1");
    EXPECT_TRUE(u2.extra.isEmpty());
    EXPECT_EQ(t.value("00:05:00:00:00:04").name, "u4");

    EXPECT_EQ(core.deviceTag().size(), 32);
    EXPECT_TRUE(core.deviceTag().startsWith("SC_#"));
    EXPECT_EQ(logLines().filter("UDP_Core modify:").size(), 4);
    EXPECT_EQ(logLines().filter("UDP_Core modify:").last(),
              "UDP_Core modify: (00:05:00:00:00:04, 00:0b:00:00:00:02, 00:1a:00:00:00:01, "
              "00:2c:00:00:00:03)");

    EXPECT_EQ(core.foundNetBaseByIP("10.9.0.1").name, "u4");
    EXPECT_TRUE(core.foundNetBaseByIP("10.9.0.2").name.isEmpty());
    EXPECT_EQ(core.getSameUseNet("192.168.1.77"), "192.168.1.10");
    EXPECT_EQ(core.getSameUseNet("192.168.200.1"), "192.168.1.20");
    EXPECT_EQ(core.getSameUseNet("172.16.0.1"), "");
    EXPECT_FALSE(core.isListening());
}

TEST_F(UdpCoreInner, ListenLoopDeliversDatagramsWithTheirLength)
{
    RecordingCore core;
    const int port = freePort();
    ASSERT_EQ(core.addListen("127.0.0.1", port), DXU_SUCCESS);
    EXPECT_TRUE(core.isListening());
    EXPECT_TRUE(logLines().contains(QStringLiteral("listen: 127.0.0.1 / %1").arg(port)));

    Peer peer;
    QByteArray big(3000, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    const QList<QByteArray> sent = {QByteArray("0123456789"), QByteArray("abc"), big,
                                    QByteArray("\0abc", 4), QByteArray()};
    for (const QByteArray& d : sent)
        peer.sendTo(port, d);
    ASSERT_TRUE(spinUntil([&] { return core.got.size() >= sent.size(); }, 3000));

    EXPECT_EQ(core.got[0].data, QByteArray("0123456789"));
    EXPECT_EQ(core.got[1].data, QByteArray("abc"));
    EXPECT_EQ(core.got[2].data, big.left(2048));  // cut at the receive buffer
    EXPECT_EQ(core.got[3].data, QByteArray("\0abc", 4));
    EXPECT_EQ(core.got[4].data.size(), 0);
    for (const auto& g : core.got) {
        EXPECT_EQ(g.sport, peer.port);
        EXPECT_TRUE(g.inOwnThread) << "analysis runs in the object's thread";
    }
    const QString head = QStringLiteral("[UDP_RCV] 127.0.0.1/%1 <- 127.0.0.1/%2 ").arg(port).arg(peer.port);
    QStringList rcv = logLines().filter("[UDP_RCV]");
    ASSERT_EQ(rcv.size(), sent.size());
    EXPECT_EQ(rcv[0], head + "(10): 0123456789");
    EXPECT_EQ(rcv[3], head + "(0): ");  // starts with a zero byte

    // A second socket joins the running loop.
    const int port2 = freePort();
    ASSERT_EQ(core.addListen("127.0.0.1", port2), DXU_SUCCESS);
    peer.sendTo(port2, "second");
    ASSERT_TRUE(spinUntil([&] { return core.got.size() == sent.size() + 1; }, 3000));
    EXPECT_EQ(core.got.last().data, QByteArray("second"));

    // Stopped: nothing more is analysed.
    QElapsedTimer t;
    t.start();
    core.stopListen();
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_FALSE(core.isListening());
    peer.sendTo(port, "late");
    spinUntil([] { return false; }, 400);
    EXPECT_EQ(core.got.size(), sent.size() + 1);
}

// Listen loops last as long as their objects listen; they must leave the
// global pool's places to everything else, further listen loops included.
TEST_F(UdpCoreInner, ListenLoopsLeaveTheGlobalPoolFree)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int places = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    {
        RecordingCore a, b;
        const int portA = freePort(), portB = freePort();
        ASSERT_EQ(a.addListen("127.0.0.1", portA), DXU_SUCCESS);
        ASSERT_EQ(b.addListen("127.0.0.1", portB), DXU_SUCCESS);
        Peer peer;
        peer.sendTo(portB, "to-b");
        peer.sendTo(portA, "to-a");
        EXPECT_TRUE(spinUntil([&] { return a.got.size() == 1 && b.got.size() == 1; }, 3000))
                << "a listen loop never ran";
        QFuture<int> job = QtConcurrent::run([] { return 7; });
        EXPECT_TRUE(spinUntil([&] { return job.isFinished(); }, 3000)) << "the pool is blocked";
    }
    pool->setMaxThreadCount(places);
    // A loop hands its place back just after its object stopped waiting for
    // it; give the pool that moment before counting.
    spinUntil([&] { return pool->activeThreadCount() == 0; }, 1000);
    EXPECT_EQ(pool->activeThreadCount(), 0);
}

// While the object's thread is busy, received datagrams are handed to it only
// up to a bound; the rest wait in the socket, where the system bounds them.
TEST_F(UdpCoreInner, BusyObjectThreadBoundsTheQueuedDatagrams)
{
    RecordingCore core;
    const int port = freePort();
    ASSERT_EQ(core.addListen("127.0.0.1", port), DXU_SUCCESS);
    Peer peer;
    // This thread does not run its event loop meanwhile: it is "busy".
    const int flood = 20000;
    for (int i = 0; i < flood; ++i) {
        peer.sendTo(port, QByteArray::number(i));
        if (i % 200 == 199)
            QThread::msleep(1);
    }
    QElapsedTimer t;
    t.start();
    while (core.queuedAnalyses() < 1024 && t.elapsed() < 3000)
        QThread::msleep(5);
    QThread::msleep(100);
    EXPECT_EQ(core.queuedAnalyses(), 1024);
    EXPECT_TRUE(core.got.isEmpty());

    // Free again: the queued ones are analysed, then what the socket kept.
    int seen = -1;
    spinUntil([&] {
        if (core.got.size() == seen && core.queuedAnalyses() == 0)
            return true;
        seen = core.got.size();
        QThread::msleep(100);
        return false;
    }, 5000);
    EXPECT_GE(core.got.size(), 1024);
    EXPECT_LT(core.got.size(), flood / 2) << "datagrams piled up in memory";
    EXPECT_EQ(core.got.first().data, QByteArray("0"));
}

TEST_F(UdpCoreInner, AddListenOnAForeignAddressFails)
{
    UDP_Core core;
    EXPECT_EQ(core.addListen("203.0.113.7", freePort()), DXU_ERR_BIND);
    EXPECT_TRUE(core.isListening());  // the flag is set before anything can fail
    // The broadcast address can be listened on.
    EXPECT_EQ(core.addListen("255.255.255.255", freePort()), DXU_SUCCESS);
}

TEST_F(UdpCoreInner, FireAndForgetSends)
{
    UDP_Core core;
    Peer rx;
    std::string reply = "unchanged";
    auto cond = [&](const char* src, int timeout, int resend) {
        Udpsend_Cond c;
        c.dst_ip = "127.0.0.1";
        c.port = rx.port;
        c.src_ip = src;
        c.timeout_ms = timeout;
        c.resend_ms = resend;
        return c;
    };

    EXPECT_EQ(core.send_core(cond("127.0.0.1", -1, 0), "x", reply), DXU_ERR_NEGATIVE);
    EXPECT_EQ(core.send_core(cond("127.0.0.1", 100, -1), "x", reply), DXU_ERR_NEGATIVE);
    EXPECT_FALSE(rx.receive(nullptr, nullptr, 100)) << "a refused send sends nothing";

    EXPECT_EQ(core.send_core(cond("127.0.0.1", 0, 0), "hello", reply), DXU_SUCCESS);
    QByteArray got;
    int sport = 0;
    ASSERT_TRUE(rx.receive(&got, &sport, 1000));
    EXPECT_EQ(got, QByteArray("hello"));
    EXPECT_TRUE(goodSourcePort(sport)) << sport;
    EXPECT_EQ(reply, "unchanged");
    EXPECT_EQ(logLines().filter("[UDP_SND]").last(),
              QStringLiteral("[UDP_SND] 127.0.0.1/%1 -> 127.0.0.1/%2 (5): hello").arg(sport).arg(rx.port));

    // No socket can be bound to an address this host does not have.
    EXPECT_EQ(core.send_core(cond("203.0.113.9", 0, 0), "x", reply), DXU_ERR_SEND);
    // A datagram larger than UDP can carry is refused by sendto.
    EXPECT_EQ(core.send_core(cond("127.0.0.1", 0, 0), std::string(70000, 'z'), reply), DXU_ERR_SEND);
    EXPECT_FALSE(rx.receive(nullptr, nullptr, 100));

    // Source ports are random, above 10000 and never 10410..10419.
    for (int i = 0; i < 200; ++i)
        core.send_core(cond("127.0.0.1", 0, 0), "p", reply);
    int count = 0;
    while (rx.receive(nullptr, &sport, 200)) {
        ++count;
        EXPECT_TRUE(goodSourcePort(sport)) << sport;
    }
    EXPECT_EQ(count, 200);
}

TEST_F(UdpCoreInner, WaitingSendRepeatsUntilReplyOrTimeOut)
{
    UDP_Core core;  // base analysis: every datagram becomes the reply
    const int listenPort = freePort();
    ASSERT_EQ(core.addListen("127.0.0.1", listenPort), DXU_SUCCESS);

    struct Case {
        const char* what;
        int timeout, resend;
        int replyAfter;  // answer after this many arrivals; 0: never
        DXU_INTER_ERROR result;
        int minArrivals, maxArrivals;
        qint64 minMs, maxMs;
        const char* src;
    } cases[] = {
        {"repeats every 100 ms until the time-out", 300, 100, 0, DXU_ERR_TIMEOUT, 2, 4, 250, 900, "127.0.0.1"},
        {"repeat interval beyond the time-out still sends once", 100, 200, 0, DXU_ERR_TIMEOUT, 1, 1, 80, 700, "127.0.0.1"},
        {"time-out clamped to 1000 ms", 5000, 0, 0, DXU_ERR_TIMEOUT, 1, 1, 900, 2500, "127.0.0.1"},
        {"reply after the second send ends the wait", 1000, 100, 2, DXU_SUCCESS, 2, 3, 80, 900, "127.0.0.1"},
        {"no socket for the source address", 300, 0, 0, DXU_ERR_SEND, 0, 0, 0, 900, "203.0.113.9"},
    };
    for (const Case& c : cases) {
        Peer device;
        Udpsend_Cond cond;
        cond.dst_ip = "127.0.0.1";
        cond.port = device.port;
        cond.src_ip = c.src;
        cond.timeout_ms = c.timeout;
        cond.resend_ms = c.resend;

        std::atomic<bool> done{false};
        std::atomic<int> arrivals{0};
        std::atomic<qint64> firstArrival{-1};
        QElapsedTimer clock;
        clock.start();
        std::thread peer([&] {
            while (!done.load()) {
                if (!device.receive(nullptr, nullptr, 20))
                    continue;
                if (firstArrival.load() < 0)
                    firstArrival = clock.elapsed();
                if (++arrivals == c.replyAfter)
                    device.sendTo(listenPort, "pong");
            }
        });
        DXU_INTER_ERROR result = DXU_SUCCESS;
        std::string reply = "unchanged";
        qint64 elapsed = 0;
        std::thread caller([&] {
            result = core.send_core(cond, "ping", reply);
            elapsed = clock.elapsed();
            done = true;
        });
        // The reply is analysed in this (the object's) thread.
        spinUntil([&] { return done.load(); }, 5000);
        caller.join();
        peer.join();

        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_GE(arrivals.load(), c.minArrivals) << c.what;
        EXPECT_LE(arrivals.load(), c.maxArrivals) << c.what;
        EXPECT_GE(elapsed, c.minMs) << c.what;
        EXPECT_LE(elapsed, c.maxMs) << c.what;
        if (c.minArrivals > 0) {
            EXPECT_LT(firstArrival.load(), 90) << c.what << ": the first datagram goes out at once";
        }
        EXPECT_EQ(cond.timeout_ms, c.timeout) << "the caller's description is not changed";
        EXPECT_EQ(reply, c.result == DXU_SUCCESS ? "pong" : "unchanged") << c.what;
    }
}

TEST_F(UdpCoreInner, DestroyedWhileDatagramsArrive)
{
    Peer peer;
    for (int round = 0; round < 3; ++round) {
        auto* core = new RecordingCore;
        const int port = freePort();
        ASSERT_EQ(core->addListen("127.0.0.1", port), DXU_SUCCESS);
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            while (!stop.load())
                peer.sendTo(port, "flood");
        });
        spinUntil([&] { return core->got.size() > 20; }, 2000);
        delete core;  // the loop ends before the sockets close
        stop = true;
        flood.join();
        QCoreApplication::processEvents();  // queued analyses of the deleted object are dropped
    }
    SUCCEED();
}

// The Modbus server on a loopback port the system chooses: framing over
// real connections, bad headers, the places shared among client addresses,
// the idle limit from the accept and for partial frames,
// the clear through the GUI thread (this test's main thread) with its time
// limit, the stop while clients poll, and a port that is taken.

#include "ModbusClient.h"
#include "services/modbus/ModbusServer.h"

#include "../../support/MessageCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <atomic>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>
#include "Wait.h"

using namespace modbustest;

namespace {

class ModbusServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        guiThread_ = QThread::currentThread();
        server_ = std::make_unique<ModbusServer>(
            [this] { return modbus::registersOf(runState_, uiState_, runDetect_, allNum_, syncNG_); },
            [this] {
                clearedInGui_ = QThread::currentThread() == guiThread_;
                ++clears_;
                for (int& n : allNum_)
                    n = 0;
            },
            QHostAddress::LocalHost, 0);
        ASSERT_TRUE(server_->isRunning());
        port_ = server_->listeningPort();
        ASSERT_NE(port_, 0);
    }

    // Runs body in a thread of its own while this thread handles its events
    // (as the GUI thread does); false when it did not end within ms.
    bool whilePumping(const std::function<void()>& body, int ms = 10000)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            body();
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        t.join();
        return clock.elapsed() < ms;
    }

    int runState_ = 1, uiState_ = 0, runDetect_ = 0, syncNG_ = 7;
    int allNum_[8] = {70000, 3};
    std::atomic<int> clears_{0};
    bool clearedInGui_ = false;
    QThread* guiThread_ = nullptr;
    std::unique_ptr<ModbusServer> server_;
    uint16_t port_ = 0;
};

const QByteArray kRead = hex("00 01 00 00 00 06 01 03 00 00 00 04");
const QByteArray kReadReply = hex("00 01 00 00 00 0b 01 03 08 00 01 00 00 11 70 00 07");

} // namespace

TEST_F(ModbusServerTest, FramesAreCutFromTheStreamNotFromEachRead)
{
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    // Nine bytes, then silence: nothing; the rest 300 ms later: the reply.
    ASSERT_TRUE(c.send(kRead.left(9)));
    EXPECT_TRUE(c.receiveAny(300).isEmpty());
    ASSERT_TRUE(c.send(kRead.mid(9)));
    EXPECT_EQ(c.receive(17).toHex(' '), kReadReply.toHex(' '));

    // Two requests in one send: two replies in order.
    const QByteArray second = readRequest(0x0202, 3, 2);
    ASSERT_TRUE(c.send(kRead + second));
    EXPECT_EQ(c.receive(17).toHex(' '), kReadReply.toHex(' '));
    EXPECT_EQ(c.receive(13).toHex(' '), hex("02 02 00 00 00 07 01 03 04 00 07 00 00").toHex(' '));

    // Byte by byte: one reply, nothing more.
    for (char b : kRead) {
        ASSERT_TRUE(c.send(QByteArray(1, b)));
        QThread::msleep(2);
    }
    EXPECT_EQ(c.receive(17).toHex(' '), kReadReply.toHex(' '));
    EXPECT_TRUE(c.receiveAny(100).isEmpty());

    // Many requests at once (more than one read of the server): all answered
    // in order.
    QByteArray many;
    for (int i = 0; i < 600; ++i)
        many += readRequest(i, 0, 4);
    ASSERT_TRUE(c.send(many));
    const QByteArray replies = c.receive(600 * 17, 5000);
    ASSERT_EQ(replies.size(), 600 * 17);
    for (int i = 0; i < 600; i += 97)
        EXPECT_EQ(replies.mid(17 * i, 2).toHex(), readRequest(i, 0, 4).left(2).toHex()) << i;
}

TEST_F(ModbusServerTest, BadHeadersCloseTheConnectionWithoutReply)
{
    const char* headers[] = {
        "00 01 00 01 00 06 01 03 00 00 00 04", // protocol id 1
        "00 01 00 00 00 00 01 03 00 00 00 04", // length 0
        "00 01 00 00 01 2c 01 03 00 00 00 04", // length 300
    };
    for (const char* h : headers) {
        RawClient bad(port_);
        ASSERT_TRUE(bad.connected());
        ASSERT_TRUE(bad.send(hex(h)));
        EXPECT_TRUE(bad.closedByServer()) << h;
        RawClient good(port_);
        ASSERT_TRUE(good.send(kRead));
        EXPECT_EQ(good.receive(17).toHex(' '), kReadReply.toHex(' ')) << "after " << h;
    }
}

// Waits for cond; the deadline only ends a hung test.
bool waitFor(const std::function<bool()>& cond) { return moldtest::waitFor(cond); }

std::string source(int i) { return "127.0.0." + std::to_string(i); }

TEST_F(ModbusServerTest, OneAddressHoldsOnlyItsShareOfThePlaces)
{
    // 64 connections from one address that never send (the idle limit is
    // a minute): that address keeps 16 places, the rest are closed at once.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < ModbusServer::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<RawClient>(port_, "127.0.0.1"));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    // A controller from another address is served at once.
    RawClient controller(port_, "127.0.0.2");
    ASSERT_TRUE(controller.send(kRead));
    ASSERT_EQ(controller.receive(17, 20000).toHex(' '), kReadReply.toHex(' '));
    const auto closed = [&] {
        int n = 0;
        for (auto& c : silent)
            n += c->closedNow() ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return closed() == ModbusServer::kMaxConnections - ModbusServer::kMaxPerAddress; }))
        << closed();
    // The 16 kept are served like anyone.
    for (auto& c : silent) {
        if (c->closedNow())
            continue;
        ASSERT_TRUE(c->send(kRead));
        EXPECT_EQ(c->receive(17, 20000).size(), 17);
    }
}

TEST_F(ModbusServerTest, SilentConnectionsFromManyAddressesLeaveWithinTheIdleLimit)
{
    server_->setIdleLimitMs(1500);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 1; i <= ModbusServer::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<RawClient>(port_, source(i).c_str()));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    // Every place is taken: the controller waits until the silent ones
    // reach the idle limit from their accept, and is then served (without
    // having to connect again).
    RawClient controller(port_, "127.0.0.100");
    ASSERT_TRUE(controller.connected());
    ASSERT_TRUE(controller.send(kRead));
    ASSERT_EQ(controller.receive(17, 20000).toHex(' '), kReadReply.toHex(' '));
    for (auto& c : silent)
        EXPECT_TRUE(c->closedByServer(20000));
    // The controller keeps its place while it polls.
    ASSERT_TRUE(controller.send(kRead));
    EXPECT_EQ(controller.receive(17, 20000).size(), 17);
}

TEST_F(ModbusServerTest, IdleControllersGiveWayOnlyWhenAPlaceIsNeeded)
{
    server_->setIdleLimitMs(1500);
    // 64 controllers from 64 addresses read once, then go quiet.
    std::vector<std::unique_ptr<RawClient>> quiet;
    for (int i = 1; i <= ModbusServer::kMaxConnections; ++i) {
        quiet.push_back(std::make_unique<RawClient>(port_, source(i).c_str()));
        ASSERT_TRUE(quiet.back()->send(readRequest(i, 0, 4)));
        ASSERT_EQ(quiet.back()->receive(17, 20000).size(), 17) << i;
    }
    // Every place is taken: a newcomer waits until one of them has been
    // quiet for the idle limit.
    RawClient waiting(port_, "127.0.0.100");
    ASSERT_TRUE(waiting.send(kRead));
    // The newcomer is served once the quietest one has given way, which is
    // the first (quiet the longest); the others keep their places.
    ASSERT_EQ(waiting.receive(17, 20000).toHex(' '), kReadReply.toHex(' '));
    EXPECT_TRUE(quiet.front()->closedByServer(20000));
    for (size_t i = 1; i < quiet.size(); i += 9) {
        ASSERT_FALSE(quiet[i]->closedNow()) << i;
        ASSERT_TRUE(quiet[i]->send(kRead));
        EXPECT_EQ(quiet[i]->receive(17, 20000).size(), 17) << i;
    }
}

TEST_F(ModbusServerTest, PartialFrameIdleTooLongIsClosed)
{
    server_->setIdleLimitMs(300);
    RawClient quiet(port_);
    ASSERT_TRUE(quiet.send(kRead));
    EXPECT_EQ(quiet.receive(17).size(), 17);
    RawClient partial(port_);
    ASSERT_TRUE(partial.send(kRead.left(5)));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(partial.closedByServer(3000));
    EXPECT_GE(clock.elapsed(), 250);
    // A connection that has had its answers and owes nothing stays open
    // while places are free.
    EXPECT_TRUE(quiet.receiveAny(500).isEmpty());
    ASSERT_TRUE(quiet.send(kRead));
    EXPECT_EQ(quiet.receive(17).size(), 17);
}

TEST_F(ModbusServerTest, ReadsFollowTheGuiThreadsState)
{
    // The state changes in an event of the GUI thread, whose loop then goes
    // idle.
    QTimer::singleShot(0, [this] {
        runState_ = 3;
        uiState_ = 2;
        runDetect_ = 1;
        allNum_[2] = 70001;
    });
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    RawClient c(port_);
    ASSERT_TRUE(c.send(kRead));
    EXPECT_EQ(c.receive(17).toHex(' '), hex("00 01 00 00 00 0b 01 03 08 00 00 00 02 11 71 00 07").toHex(' '));
}

TEST_F(ModbusServerTest, ClearRunsInTheGuiThreadAndShowsAtOnce)
{
    QByteArray reply, after;
    ASSERT_TRUE(whilePumping([&] {
        RawClient c(port_);
        c.send(writeRequest(2, 4, {1}));
        reply = c.receive(12);
        c.send(kRead);
        after = c.receive(17);
    }));
    EXPECT_EQ(reply.toHex(' '), hex("00 02 00 00 00 06 01 10 00 04 00 01").toHex(' '));
    EXPECT_EQ(clears_, 1);
    EXPECT_TRUE(clearedInGui_);
    // Register 2 drops to 0 at once; register 3 keeps its value.
    EXPECT_EQ(after.toHex(' '), hex("00 01 00 00 00 0b 01 03 08 00 01 00 00 00 00 00 07").toHex(' '));
}

TEST_F(ModbusServerTest, ClearNotTakenInTimeIsRefusedAndNeverRuns)
{
    server_->setClearWaitMs(200);
    QByteArray reply;
    // This thread (the GUI thread) handles no event meanwhile.
    std::thread t([&] {
        RawClient c(port_);
        c.send(writeRequest(2, 4, {1}));
        reply = c.receive(9);
    });
    t.join();
    EXPECT_EQ(reply.toHex(' '), hex("00 02 00 00 00 03 01 90 04").toHex(' '));
    QTest::qWait(50);
    EXPECT_EQ(clears_, 0);
    EXPECT_EQ(allNum_[0], 70000);
}

TEST_F(ModbusServerTest, StopsQuicklyWhileClientsPollOrWaitForAClear)
{
    server_->setClearWaitMs(60000);
    Pollers pollers(port_, 16);
    QElapsedTimer wait;
    wait.start();
    while (pollers.answered() < 200 && wait.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_GE(pollers.answered(), 200);
    // Then one client waits for a clear that this thread never takes, which
    // holds the worker.
    std::thread writer([&] {
        RawClient c(port_);
        c.send(writeRequest(9, 4, {1}));
        c.receiveAny(5000);
    });
    QThread::msleep(200);
    QElapsedTimer clock;
    clock.start();
    server_.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    writer.join();
    QTest::qWait(20);
    EXPECT_EQ(clears_, 0);
}

TEST(ModbusServerPort, TakenPortIsLoggedAndTheServerStaysStopped)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    moldtest::MessageCapture log;
    ModbusServer server([] { return modbus::Registers(); }, [] {}, QHostAddress::LocalHost, holder.serverPort());
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(log.count(QStringLiteral("port %1").arg(holder.serverPort())), 1) << log.lines().join("\n").toStdString();
    // Started again on a free port, it serves.
    ASSERT_TRUE(server.reAction(QHostAddress::LocalHost, 0));
    RawClient c(server.listeningPort());
    ASSERT_TRUE(c.send(kRead));
    EXPECT_EQ(c.receive(17).size(), 17);
}

// The Modbus server of the real main window (simulated cameras and IO
// board) on a loopback port the system chooses: registers through alarms of
// both detections, the clear with its stored counters and no record, a
// taken port, and destroying the window while clients poll.

#include "ModbusClient.h"
#include "services/modbus/ModbusRegistration.h"
#include "services/modbus/ModbusServer.h"

#include "../../app/cycle/CycleFixture.h"
#include "../../support/MessageCapture.h"
#include "app/io/ControlPort.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace modbustest;

namespace {

const char* kCountIni = "[General]\n"
                        "list_allnum=70000, 12, 0, 0, 0, 0, 0, 0\n"
                        "list_failnum=5, 6, 0, 0, 0, 0, 0, 0\n"
                        "list_allcyclenum=300, 301, 0, 0, 0, 0, 0, 0\n"
                        "list_failcyclenum=7, 8, 0, 0, 0, 0, 0, 0\n"
                        "gSyncNGNum=41\n"
                        "gSyncNGcycleNum=9\n";

class ModbusWindow : public cycletest::CycleTest {
protected:
    // Makes the window with its Modbus server on `port` (0: a free one).
    ZaZoDadada* startWithServer(quint16 port = 0)
    {
        writeFile("cnt_net/workspace/count.ini", kCountIni);
        services::hooks().makeModbusServer = [port](ZaZoDadada* w) -> std::shared_ptr<QObject> {
            return services::makeWindowModbusServer(w, QHostAddress::LocalHost, port);
        };
        ZaZoDadada* w = start();
        server_ = dynamic_cast<ModbusServer*>(w->modbusServer.get());
        return w;
    }

    // Registers 0-4, read while the event loop runs.
    QList<int> read()
    {
        QList<int> out;
        settle(30);
        RawClient c(server_->listeningPort());
        c.send(readRequest(1, 0, 5));
        const QByteArray reply = c.receive(19);
        for (int i = 0; i < 5 && reply.size() == 19; ++i)
            out << ((uchar(reply[9 + 2 * i]) << 8) | uchar(reply[10 + 2 * i]));
        return out;
    }

    // A request answered while this thread (the GUI thread) runs its loop.
    QByteArray ask(const QByteArray& request, int replySize)
    {
        QByteArray reply;
        std::atomic<bool> done{false};
        std::thread t([&] {
            RawClient c(server_->listeningPort());
            c.send(request);
            reply = c.receive(replySize);
            done = true;
        });
        waitFor([&] { return done.load(); }, 5000);
        t.join();
        return reply;
    }

    ModbusServer* server_ = nullptr;
};

TEST_F(ModbusWindow, RegistersFollowRunStateAlarmsAndCounters)
{
    ZaZoDadada* w = startWithServer();
    ASSERT_TRUE(server_ && server_->isRunning());
    EXPECT_EQ(read(), (QList<int>{1, 0, 70000 & 0xFFFF, 41, 0}));

    // Product NG: the alarm of detection 0 (detection stopped meanwhile).
    setVerdict(1, 0, false);
    setVerdict(-1, 1, false);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->uiState == 2; }));
    ASSERT_EQ(w->runDetect, 0);
    ASSERT_EQ(w->runState, 3);
    EXPECT_EQ(read(), (QList<int>{0, 1, 70001 & 0xFFFF, 42, 0}));

    // Re-detected OK by the door; the mold detection alarms next.
    setVerdict(1, 0, true);
    pulse(InSafetyDoor, 60);
    ASSERT_TRUE(waitFor([&] { return w->uiState == 2 && w->runDetect == 1; }, 5000));
    ASSERT_TRUE(waitOut(OutAlarm, true));
    const QList<int> mold = read();
    ASSERT_EQ(mold.size(), 5);
    EXPECT_EQ(mold[0], 0);
    EXPECT_EQ(mold[1], 2);
    EXPECT_EQ(mold[2], *std::max_element(gAllNum, gAllNum + 8) & 0xFFFF);
    EXPECT_EQ(mold[3], gSyncNGNum);
}

TEST_F(ModbusWindow, ClearStoresZeroedDetectionCountersWithoutRecord)
{
    startWithServer();
    const int rows = records().size();
    // Function 6 on the clear register changes nothing.
    EXPECT_EQ(ask(hex("00 06 00 00 00 06 01 06 00 04 00 01"), 9).toHex(' '),
              hex("00 06 00 00 00 03 01 86 01").toHex(' '));
    EXPECT_EQ(gAllNum[0], 70000);
    // The value for register 3 is ignored; register 4 gets the 1.
    EXPECT_EQ(ask(writeRequest(5, 3, {7, 1}), 12).toHex(' '),
              hex("00 05 00 00 00 06 01 10 00 03 00 02").toHex(' '));
    const QList<int> zero{0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(countList("list_allnum"), zero);
    EXPECT_EQ(countList("list_failnum"), zero);
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{300, 301, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_failcyclenum"), (QList<int>{7, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countValue("gSyncNGNum"), 41);
    EXPECT_EQ(countValue("gSyncNGcycleNum"), 9);
    EXPECT_EQ(records().size(), rows);
    EXPECT_EQ(read(), (QList<int>{1, 0, 0, 41, 0}));
}

// A clear whose counters reach no file is answered with exception 4 (the
// client knows it is not done); with room again the next one is answered.
TEST_F(ModbusWindow, ClearThatCannotBeStoredIsAnsweredWithAnException)
{
    startWithServer();
    counters::flush();
    QFile::remove(path("cnt_net/workspace/count.ini"));
    ASSERT_TRUE(QDir().mkpath(path("cnt_net/workspace/count.ini/held")));
    EXPECT_EQ(ask(writeRequest(5, 4, {1}), 9).toHex(' '), hex("00 05 00 00 00 03 01 90 04").toHex(' '));

    ASSERT_TRUE(QDir(path("cnt_net/workspace/count.ini")).removeRecursively());
    EXPECT_EQ(ask(writeRequest(6, 4, {1}), 12).toHex(' '), hex("00 06 00 00 00 06 01 10 00 04 00 01").toHex(' '));
    EXPECT_EQ(countList("list_allnum"), (QList<int>{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ModbusWindow, TakenPortIsLoggedAndTheWindowStarts)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    moldtest::MessageCapture log([](QtMsgType) { return false; });
    ZaZoDadada* w = startWithServer(holder.serverPort());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(server_, nullptr);
    EXPECT_FALSE(server_->isRunning());
    EXPECT_EQ(log.count(QStringLiteral("Modbus server: cannot listen on port %1").arg(holder.serverPort())), 1);
    EXPECT_EQ(w->runState, 1);
}

TEST_F(ModbusWindow, DestroyingTheWindowWhileSixteenClientsPollIsQuick)
{
    startWithServer();
    const quint16 port = server_->listeningPort();
    Pollers pollers(port, 16);
    waitFor([&] { return pollers.answered() > 500; }, 5000);
    EXPECT_GT(pollers.answered(), 500);
    QElapsedTimer clock;
    clock.start();
    window_.reset();
    EXPECT_LT(clock.elapsed(), 2000);
}

} // namespace

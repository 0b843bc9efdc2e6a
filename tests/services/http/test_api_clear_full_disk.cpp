// A counter clear over HTTP and over Modbus on a disk too full to store it:
// the clear is answered as not stored (HTTP 500, Modbus exception 4) and
// then leaves every counter as it was, so that asking again is safe; while
// it waits for the disk, the other routes and the other Modbus clients are
// answered. The counter folder
// is a small tmpfs in a mount namespace of the test's own.

#include "ApiFixture.h"

#include "../modbus/ModbusClient.h"
#include "SmallFileSystem.h"
#include "SyncHold.h"
#include "Wait.h"

#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/modbus/ModbusRegistration.h"
#include "services/modbus/ModbusServer.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <thread>

namespace apitest {
namespace {

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

const QString kWorkspace = QStringLiteral("cnt_net/workspace");

class ClearOnFullDisk : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // count.ini's folder on a small disk of its own, with what the
        // installation keeps there.
        const QString staged = path(kWorkspace + "-staged");
        ASSERT_TRUE(QDir().mkpath(path(kWorkspace)));
        ASSERT_TRUE(QDir().rename(path(kWorkspace), staged));
        QString why;
        if (!fs_.mount(path(kWorkspace), qint64(1) << 20, &why))
            GTEST_SKIP() << "needs root for a file system of the test's own (" << why.toStdString() << ")";
        ASSERT_TRUE(moldtest::copyTree(staged, path(kWorkspace)));
        services::hooks().makeModbusServer = [](ZaZoDadada* w) -> std::shared_ptr<QObject> {
            return services::makeWindowModbusServer(w, QHostAddress::LocalHost, 0);
        };
    }
    void TearDown() override
    {
        fs_.unmount();
        ApiTest::TearDown();
    }

    // Every counter of every camera at n, and stored.
    void countTo(int n)
    {
        for (int c = 0; c < 8; ++c)
            gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = n;
        gSyncNGNum = gSyncNGCycleNum = n;
        window()->CountWrite();
        counters::flush();
    }
    QList<int> liveCounters() const
    {
        return {gAllNum[0], gFailNum[1], gAllCycleNum[0], gFailCycleNum[1], gSyncNGNum, gSyncNGCycleNum};
    }

    // A Modbus request answered while this thread (the GUI thread) runs
    // its loop.
    QByteArray modbus(const QByteArray& request, int replySize)
    {
        const quint16 port = dynamic_cast<ModbusServer*>(window()->modbusServer.get())->listeningPort();
        QByteArray reply;
        std::atomic<bool> done{false};
        std::thread t([&] {
            modbustest::RawClient c(port);
            c.send(request);
            reply = c.receive(replySize, 10000);
            done = true;
        });
        waitFor([&] { return done.load(); }, 15000);
        t.join();
        return reply;
    }
    // Function 16 writing 1 to register 4 (and 0 to register 5); the reply
    // of `replySize` bytes (12: done, 9: an exception).
    QByteArray clearByModbus(int tid, int replySize)
    {
        return modbus(modbustest::writeRequest(tid, 4, {1, 0}), replySize);
    }

    moldtest::SmallFileSystem fs_;
};

TEST_F(ClearOnFullDisk, AClearNotStoredLeavesTheCountersAndHoldsNoOtherRoute)
{
    startMonitor();
    ASSERT_TRUE(window()->modbusServer);
    countTo(5);
    const QList<int> counted = liveCounters();
    const QString countIni = path(kWorkspace + "/count.ini");
    const quint16 port = dynamic_cast<ModbusServer*>(window()->modbusServer.get())->listeningPort();

    {
        // count.ini written anew (no old one whose room comes back), its
        // write held in its sync while the disk fills up.
        moldtest::SyncHold hold;
        ASSERT_TRUE(QFile::remove(countIni));
        window()->CountWrite();
        ASSERT_TRUE(moldtest::waitFor([&] { return QFile::exists(countIni + ".writing"); }));
        ASSERT_TRUE(fs_.fill());

        // The clears take effect at once and wait for the disk ...
        auto clear = postLater("set_clear_curcount");
        ASSERT_TRUE(waitFor([] { return gAllCycleNum[0] == 0; }, 10000)) << "the clear never ran";
        QByteArray modbusClear;
        std::atomic<bool> modbusCleared{false};
        std::thread plc([&] {
            modbustest::RawClient c(port);
            c.send(modbustest::writeRequest(8, 4, {1, 0}));
            modbusClear = c.receive(9, 15000);
            modbusCleared = true;
        });
        ASSERT_TRUE(waitFor([] { return counters::unsettledClears() == 2; }, 10000)) << "the Modbus clear never ran";
        // ... while the other routes are answered.
        auto other = postLater("get_product_infos");
        ASSERT_TRUE(waitFor([&] { return other->finished(); }, 10000))
            << "another route waits behind the clear's wait for the disk";
        EXPECT_FALSE(clear->finished()) << "the other route was answered only once the clear gave up waiting for the disk";
        const Reply infos = other->wait();
        EXPECT_EQ(infos.status, 200) << infos.body.toStdString();
        EXPECT_EQ(infos.json().value("result").toObject().value("detect_all").toInt(-1), 0) << "the clear in effect";
        QByteArray read;
        std::atomic<bool> readDone{false};
        std::thread poller([&] {
            modbustest::RawClient c(port);
            c.send(modbustest::readRequest(7, 0, 4));
            read = c.receive(17, 15000);
            readDone = true;
        });
        EXPECT_TRUE(waitFor([&] { return readDone.load(); }, 10000)) << "a Modbus read waits behind a Modbus clear";
        EXPECT_FALSE(modbusCleared) << "the Modbus read was answered only once the clear gave up waiting for the disk";
        poller.join();
        EXPECT_EQ(read.size(), 17);

        // The disk takes the waiting write, then no more: not stored.
        hold.release();
        const Reply r = clear->wait(20000);
        EXPECT_EQ(r.status, 500) << r.body.toStdString();
        EXPECT_EQ(r.json().value("code").toInt(), -1) << r.body.toStdString();
        EXPECT_EQ(r.json().value("msg").toString(), "清除计数未能保存") << r.body.toStdString();
        EXPECT_TRUE(waitFor([&] { return modbusCleared.load(); }, 15000));
        plc.join();
        EXPECT_EQ(modbusClear.toHex(' '), modbustest::hex("00 08 00 00 00 03 01 90 04").toHex(' '));
    }
    // Answered as not stored: nothing happened.
    EXPECT_EQ(liveCounters(), counted) << "the counters after a clear answered as not stored";
    const Reply after = post("get_product_infos");
    EXPECT_EQ(after.json().value("result").toObject().value("detect_all").toInt(-1), 5) << after.body.toStdString();
    EXPECT_TRUE(recordRows("WHERE recordtype = 'API'").isEmpty()) << "a clear recorded that did not happen";

    // The Modbus clear of the detection counters likewise: exception 4,
    // register 2 as before.
    const QByteArray registersBefore = modbus(modbustest::readRequest(7, 0, 4), 17);
    ASSERT_EQ(registersBefore.size(), 17);
    EXPECT_EQ(clearByModbus(10, 9).toHex(' '), modbustest::hex("00 0a 00 00 00 03 01 90 04").toHex(' '));
    EXPECT_EQ(liveCounters(), counted) << "the counters after a Modbus clear answered as not stored";
    EXPECT_EQ(modbus(modbustest::readRequest(7, 0, 4), 17).toHex(' '), registersBefore.toHex(' '));

    // Room again: what is stored are the counters as they were, not a
    // clear; and a clear asked again is stored and answered as done.
    fs_.release();
    window()->CountWrite();
    counters::flush();
    const QByteArray stored = readFile(kWorkspace + "/count.ini");
    for (const char* line : {"list_allnum=5, 5, 5, 5, 5, 5, 5, 5\n", "list_allcyclenum=5, 5, 5, 5, 5, 5, 5, 5\n",
                             "gSyncNGcycleNum=5\n"})
        EXPECT_TRUE(stored.contains(line)) << line << " not in count.ini after the disk took writes again:\n"
                                           << stored.toStdString();
    EXPECT_EQ(clearByModbus(9, 12).toHex(' '), modbustest::hex("00 09 00 00 00 06 01 10 00 04 00 02").toHex(' '));
    EXPECT_EQ(gAllNum[0], 0);
    EXPECT_EQ(gAllCycleNum[0], 5) << "the Modbus clear leaves the cycles";
    const Reply again = post("set_clear_curcount");
    EXPECT_EQ(again.body, R"({"code":0,"msg":"OK","result":{}})");
    EXPECT_EQ(liveCounters(), (QList<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(readFile(kWorkspace + "/count.ini").contains("list_allcyclenum=0, 0, 0, 0, 0, 0, 0, 0\n"));
    EXPECT_EQ(recordRows("WHERE recordtype = 'API'"), QStringList{"API: 清除计数|API"});
    EXPECT_EQ(counters::unsettledClears(), 0);
}

} // namespace
} // namespace apitest

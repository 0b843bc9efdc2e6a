// The statistics of a run on a read-only disk reach ResStatistics.db once
// the disk takes writes again: the day counted meanwhile and count.ini's
// text stored with it, with nothing else happening (no new cycle), and the
// disk watch tells one episode, not a new one right after its end. The
// saves that fail while it lasts write no log line each. The disk is a
// tmpfs in a mount namespace of the test's own.

#include "MessageCapture.h"
#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "Wait.h"
#include "statistics/StatisticsFixture.h"

#include "platform/StorageSpace.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <atomic>

namespace {

using platform::StorageSpace;

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

class StatisticsDiskBackTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QString why;
        if (!fs_.mount(path("fs"), qint64(1) << 20, &why))
            GTEST_SKIP() << "needs root for a file system of the test's own (" << why.toStdString()
                         << "): the disk's return is not tried";
        dir_ = fs_.dir();
        StorageSpace* space = moldtest::watchDisk(dir_);
        QObject::connect(space, &StorageSpace::sigFull, &watch_, [this] { ++begun_; });
        QObject::connect(space, &StorageSpace::sigSpaceReturned, &watch_, [this] { ++ended_; });
        QDir::setCurrent(dir_);
        statistics::setClock([] { return stattest::at("2024-05-01 09:30:00"); });
        statistics::setLayout(2, 2);
        statistics::setCurrentGroup("default");
        statistics::setMorningStart(8);
    }
    void TearDown() override
    {
        ResStatisticsParam::countersText = nullptr;
        statistics::setClock({});
        StorageSpace::instance()->reset();
        QDir::setCurrent(path(""));
        fs_.unmount();
        TempInstallTest::TearDown();
    }
    QString fsPath(const QString& name) const { return QDir(dir_).filePath(name); }

    moldtest::SmallFileSystem fs_;
    QString dir_;
    QObject watch_;
    std::atomic<int> begun_{0};
    std::atomic<int> ended_{0};
};

QString storedCounters(const QString& file)
{
    const QStringList rows =
        stattest::sql(file, {}, QStringLiteral("select value1 from resstatistics where name='countini'"));
    return rows.value(0);
}

} // namespace

// The monitor starts on a disk the kernel turned read-only (SQLite then
// opens ResStatistics.db read-only, without a word) and counts cycles; the
// disk then takes writes again.
TEST_F(StatisticsDiskBackTest, ADayCountedOnAReadOnlyDiskReachesItOnceItTakesWrites)
{
    const QString live = fsPath("ResStatistics.db");
    stattest::sql(fsPath("ResStatisticsNULL.db"), {stattest::kCreate});
    stattest::writeDay(live, "2024-05-01", {});
    stattest::sql(live, {"INSERT INTO resstatistics VALUES ('countini', 'cycles=0', '')"});
    ASSERT_TRUE(fs_.setReadOnly(true));

    QByteArray counters = "cycles=0";
    ResStatisticsParam::countersText = [&counters] { return counters; };
    {
        moldtest::MessageCapture log([](QtMsgType) { return true; });
        ResStatisticsParam model;
        model.init("default", 2);
        // Each cycle saved (and failing) on its own.
        for (int n = 1; n <= 3; ++n) {
            counters = "cycles=" + QByteArray::number(n);
            model.addRecord(0, 0, {true, n != 2}, false);
            model.addRecord(1, 0, {true, true}, true);
            model.waitForDatabase();
        }
        ASSERT_TRUE(moldtest::waitFor([&] { return begun_ == 1; })) << "the read-only disk told";
        EXPECT_EQ(stattest::cyclesOf(stattest::storedRecord(live)), -1) << "stored on a read-only disk";
        for (const char* line : {"Upsert failed", "sqlite:"})
            EXPECT_LE(log.count(line), 1) << log.lines().join('\n').toStdString();

        // Nothing but the disk's return: the day and its counters are saved.
        ASSERT_TRUE(fs_.setReadOnly(false));
        ASSERT_TRUE(moldtest::waitFor([&] { return ended_ >= 1; })) << "the disk's return told";
        EXPECT_TRUE(moldtest::waitFor([&] {
            model.waitForDatabase();
            return stattest::cyclesOf(stattest::storedRecord(live)) == 3 && storedCounters(live) == "cycles=3";
        })) << stattest::cyclesOf(stattest::storedRecord(live)) << " cycles stored, counters "
            << storedCounters(live).toStdString();
        model.waitForDatabase();
        EXPECT_EQ(begun_, 1) << "a new episode began after the disk took writes again";
        EXPECT_EQ(StorageSpace::instance()->state(), StorageSpace::State::Writing);

        // And the next cycle is saved as usual.
        counters = "cycles=4";
        model.addRecord(0, 0, {true, true}, false);
        model.addRecord(1, 0, {true, true}, true);
        model.waitForDatabase();
        EXPECT_EQ(stattest::cyclesOf(stattest::storedRecord(live)), 4);
        EXPECT_EQ(storedCounters(live).toStdString(), "cycles=4");
    }
    EXPECT_EQ(begun_, 1);
    EXPECT_EQ(ended_, 1);
    EXPECT_FALSE(QFile::exists(live + "-wal")) << "the log is folded back at the end";
}

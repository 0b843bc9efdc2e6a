// count.ini on a disk full with its reserve used up, written by the count
// file writer: a text the statistics committed already loses nothing when
// count.ini cannot take it (the counts are on the disk, in the statistics),
// so the disk is not told as one that stores no counts; a text only count.ini
// would hold is. The disk is a tmpfs in a mount namespace of the test's own.

#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "Wait.h"

#include "app/window/Counters.h"
#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {

using platform::StorageSpace;

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

class CountsOnFullDiskTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QString why;
        if (!fs_.mount(path("fs"), qint64(1) << 20, &why))
            GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
        dir_ = fs_.dir();
        moldtest::watchDisk(dir_);
    }
    void TearDown() override
    {
        StorageSpace::instance()->reset();
        fs_.unmount();
        TempInstallTest::TearDown();
    }
    QString fsPath(const QString& name) const { return QDir(dir_).filePath(name); }

    moldtest::SmallFileSystem fs_;
    QString dir_;
};

TEST_F(CountsOnFullDiskTest, CountsTheStatisticsHoldAreNotToldAsHeldInMemory)
{
    const QString reserve = fsPath("storage.reserve");
    const QString countIni = fsPath("count.ini");
    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, 16 * 1024);
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
    gSyncNGNum = gSyncNGCycleNum = 0;
    counters::writeLater(countIni, counters::text());
    counters::flush();
    ASSERT_TRUE(QFile::exists(countIni));

    // Full, the reserve given to another writer and its room taken too.
    ASSERT_TRUE(fs_.fill());
    ASSERT_TRUE(space->reportWriteFailure(QStringLiteral("result picture camera1/detect1/OK"), ENOSPC));
    ASSERT_TRUE(fs_.fill());
    ASSERT_EQ(space->state(), StorageSpace::State::Full);

    struct Case {
        const char* what;
        bool committed;       // the statistics hold the text
        StorageSpace::State state;
    };
    // In this order: the second case turns the disk into one that stores no
    // counts, which the first must not.
    const Case cases[] = {
        {"committed by the statistics", true, StorageSpace::State::Full},
        {"held by count.ini alone", false, StorageSpace::State::Unstored},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int generation = counters::clearAll();
        ++gAllCycleNum[0];
        counters::writeLater(countIni, counters::text(), k.committed);
        counters::flush();
        EXPECT_EQ(counters::waitStored(generation, 10000), k.committed);
        EXPECT_EQ(space->state(), k.state);
        EXPECT_EQ(space->owes(QStringLiteral("count.ini")), !k.committed);
    }
    EXPECT_EQ(StorageSpace::takeUnsaved(reserve).names, QStringList{"count.ini"})
        << "only what no file holds is noted for the next start";

    fs_.release();
    EXPECT_TRUE(moldtest::waitFor([&] { return space->state() == StorageSpace::State::Writing; }));
    counters::writeLater(countIni, counters::text());
    counters::flush();
    EXPECT_TRUE(QFile(countIni).open(QIODevice::ReadOnly));
    for (int c = 0; c < 8; ++c)
        gAllCycleNum[c] = 0;
}

} // namespace

// The disk watch on measurements the test makes up: which failed writes
// begin a full-disk episode, that an episode is reported once and ends once
// when the periodic check finds room, and that reports from other threads
// arrive in the main thread.

#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

using platform::StorageSpace;
using Free = StorageSpace::Free;

constexpr qint64 kLow = 1000;
constexpr qint64 kRecovered = 5000;

class StorageSpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        space_ = StorageSpace::instance();
        space_->reset();
        space_->setThresholds(kLow, kRecovered);
        space_->setCheckInterval(10);
        space_->setMeasure([this](const QString&) {
            QMutexLocker lock(&mutex_);
            ++measured_;
            return free_;
        });
        QObject::connect(space_, &StorageSpace::sigFull, &watch_, [this](const QString& what) {
            ++fulls_;
            lastWhat_ = what;
            fullThread_ = QThread::currentThread();
        });
        QObject::connect(space_, &StorageSpace::sigSpaceReturned, &watch_, [this] { ++returns_; });
    }
    void TearDown() override { space_->reset(); }

    void setFree(qint64 bytes, qint64 inodes = 100, bool ok = true)
    {
        QMutexLocker lock(&mutex_);
        free_.ok = ok;
        free_.bytes = bytes;
        free_.inodes = inodes;
    }
    int measured()
    {
        QMutexLocker lock(&mutex_);
        return measured_;
    }
    // Lets the periodic check look a few more times.
    void checks(int n)
    {
        const int until = measured() + n;
        QTest::qWaitFor([&] { return measured() >= until; }, 5000);
    }

    StorageSpace* space_ = nullptr;
    QObject watch_;
    QMutex mutex_;
    Free free_;
    int measured_ = 0;
    int fulls_ = 0;
    int returns_ = 0;
    QString lastWhat_;
    QThread* fullThread_ = nullptr;
};

TEST_F(StorageSpaceTest, FailedWritesBeginAnEpisodeOnlyWhenTheDiskIsNearlyFull)
{
    const struct {
        const char* name;
        Free free;
        bool full;
    } cases[] = {
        {"plenty of room (a read-only file, a missing folder)", {true, 1 << 20, 100}, false},
        {"just at the low mark", {true, kLow, 100}, false},
        {"below the low mark", {true, kLow - 1, 100}, true},
        {"nothing left", {true, 0, 100}, true},
        {"bytes left but no inode", {true, 1 << 20, 0}, true},
        {"a file system without inode count", {true, 1 << 20, -1}, false},
        {"not measurable", {false, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        space_->reset();
        space_->setThresholds(kLow, kRecovered);
        space_->setMeasure([&c](const QString&) { return c.free; });
        const int before = fulls_;
        space_->reportWriteFailure("count.ini");
        QCoreApplication::processEvents();
        EXPECT_EQ(space_->isFull(), c.full);
        EXPECT_EQ(fulls_ - before, c.full ? 1 : 0);
    }
}

TEST_F(StorageSpaceTest, AnEpisodeIsToldOnceAndEndsWhenTheCheckFindsRoom)
{
    setFree(0);
    space_->reportWriteFailure("result picture");
    space_->reportWriteFailure("statistics");
    space_->reportWriteFailure("record");
    QCoreApplication::processEvents();
    EXPECT_EQ(fulls_, 1);
    EXPECT_EQ(lastWhat_, "result picture") << "the write that met it";

    // Above the low mark but below the recovered one: still full, and
    // further failures tell nothing new.
    setFree(kLow + 10);
    checks(3);
    space_->reportWriteFailure("record");
    EXPECT_TRUE(space_->isFull());
    // An unreadable measurement ends nothing either.
    setFree(1 << 20, 100, false);
    checks(3);
    EXPECT_TRUE(space_->isFull());
    EXPECT_EQ(returns_, 0);

    setFree(kRecovered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returns_ == 1; }, 5000));
    EXPECT_FALSE(space_->isFull());
    EXPECT_FALSE(space_->checking()) << "the checks stop with the episode";
    EXPECT_EQ(fulls_, 1);
    EXPECT_EQ(returns_, 1);

    // A later failure on a full disk is a new episode.
    setFree(0);
    space_->reportWriteFailure("count.ini");
    QCoreApplication::processEvents();
    EXPECT_EQ(fulls_, 2);
    setFree(1 << 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returns_ == 2; }, 5000));
}

TEST_F(StorageSpaceTest, ReportsFromOtherThreadsArriveInTheMainThread)
{
    setFree(0);
    std::atomic<int> done{0};
    QThread* writers[4];
    for (QThread*& t : writers) {
        t = QThread::create([&] {
            for (int i = 0; i < 50; ++i)
                space_->reportWriteFailure("result picture");
            ++done;
        });
        t->start();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 4 && fulls_ >= 1 && space_->checking(); }, 5000));
    for (QThread* t : writers) {
        t->wait();
        delete t;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fulls_, 1);
    EXPECT_EQ(fullThread_, QThread::currentThread());
    // The checks run in the main thread too, started by the queued call.
    setFree(1 << 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returns_ == 1; }, 5000));
}

TEST_F(StorageSpaceTest, MeasuresTheRealFileSystem)
{
    const Free here = StorageSpace::measure(".");
    ASSERT_TRUE(here.ok);
    EXPECT_GT(here.bytes, 0);
    EXPECT_FALSE(StorageSpace::measure("/no/such/folder/at/all").ok);
}

} // namespace

// The disk watch on measurements the test makes up: which failed writes
// begin an episode and of what kind (full, read-only, failing), that an
// episode is reported once, its changes of kind once each, and that it ends
// once when the periodic check finds the disk writable with room; reports
// from other threads arrive in the main thread.

#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>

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
        QObject::connect(space_, &StorageSpace::sigChanged, &watch_, [this] { ++changes_; });
    }
    void TearDown() override { space_->reset(); }

    void setFree(qint64 bytes, qint64 inodes = 100, bool ok = true, bool readOnly = false)
    {
        QMutexLocker lock(&mutex_);
        free_.ok = ok;
        free_.bytes = bytes;
        free_.inodes = inodes;
        free_.readOnly = readOnly;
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
    int changes_ = 0;
    QString lastWhat_;
    QThread* fullThread_ = nullptr;
};

TEST_F(StorageSpaceTest, EveryFailedWriteIsDecidedByTheDiskAndTheError)
{
    using State = StorageSpace::State;
    const Free room{true, 1 << 20, 100, false};
    const struct {
        const char* name;
        Free free;
        int error;
        const char* what;
        State state;
    } cases[] = {
        {"room, no reason (a missing folder)", room, 0, "count.ini", State::Writing},
        {"room, permission denied", room, EACCES, "record", State::Writing},
        {"just at the low mark", {true, kLow, 100, false}, 0, "result picture", State::Writing},
        {"below the low mark: a picture", {true, kLow - 1, 100, false}, 0, "result picture", State::Full},
        {"below the low mark: counts, no reserve to give", {true, kLow - 1, 100, false}, ENOSPC, "count.ini",
         State::Unstored},
        {"nothing left", {true, 0, 100, false}, 0, "result picture", State::Full},
        {"bytes left but no inode", {true, 1 << 20, 0, false}, 0, "result picture", State::Full},
        {"a file system without inode count", {true, 1 << 20, -1, false}, 0, "result picture", State::Writing},
        {"room, but the writer met ENOSPC (a quota)", room, ENOSPC, "result picture", State::Full},
        {"a read-only file system", {true, 1 << 20, 100, true}, 0, "count.ini", State::ReadOnly},
        {"read-only and full", {true, 0, 0, true}, ENOSPC, "statistics", State::ReadOnly},
        {"room, the writer met EROFS", room, EROFS, "record", State::ReadOnly},
        {"room, the writer met EIO", room, EIO, "statistics", State::Failing},
        {"not measurable, EIO", {false, 0, 0, false}, EIO, "count.ini", State::Failing},
        {"not measurable, no reason", {false, 0, 0, false}, 0, "count.ini", State::Writing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        space_->reset();
        space_->setThresholds(kLow, kRecovered);
        space_->setMeasure([&c](const QString&) { return c.free; });
        const int before = fulls_;
        EXPECT_FALSE(space_->reportWriteFailure(c.what, c.error)) << "no reserve kept: nothing to try again with";
        QCoreApplication::processEvents();
        EXPECT_EQ(space_->state(), c.state);
        EXPECT_EQ(space_->isFull(), c.state != State::Writing);
        EXPECT_EQ(fulls_ - before, c.state != State::Writing ? 1 : 0) << "told at once, once";
    }
}

TEST_F(StorageSpaceTest, AReadOnlyOrFailingDiskIsToldAndEndsWhenItTakesWritesAgain)
{
    using State = StorageSpace::State;
    // A disk turned read-only while cycles run: the next write of counts
    // begins the episode, the following writes tell nothing new.
    setFree(1 << 20, 100, true, true);
    space_->reportWriteFailure("count.ini", EROFS, 1);
    space_->reportWriteFailure("statistics", EROFS);
    space_->reportWriteFailure("result picture");
    QCoreApplication::processEvents();
    EXPECT_EQ(space_->state(), State::ReadOnly);
    EXPECT_EQ(fulls_, 1);
    EXPECT_EQ(changes_, 0);
    checks(3);
    EXPECT_EQ(space_->state(), State::ReadOnly) << "still refused";
    setFree(1 << 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returns_ == 1; }, 5000));
    EXPECT_EQ(space_->state(), State::Writing);

    // A disk reporting I/O errors that then has too little room: the kind
    // changes once (told), and the episode ends with the room.
    space_->reportWriteFailure("record", EIO);
    QCoreApplication::processEvents();
    EXPECT_EQ(space_->state(), State::Failing);
    EXPECT_EQ(fulls_, 2);
    setFree(0);
    space_->reportWriteFailure("record", ENOSPC);
    QCoreApplication::processEvents();
    EXPECT_EQ(space_->state(), State::Unstored);
    EXPECT_EQ(changes_, 1);
    setFree(kRecovered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returns_ == 2; }, 5000));
    EXPECT_EQ(fulls_, 2);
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

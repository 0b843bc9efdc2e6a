// The disk watch on measurements the test makes up: which failed writes
// begin an episode and of what kind (full, read-only, failing), that an
// episode is reported once, its changes of kind once each, and that it ends
// once when the periodic check finds the disk writable with room; reports
// from other threads arrive in the main thread. A read-only or failing disk
// is judged by a new file it must take (the probe), in a pool thread: a
// disk that keeps failing is told once, one that failed once ends its
// episode when it takes writes, even when the start's note was never made.
// A writer's ENOSPC with room on the disk is that writer's fault, not a
// full disk. A fault of a writer that goes on writing (count.ini,
// statistics, records, the pictures of one camera's folder) or of a save
// that is not done until written (config.json, the good copy of PARAM.db)
// ends only by that writer's write through the call that failed, never by
// the probe, and holds no other writer; SQLite's read-only answer is a write error; write faults that
// come again soon are logged once with their count; what the operator is
// told comes out in order in the main thread.

#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>

#include "Wait.h"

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
        restart();
        QObject::connect(space_, &StorageSpace::sigFull, &watch_, [this](const QString& what) {
            ++fulls_;
            lastWhat_ = what;
            fullThread_ = QThread::currentThread();
        });
        QObject::connect(space_, &StorageSpace::sigSpaceReturned, &watch_, [this] { ++returns_; });
        QObject::connect(space_, &StorageSpace::sigChanged, &watch_, [this] { ++changes_; });
    }
    void TearDown() override { space_->reset(); }
    // The watch as at start, checking every 10 ms and measuring the free room
    // setFree() gives.
    void restart()
    {
        space_->reset();
        space_->setThresholds(kLow, kRecovered);
        space_->setCheckInterval(10);
        space_->setMeasure([this](const QString&) {
            QMutexLocker lock(&mutex_);
            ++measured_;
            return free_;
        });
    }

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
        EXPECT_TRUE(moldtest::waitFor([&] { return measured() >= until; })) << "the periodic check stopped looking";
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
        // No room for one file while the disk has the room a full disk's end
        // asks for: that writer's own fault, not a full disk.
        {"room, but the writer met ENOSPC", room, ENOSPC, "result picture camera4/detect1/OK", State::Failing},
        {"room, the bookkeeping met ENOSPC", room, ENOSPC, "count.ini", State::Failing},
        {"less room than a full disk's end asks for, ENOSPC", {true, kRecovered - 1, 100, false}, ENOSPC,
         "result picture camera4/detect1/OK", State::Full},
        {"room, but the writer met EDQUOT (a quota)", room, EDQUOT, "result picture", State::Full},
        {"not measurable, ENOSPC", {false, 0, 0, false}, ENOSPC, "result picture", State::Full},
        {"a read-only file system", {true, 1 << 20, 100, true}, 0, "count.ini", State::ReadOnly},
        {"read-only and full", {true, 0, 0, true}, ENOSPC, "statistics", State::ReadOnly},
        {"room, the writer met EROFS", room, EROFS, "record", State::ReadOnly},
        {"room, the writer met EIO", room, EIO, "statistics", State::Failing},
        // SQLite reopened the file read-only by itself after a failed write.
        {"room, SQLite answered read-only", room, StorageSpace::sqliteErrno("8", "attempt to write a readonly database"),
         "statistics", State::Failing},
        {"room, SQLite's read-only text without a code", room,
         StorageSpace::sqliteErrno("", "attempt to write a readonly database Unable to fetch row"), "record",
         State::Failing},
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
        EXPECT_EQ(space_->inEpisode(), c.state != State::Writing);
        EXPECT_EQ(space_->holdsEveryWriter(), c.state != State::Writing && c.state != State::Failing)
            << "a writer's own fault holds no other writer";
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
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 1; }));
    EXPECT_EQ(space_->state(), State::Writing);

    // A disk reporting I/O errors that then has too little room: the kind
    // changes once (told); with the room back the records' own fault is
    // left (it ends only by rows written), and the episode ends with it.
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
    ASSERT_TRUE(moldtest::waitFor([&] { return changes_ == 2; }));
    EXPECT_EQ(space_->state(), State::Failing) << "room again, the records' fault left";
    EXPECT_EQ(returns_, 1);
    space_->wrote("record");
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 2; }));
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
    EXPECT_TRUE(space_->inEpisode());
    // An unreadable measurement ends nothing either.
    setFree(1 << 20, 100, false);
    checks(3);
    EXPECT_TRUE(space_->inEpisode());
    EXPECT_EQ(returns_, 0);

    setFree(kRecovered);
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 1; }));
    EXPECT_FALSE(space_->inEpisode());
    EXPECT_FALSE(space_->checking()) << "the checks stop with the episode";
    EXPECT_EQ(fulls_, 1);
    EXPECT_EQ(returns_, 1);

    // A later failure on a full disk is a new episode.
    setFree(0);
    space_->reportWriteFailure("count.ini");
    QCoreApplication::processEvents();
    EXPECT_EQ(fulls_, 2);
    setFree(1 << 20);
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 2; }));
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
    ASSERT_TRUE(moldtest::waitFor([&] { return done == 4 && fulls_ >= 1 && space_->checking(); }));
    for (QThread* t : writers) {
        t->wait();
        delete t;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fulls_, 1);
    EXPECT_EQ(fullThread_, QThread::currentThread());
    // The checks run in the main thread too, started by the queued call.
    setFree(1 << 20);
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 1; }));
}

TEST_F(StorageSpaceTest, AReadOnlyOrFailingDiskEndsOnlyWhenItTakesANewFile)
{
    using State = StorageSpace::State;
    const struct {
        const char* name;
        int began;       // the writer's error that began the episode
        int probe;       // what the probe's new file met
        qint64 bytes;    // room measured
        State after;     // the state once the checks settled
        int returns;     // ends told
        int changes;     // changes of kind told
    } cases[] = {
        {"failing, new files still fail", EIO, EIO, 1 << 20, State::Failing, 0, 0},
        {"failing, the disk takes a new file", EIO, 0, 1 << 20, State::Writing, 1, 0},
        {"failing, a new file meets no room", EIO, ENOSPC, kLow + 10, State::Full, 0, 1},
        {"failing, taken, too little room", EIO, 0, kLow + 10, State::Full, 0, 1},
        {"failing, now refused", EIO, EROFS, 1 << 20, State::ReadOnly, 0, 1},
        {"failing, an error without a name", EIO, EPERM, 1 << 20, State::Failing, 0, 0},
        {"read-only, new files still refused", EROFS, EROFS, 1 << 20, State::ReadOnly, 0, 0},
        {"read-only, the disk takes a new file", EROFS, 0, 1 << 20, State::Writing, 1, 0},
        {"read-only, new files fail", EROFS, EIO, 1 << 20, State::ReadOnly, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        setFree(c.bytes);
        std::atomic<int> probes{0};
        space_->setProbe([&](const QString&) {
            ++probes;
            return c.probe;
        });
        const int fulls = fulls_, returns = returns_, changes = changes_;
        // A writer that writes only now and then: the probe judges it.
        space_->reportWriteFailure("PARAM.db", c.began);
        const State began = space_->state();
        // Settled: a change made and told, or a few probes that changed nothing.
        ASSERT_TRUE(moldtest::waitFor([&] {
            return space_->state() == c.after && returns_ - returns == c.returns && changes_ - changes == c.changes
                && (c.after != began || probes >= 3);
        }));
        // A few more checks tell nothing more (once ended, none runs).
        if (c.after != State::Writing)
            checks(2);
        QCoreApplication::processEvents();
        EXPECT_EQ(space_->state(), c.after);
        EXPECT_EQ(fulls_ - fulls, 1) << "the episode is told once";
        EXPECT_EQ(returns_ - returns, c.returns);
        EXPECT_EQ(changes_ - changes, c.changes);
    }
}

TEST_F(StorageSpaceTest, ChecksRunOffTheMainThreadAndHoldNoLockWhileTheyProbe)
{
    QThread* main = QThread::currentThread();
    std::atomic<bool> inMain{false};
    std::atomic<bool> probing{false};
    QSemaphore release;
    std::atomic<bool> reported{false};
    space_->setMeasure([&](const QString&) {
        // (The report itself measures in the writer's thread, here the main one.)
        if (reported && QThread::currentThread() == main)
            inMain = true;
        return Free{true, 1 << 20, 100, false};
    });
    space_->setProbe([&](const QString&) {
        if (QThread::currentThread() == main)
            inMain = true;
        probing = true;
        // A slow sync: held until the main thread has read the state.
        release.acquire();
        return 0;
    });
    space_->reportWriteFailure("PARAM.db", EIO);
    reported = true;
    ASSERT_TRUE(moldtest::waitFor([&] { return probing.load(); })) << "the check probes";
    EXPECT_EQ(space_->state(), StorageSpace::State::Failing) << "the state is read while the probe syncs";
    EXPECT_TRUE(space_->inEpisode());
    release.release();
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 1; }));
    EXPECT_FALSE(inMain) << "no measurement or probe in the main thread";
}

// The reserve kept in dir without its files: as after the start's first
// write (the note) failed. A folder in the note's place makes it fail;
// it is gone again afterwards.
QString keepWithoutFiles(StorageSpace* space, const QString& dir)
{
    const QString reserve = QDir(dir).filePath("storage.reserve");
    QDir(dir).mkdir("storage.reserve.unsaved");
    space->keepReserve(reserve, 4096);
    QDir(dir).rmdir("storage.reserve.unsaved");
    return reserve;
}

// The probe itself on a real folder, and the start's note that a failed
// first write never made.
TEST_F(StorageSpaceTest, AFailingDiskWhoseNoteWasNeverMadeEndsWhenItTakesWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    space_->reset();
    space_->setFolder(dir.path());
    space_->setThresholds(1, 1);
    space_->setCheckInterval(10);
    QObject::connect(space_, &StorageSpace::sigSpaceReturned, &watch_, [this] { ++returns_; });
    // As after the start's first write (the note) met an I/O error.
    const QString reserve = keepWithoutFiles(space_, dir.path());
    ASSERT_FALSE(QFile::exists(reserve + ".unsaved"));
    const int fulls = fulls_;
    space_->reportWriteFailure("reserve", EIO);
    EXPECT_EQ(space_->state(), StorageSpace::State::Failing);
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ >= 1; })) << "the disk takes writes: the episode ends";
    EXPECT_EQ(space_->state(), StorageSpace::State::Writing);
    EXPECT_EQ(fulls_ - fulls, 1);
    EXPECT_FALSE(space_->reserveGiven()) << "the reserve stands again";
    EXPECT_EQ(QFileInfo(reserve + ".unsaved").size(), 512) << "the note is made";
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("storage.probe"))) << "the probe leaves nothing";
}

TEST_F(StorageSpaceTest, TheNoteNamesTheKindOfEpisodeThatKeptTheBookkeepingFromTheDisk)
{
    const Free room{true, 1 << 20, 100, false};
    const struct {
        const char* name;
        Free free;
        int error;
        const char* cause;
    } cases[] = {
        {"input/output errors", room, EIO, "failing"},
        {"refused writes", room, EROFS, "read-only"},
        // The next start names write errors, not a read-only disk.
        {"SQLite answered read-only on a writable disk", room, StorageSpace::sqliteErrno("8"), "failing"},
        {"no room, no reserve left", {true, 0, 0, false}, ENOSPC, "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        space_->reset();
        space_->setFolder(dir.path());
        space_->setThresholds(kLow, kRecovered);
        space_->setCheckInterval(100000);
        const QString reserve = keepWithoutFiles(space_, dir.path()); // no reserve left to give
        space_->setMeasure([&c](const QString&) { return c.free; });
        space_->reportWriteFailure("count.ini", c.error, 4, 12, 2);
        space_->reportWriteFailure("statistics", c.error);
        // A reset counted after it: its counts are the newest.
        space_->reportWriteFailure("count.ini", c.error, 1, 1, 3);
        const StorageSpace::Unsaved unsaved = StorageSpace::takeUnsaved(reserve);
        EXPECT_EQ(unsaved.names, QStringList({"count.ini", "statistics"}));
        EXPECT_EQ(unsaved.cycles, 4);
        EXPECT_EQ(unsaved.counted, 1);
        EXPECT_EQ(unsaved.generation, 3);
        EXPECT_EQ(unsaved.cause, c.cause);
        EXPECT_TRUE(StorageSpace::takeUnsaved(reserve).names.isEmpty()) << "taken once";
    }
}

TEST_F(StorageSpaceTest, AWritersFaultEndsOnlyByAWriteThroughTheCallThatFailed)
{
    using State = StorageSpace::State;
    constexpr unsigned kRows = filecopy::kWrite | filecopy::kSync;
    const struct {
        const char* name;
        const char* failed; // the writer that met EIO
        unsigned calls;     // the calls that failed
        int probe;          // what the checks' new file meets
        const char* wrote;  // then this writer writes (nullptr: none)
        unsigned through;   // through these calls
        bool ends;
    } cases[] = {
        {"count.ini's syncs fail, new files are taken", "count.ini", filecopy::kSync, 0, nullptr, 0, false},
        {"count.ini's syncs fail, the statistics are written", "count.ini", filecopy::kSync, 0, "statistics",
         filecopy::kAllCalls, false},
        {"count.ini's renames fail, a write without a rename", "count.ini", filecopy::kRename, 0, "count.ini", kRows,
         false},
        {"count.ini's syncs fail, count.ini written whole", "count.ini", filecopy::kSync, 0, "count.ini",
         filecopy::kAllCalls, true},
        {"the statistics fail, the statistics are saved", "statistics", filecopy::kAllCalls, 0, "statistics",
         filecopy::kAllCalls, true},
        {"the records' day rotation fails, rows are written", "record", filecopy::kAllCalls, 0, "record", kRows,
         false},
        {"a row's sync fails, rows are written", "record", kRows, 0, "record", kRows, true},
        {"count.ini written while new files fail", "count.ini", filecopy::kNewFile, EIO, "count.ini",
         filecopy::kAllCalls, true},
        {"PARAM.db fails, new files are taken", "PARAM.db", filecopy::kAllCalls, 0, nullptr, 0, true},
        {"PARAM.db fails, new files still fail", "PARAM.db", filecopy::kAllCalls, EIO, nullptr, 0, false},
        // The network settings' and the good copy's saves: not done until
        // written again, whatever the disk takes meanwhile.
        {"config.json fails, new files are taken", "config.json", filecopy::kAllCalls, 0, nullptr, 0, false},
        {"config.json fails, then written again", "config.json", filecopy::kAllCalls, 0, "config.json",
         filecopy::kAllCalls, true},
        {"the good copy's rename fails, new files are taken", "PARAM.db.good", filecopy::kRename, 0, nullptr, 0,
         false},
        {"the good copy's rename fails, PARAM.db itself is saved", "PARAM.db.good", filecopy::kRename, 0, "PARAM.db",
         filecopy::kAllCalls, false},
        {"the good copy's rename fails, then it is written again", "PARAM.db.good", filecopy::kRename, 0,
         "PARAM.db.good", filecopy::kAllCalls, true},
        // One camera's folder: only its own picture written ends it.
        {"a picture's folder fails, new files are taken", "result picture camera2/detect1/NG", filecopy::kAllCalls, 0,
         nullptr, 0, false},
        {"a picture's folder fails, another folder of the camera takes one", "result picture camera2/detect1/NG",
         filecopy::kAllCalls, 0, "result picture camera2/detect1/OK", filecopy::kAllCalls, false},
        {"a picture's folder fails, a picture is written there", "result picture camera2/detect1/NG",
         filecopy::kAllCalls, 0, "result picture camera2/detect1/NG", filecopy::kAllCalls, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        setFree(1 << 20);
        std::atomic<int> probes{0};
        space_->setProbe([&](const QString&) {
            ++probes;
            return c.probe;
        });
        int tries = 0;
        QObject asks;
        QObject::connect(space_, &StorageSpace::sigTryAgain, &asks, [&] { ++tries; });
        const int fulls = fulls_, returns = returns_;
        space_->reportWriteFailure(c.failed, EIO, 0, -1, 0, c.calls);
        ASSERT_EQ(space_->state(), State::Failing);
        // A few checks, each probing the disk (or the probe ended it; no
        // probe is made for faults that nothing asks to write again).
        const bool asked = !StorageSpace::endsByItsOwnWrite(c.failed) || StorageSpace::askedAgain(c.failed);
        const int looked = measured();
        ASSERT_TRUE(moldtest::waitFor(
            [&] { return probes >= 4 || returns_ > returns || (!asked && measured() >= looked + 4); }));
        if (!asked) {
            EXPECT_EQ(probes, 0) << "probed for a fault that nothing asks to write again";
        }
        QCoreApplication::processEvents();
        if (c.wrote) {
            EXPECT_EQ(returns_ - returns, 0) << "ended before its writer wrote";
            space_->wrote(c.wrote, c.through);
        }
        if (c.ends)
            EXPECT_TRUE(moldtest::waitFor([&] { return returns_ - returns == 1; }));
        else
            checks(3);
        QCoreApplication::processEvents();
        EXPECT_EQ(space_->state(), c.ends ? State::Writing : State::Failing);
        EXPECT_EQ(returns_ - returns, c.ends ? 1 : 0);
        EXPECT_EQ(fulls_ - fulls, 1) << "told once";
        // (A picture lost is not written again, a save not in force is not
        // repeated: nothing is asked for them.)
        if (!c.ends && c.probe == 0 && StorageSpace::askedAgain(c.failed)) {
            EXPECT_GE(tries, 1) << "the writer is asked to write again while new files are taken";
        }
    }
}

TEST_F(StorageSpaceTest, AReadOnlyDiskWritableAgainWithTheCountsOwnFaultLeftIsFailing)
{
    using State = StorageSpace::State;
    space_->setProbe([](const QString&) { return 0; });
    space_->setCheckInterval(100000); // checked by the test
    setFree(1 << 20, 100, true, true);
    space_->reportWriteFailure("statistics", EROFS);
    EXPECT_EQ(space_->state(), State::ReadOnly);
    // Its own file's syncs fail while the file system is read-only.
    setFree(1 << 20);
    space_->reportWriteFailure("count.ini", EIO, 1, 1, 0, filecopy::kSync);
    EXPECT_EQ(space_->state(), State::ReadOnly);
    space_->checkNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes_, 1) << "writable again: failing";
    EXPECT_EQ(space_->state(), State::Failing);
    EXPECT_EQ(returns_, 0);
    space_->caughtUp("count.ini");
    QCoreApplication::processEvents();
    EXPECT_EQ(space_->state(), State::Writing);
    EXPECT_EQ(returns_, 1);
    EXPECT_EQ(fulls_, 1);
}

// The log lines of the disk watch ("storage: ...") while the test runs.
QStringList gStorageLines;
void keepStorageLines(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith("storage:"))
        gStorageLines << text;
}

TEST_F(StorageSpaceTest, WriteFaultsComingAgainSoonAreLoggedOnceAndCounted)
{
    gStorageLines.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepStorageLines);
    space_->setProbe([](const QString&) { return 0; });
    setFree(1 << 20);
    // Ten episodes of PARAM.db's I/O error, each ended by the probe; the
    // first is told (and logged) at its gathering's end.
    int logged[10] = {};
    space_->reportWriteFailure("PARAM.db", EIO);
    ASSERT_TRUE(moldtest::waitFor([&] {
        return returns_ == 1 && !gStorageLines.filter("not being stored: PARAM.db").isEmpty()
               && !gStorageLines.filter("errors are over").isEmpty();
    })) << gStorageLines.join('\n').toStdString();
    logged[0] = gStorageLines.size();
    for (int i = 1; i < 10; ++i) {
        const int lines = gStorageLines.size();
        space_->reportWriteFailure("PARAM.db", EIO);
        ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == i + 1; }));
        logged[i] = gStorageLines.size() - lines;
    }
    EXPECT_GE(logged[0], 2) << "the first is logged, beginning and end";
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(logged[i], 0) << "episode " << i + 1 << " logged again within the interval";
    EXPECT_EQ(fulls_, 10) << "the writers still see every episode";
    // Once the interval has passed, the count is logged.
    space_->setRetellInterval(0);
    ASSERT_TRUE(moldtest::waitFor([&] { return !gStorageLines.filter("failed again 9 times").isEmpty(); }))
        << gStorageLines.join('\n').toStdString();
    qInstallMessageHandler(before);
    EXPECT_EQ(gStorageLines.filter("failed again").size(), 1) << gStorageLines.join('\n').toStdString();
}

// A note of unsaved writes that the disk does not take (a folder in its
// place) is logged once for the streak, however many writes it is asked
// for, and its end once, with the count.
TEST_F(StorageSpaceTest, ANoteTheDiskDoesNotTakeIsLoggedOncePerStreak)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    space_->setFolder(dir.path());
    keepWithoutFiles(space_, dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkdir("storage.reserve.unsaved"));
    gStorageLines.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepStorageLines);
    setFree(0);
    // Every cycle of counts not stored asks for the note again.
    for (int cycles = 1; cycles <= 20; ++cycles)
        space_->reportWriteFailure("count.ini", ENOSPC, cycles, cycles, 0);
    const QStringList failed = gStorageLines.filter("the note of unsaved writes could not be written");
    ASSERT_TRUE(QDir(dir.path()).rmdir("storage.reserve.unsaved"));
    space_->reportWriteFailure("count.ini", ENOSPC, 21, 21, 0);
    qInstallMessageHandler(before);
    EXPECT_EQ(failed.size(), 1) << gStorageLines.join('\n').toStdString();
    EXPECT_EQ(gStorageLines.filter("the note of unsaved writes written again after 20 failed writes").size(), 1)
        << gStorageLines.join('\n').toStdString();
    EXPECT_TRUE(StorageSpace::takeUnsaved(QDir(dir.path()).filePath("storage.reserve")).names.contains("count.ini"));
}

// "Kind names", as the news come out.
QString newsLine(const platform::DiskNews& n)
{
    static const char* const kNames[] = {"None",       "Full",       "Unstored",    "ReadOnly",
                                         "WriteFaults", "FaultsLeft", "LiveOver",    "Repeats",
                                         "SpaceBack",  "WritesBack", "HeldWritten", "FullAgain"};
    return QString("%1 %2").arg(kNames[int(n.kind)], n.names.join(',')).trimmed();
}

// A full disk ends through the reserve's remake, in a pool thread: its end
// reaches the operator (the box goes, the return is recorded) without any
// further write or check.
TEST_F(StorageSpaceTest, AFullDiskThatEndsThroughTheReservesRemakeIsToldOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    space_->setFolder(dir.path());
    space_->keepReserve(QDir(dir.path()).filePath("storage.reserve"), 4096);
    QStringList told;
    QObject::connect(space_, &StorageSpace::sigNews, &watch_,
                     [&](const platform::DiskNews& n) { told << newsLine(n); });
    setFree(0);
    space_->reportWriteFailure("count.ini", ENOSPC, 1, 1, 0);
    ASSERT_TRUE(moldtest::waitFor([&] { return told.size() == 1; }));
    EXPECT_TRUE(space_->reserveGiven());
    setFree(1 << 20);
    ASSERT_TRUE(moldtest::waitFor([&] { return returns_ == 1; }));
    ASSERT_TRUE(moldtest::waitFor([&] { return told.size() >= 3; })) << told.join('\n').toStdString();
    EXPECT_EQ(told, (QStringList{"Full", "LiveOver", "SpaceBack"}));
    EXPECT_FALSE(space_->reserveGiven()) << "the reserve stands again";
}

TEST_F(StorageSpaceTest, WritersFaultsAndTheFileSystemAreToldInOrderInTheMainThread)
{
    QStringList told;
    bool inMain = true;
    QObject::connect(space_, &StorageSpace::sigNews, &watch_, [&](const platform::DiskNews& n) {
        told << newsLine(n);
        inMain = inMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    std::atomic<int> probe{EIO};
    space_->setProbe([&](const QString&) { return probe.load(); });
    setFree(1 << 20);
    const QString picture = StorageSpace::pictureWriter(2, "/x/alarmimage/camera2/detect1/NG");
    EXPECT_EQ(picture, "result picture camera2/detect1/NG");
    EXPECT_EQ(StorageSpace::subjectOf(picture), "result picture camera2/NG") << "what the folder holds";
    EXPECT_EQ(StorageSpace::pictureCamera(StorageSpace::subjectOf(picture)), 2);
    EXPECT_EQ(StorageSpace::pictureKind(StorageSpace::subjectOf(picture)), 0);
    QThread* writer = QThread::create([&] {
        space_->reportWriteFailure("count.ini", EIO, 1, 1, 0, filecopy::kSync);
        space_->reportWriteFailure(picture, EIO);
        space_->reportWriteFailure(picture, EIO);
    });
    writer->start();
    writer->wait();
    delete writer;
    // Failing together: one telling.
    ASSERT_TRUE(moldtest::waitFor([&] { return told.size() == 1; })) << told.join('\n').toStdString();
    EXPECT_FALSE(space_->holdsEveryWriter());
    // The file system turns read-only while they fail: the check tells it
    // without waiting for a writer's next write.
    setFree(1 << 20, 100, true, true);
    ASSERT_TRUE(moldtest::waitFor([&] { return told.size() == 2; })) << told.join('\n').toStdString();
    EXPECT_TRUE(space_->holdsEveryWriter());
    // Writable again, the writers' faults left: told again.
    setFree(1 << 20);
    probe = 0;
    ASSERT_TRUE(moldtest::waitFor([&] { return told.size() == 3; })) << told.join('\n').toStdString();
    EXPECT_EQ(space_->state(), StorageSpace::State::Failing);
    space_->caughtUp("count.ini");
    space_->wrote(picture);
    ASSERT_TRUE(moldtest::waitFor([&] { return told.size() == 6; })) << told.join('\n').toStdString();
    EXPECT_EQ(told, (QStringList{"WriteFaults count.ini,result picture camera2/NG", "ReadOnly",
                                 "WriteFaults count.ini,result picture camera2/NG",
                                 "FaultsLeft result picture camera2/NG", "LiveOver", "HeldWritten count.ini"}));
    EXPECT_TRUE(inMain);
    EXPECT_EQ(space_->state(), StorageSpace::State::Writing);
}

TEST_F(StorageSpaceTest, MeasuresTheRealFileSystem)
{
    const Free here = StorageSpace::measure(".");
    ASSERT_TRUE(here.ok);
    EXPECT_GT(here.bytes, 0);
    EXPECT_FALSE(StorageSpace::measure("/no/such/folder/at/all").ok);
}

} // namespace

// The statistics' day roll on a disk that stops taking writes: full, turned
// read-only, or reporting input/output errors (on its syncs, or on every new
// file while the files it holds still take writes). The installation folder
// is a small tmpfs in a mount namespace of the test's own; the I/O errors
// come from the preloaded interposer of tools/io-errors, which the test
// steers through its control file.
//
// Each fault must begin one episode of its own kind at the roll, told once;
// what a kill at that moment would leave in the note names the statistics
// whenever the disk does not hold them; the ended day stays whole and goes
// into its archive exactly once when the disk takes writes again (one day
// id in the archive), over a restart as well.

#include "IoErrors.h"
#include "MessageCapture.h"
#include "SmallFileSystem.h"
#include "StatisticsFixture.h"
#include "Wait.h"

#include "platform/StorageSpace.h"
#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace {

using platform::StorageSpace;
using namespace stattest;

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

// The interposer reads its folder and control file from the environment at
// every call: both are set once, before any thread runs, and the small file
// system of every test is mounted on that folder.
QString faultRoot()
{
    static const QString root = QDir::tempPath() + QStringLiteral("/mold-archive-faults-%1").arg(::getpid());
    return root;
}
QString diskDir() { return faultRoot() + QStringLiteral("/disk"); }
QString controlFile() { return faultRoot() + QStringLiteral("/io-errors"); }

const bool kInterposerSteered = moldtest::IoErrors::steer(diskDir(), controlFile());


constexpr qint64 kReserveBytes = 8 * 1024;

class ArchiveFaultTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        moldtest::IoErrors::fail("");
        QString why;
        if (!fs_.mount(diskDir(), qint64(1) << 20, &why))
            GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
        dir_ = fs_.dir();
        QObject::connect(StorageSpace::instance(), &StorageSpace::sigFull, &watch_, [this] { ++told_; });
        QObject::connect(StorageSpace::instance(), &StorageSpace::sigSpaceReturned, &watch_, [this] { ++ended_; });
        startDiskWatch();
        QDir::setCurrent(dir_);
        sql(fsPath("ResStatisticsNULL.db"), {kCreate});
        statistics::setClock([this] { return qint64(clock_); });
        statistics::setLayout(2, 2);
        statistics::setCurrentGroup(QStringLiteral("default"));
        statistics::setMorningStart(8);
        clock_ = at(QStringLiteral("2024-05-01 07:00:00")); // the day of 2024-04-30
    }
    void TearDown() override
    {
        model_.reset();
        moldtest::IoErrors::fail("");
        statistics::setClock({});
        StorageSpace::instance()->reset();
        QDir::setCurrent(path(QString()));
        fs_.unmount();
        QDir(faultRoot()).removeRecursively();
        TempInstallTest::TearDown();
    }

    // The disk watch as a start sets it up (the reserve kept, or made).
    void startDiskWatch()
    {
        StorageSpace* space = moldtest::watchDisk(dir_);
        space->keepReserve(fsPath(StorageSpace::reserveName()), kReserveBytes);
    }
    void startModel()
    {
        model_ = std::make_unique<ResStatisticsParam>();
        model_->init(QStringLiteral("default"), 2);
        model_->waitForDatabase();
    }
    // A restart of the program: the statistics stopped, the disk watch as new.
    void restart()
    {
        model_.reset();
        startDiskWatch();
        startModel();
    }
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i) {
            model_->addRecord(0, 0, {true, true}, false);
            model_->addRecord(1, 0, {true, true}, true);
        }
        model_->waitForDatabase();
    }
    void rollTheDay()
    {
        clock_ = at(QStringLiteral("2024-05-01 08:00:30"));
        model_->checkDate();
        model_->waitForDatabase();
    }
    // The note a kill now would leave for the next start (read as it
    // stands, not taken).
    QString note() const
    {
        QFile in(fsPath(StorageSpace::reserveName() + QStringLiteral(".unsaved")));
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()).trimmed() : QStringLiteral("<none>");
    }
    QString fsPath(const QString& name) const { return QDir(dir_).filePath(name); }
    // A copy of a day file as the disk holds it (with its log), read
    // outside the failing folder: reading it in place may need a new file.
    QString onDisk(const QString& file) const
    {
        const QString copy = path(QStringLiteral("peek/") + QFileInfo(file).fileName());
        QDir(path(QStringLiteral("peek"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("peek")));
        QFile::copy(file, copy);
        QFile::copy(file + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
        return copy;
    }
    // The whole-cycle total of all cameras in a stored day (-1: none).
    int storedCycles(const QString& file) const { return cyclesOf(storedRecord(onDisk(file))); }
    // The ids of the days an archive holds: those merged into it, or the
    // one of the live file moved there.
    QStringList archivedDays(const QString& archive) const
    {
        const QString copy = onDisk(archive);
        QStringList rows = sql(copy, {}, QStringLiteral("select value1 from resstatistics where name='archivedday'"));
        if (rows.isEmpty())
            rows = sql(copy, {}, QStringLiteral("select value1 from resstatistics where name='dayid'"));
        return rows.isEmpty() ? QStringList() : rows.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    QString live() const { return fsPath(QStringLiteral("ResStatistics.db")); }
    QString archive() const { return fsPath(QStringLiteral("ResStatistics/2024-04-30.db")); }

    moldtest::SmallFileSystem fs_;
    QString dir_;
    QObject watch_;
    int told_ = 0;
    int ended_ = 0;
    std::atomic<qint64> clock_{0};
    std::unique_ptr<ResStatisticsParam> model_;
};

enum class Fault { Full, ReadOnly, FailingSyncs, FailingNewFiles };

struct DiskFault {
    Fault fault;
    const char* name;
    QList<StorageSpace::State> states; // the episode the fault begins
    const char* cause;                 // the cause the note gives
    // The files the disk holds still take writes: the new day reaches the
    // live file while the fault lasts.
    bool liveFileTakesWrites;
    // Gone only with a restart (a remount): what the disk took before it
    // is all that is kept.
    bool lastsUntilRestart;
};

void PrintTo(const DiskFault& fault, std::ostream* os) { *os << fault.name; }

class DayRollOnAFaultyDiskTest : public ArchiveFaultTest, public ::testing::WithParamInterface<DiskFault> {};

TEST_P(DayRollOnAFaultyDiskTest, TheEndedDayIsToldOnceKeptAndArchivedOnce)
{
    const DiskFault& c = GetParam();
    if ((c.fault == Fault::FailingSyncs || c.fault == Fault::FailingNewFiles) && !moldtest::IoErrors::interposed())
        GTEST_SKIP() << "needs the I/O error interposer preloaded (tools/io-errors)";
    StorageSpace* space = StorageSpace::instance();
    startModel();
    cycles(4);
    ASSERT_EQ(storedCycles(live()), 4);

    switch (c.fault) {
    case Fault::Full:
        ASSERT_TRUE(fs_.fill()) << fs_.freeBytes() << " bytes still free";
        break;
    case Fault::ReadOnly: {
        // A tmpfs turns read-only only with no file open for writing.
        ResStatisticsDatabase* db = model_->databaseObject();
        QMetaObject::invokeMethod(db, [db] { db->closeLive(); }, Qt::BlockingQueuedConnection);
        QString why;
        ASSERT_TRUE(fs_.setReadOnly(true, &why)) << why.toStdString();
        break;
    }
    case Fault::FailingSyncs:
        moldtest::IoErrors::fail("sync");
        break;
    case Fault::FailingNewFiles:
        moldtest::IoErrors::fail("new");
        break;
    }
    cycles(3);
    rollTheDay();
    cycles(2);

    ASSERT_TRUE(moldtest::waitFor([&] { return told_ >= 1; })) << "the fault told";
    EXPECT_TRUE(c.states.contains(space->state())) << int(space->state());
    if (c.liveFileTakesWrites) {
        EXPECT_EQ(storedCycles(live()), 2) << "the new day in the live file while the disk fails";
    }
    if (c.fault != Fault::ReadOnly) { // a read-only disk takes no note either
        const QString left = note();
        EXPECT_TRUE(storedCycles(live()) == 2 || left.split(' ').contains("statistics"))
            << "statistics not on the disk, and the note does not say so: " << left.toStdString();
        if (!left.isEmpty()) {
            EXPECT_TRUE(left.endsWith(QStringLiteral("disk:") + c.cause)) << left.toStdString();
        }
    }

    int archived = 7;
    int newDay = 2;
    if (c.lastsUntilRestart) {
        // The statistics end with the program; the disk writable again.
        model_.reset();
        ASSERT_TRUE(fs_.setReadOnly(false));
        restart();
        archived = 4; // nothing of the read-only time reached the disk
        newDay = -1;  // the new day starts blank
    } else {
        if (c.fault == Fault::Full) {
            fs_.release();
        } else {
            moldtest::IoErrors::fail("");
        }
        ASSERT_TRUE(moldtest::waitFor([&] { return ended_ >= 1; })) << "the end of the episode";
    }
    ASSERT_TRUE(moldtest::waitFor([&] {
        model_->waitForDatabase();
        return storedCycles(archive()) == archived && storedCycles(live()) == newDay;
    })) << storedCycles(archive()) << " cycles archived, " << storedCycles(live()) << " in the live file";
    cycles(1);
    EXPECT_EQ(space->state(), StorageSpace::State::Writing);
    EXPECT_EQ(told_, 1) << "told once";
    EXPECT_EQ(archivedDays(archive()).size(), 1);

    restart();
    EXPECT_EQ(storedCycles(archive()), archived);
    EXPECT_EQ(archivedDays(archive()).size(), 1) << "archived exactly once";
    EXPECT_EQ(storedCycles(live()), std::max(newDay, 0) + 1);
    EXPECT_EQ(told_, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DayRollOnAFaultyDiskTest,
    ::testing::Values(
        DiskFault{Fault::Full, "Full", {StorageSpace::State::Full, StorageSpace::State::Unstored}, "full", false,
                  false},
        DiskFault{Fault::ReadOnly, "ReadOnly", {StorageSpace::State::ReadOnly}, "read-only", false, true},
        DiskFault{Fault::FailingSyncs, "FailingSyncs", {StorageSpace::State::Failing}, "failing", false, false},
        DiskFault{Fault::FailingNewFiles, "FailingNewFiles", {StorageSpace::State::Failing}, "failing", true,
                  false}),
    [](const ::testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

// An ended day owed to its archive from the last run, on a disk that fails
// every new file: its archive, the first write of the start, tells the
// failing disk; when the disk takes new files again the day is archived once.
TEST_F(ArchiveFaultTest, AnOwedDayOnADiskFailingNewFilesIsToldAtStartAndArchivedOnce)
{
    if (!moldtest::IoErrors::interposed())
        GTEST_SKIP() << "needs the I/O error interposer preloaded (tools/io-errors)";
    // The last run: the archive folder could not be made (a file in its
    // place), so the ended day stayed in the live file.
    ASSERT_TRUE(QFile(fsPath(QStringLiteral("ResStatistics"))).open(QIODevice::WriteOnly));
    startModel();
    cycles(3);
    rollTheDay();
    cycles(1);
    ASSERT_EQ(model_->databaseObject()->owedDate(), QStringLiteral("2024-04-30"));
    model_.reset();
    ASSERT_TRUE(QFile::remove(fsPath(QStringLiteral("ResStatistics"))));
    EXPECT_EQ(told_, 0) << "no fault of the disk";

    moldtest::IoErrors::fail("new");
    restart();
    ASSERT_TRUE(moldtest::waitFor([&] { return told_ >= 1; })) << "the failing disk told at start";
    EXPECT_EQ(StorageSpace::instance()->state(), StorageSpace::State::Failing);
    EXPECT_FALSE(QFile::exists(archive()));
    const QString left = note();
    EXPECT_TRUE(storedCycles(live()) == 1 || left == QStringLiteral("statistics disk:failing"))
        << "statistics not on the disk, and the note does not say so: " << left.toStdString();

    moldtest::IoErrors::fail("");
    ASSERT_TRUE(moldtest::waitFor([&] { return ended_ >= 1; })) << "the end of the episode";
    cycles(2);
    EXPECT_EQ(storedCycles(archive()), 3);
    EXPECT_EQ(archivedDays(archive()).size(), 1);
    EXPECT_EQ(storedCycles(live()), 3);
    EXPECT_EQ(note(), QString()) << "nothing owed any more";

    restart();
    EXPECT_EQ(storedCycles(archive()), 3);
    EXPECT_EQ(archivedDays(archive()).size(), 1) << "archived exactly once";
    EXPECT_EQ(storedCycles(live()), 3);
    EXPECT_EQ(told_, 1) << "told once";
}

} // namespace

namespace {

// Only ResStatistics.db fails (its syncs, or its writes; the rest of the disk
// takes new files, so every check's probe goes through): one episode, told
// once, that lasts while the file fails however many cycles and checks come,
// and ends once when a save of the day works again; the day is whole.
TEST_F(ArchiveFaultTest, TheLiveFilesFaultLastsUntilASaveOfItWorks)
{
    if (!moldtest::IoErrors::interposed())
        GTEST_SKIP() << "needs the I/O error interposer preloaded (tools/io-errors)";
    for (const char* fault : {"sync:ResStatistics.db", "write:ResStatistics.db"}) {
        SCOPED_TRACE(fault);
        const int told = told_, ended = ended_;
        startModel();
        cycles(2);
        moldtest::MessageCapture log;
        moldtest::IoErrors::fail(fault);
        int tries = 0;
        QObject asked;
        QObject::connect(StorageSpace::instance(), &StorageSpace::sigTryAgain, &asked, [&] { ++tries; });
        // Cycles while the checks find new files taken, time and again.
        for (int i = 0; i < 5 || tries < 5; ++i) {
            cycles(1);
            ASSERT_TRUE(moldtest::waitFor([&] { return tries > i / 2 || tries >= 5; }));
        }
        EXPECT_EQ(told_ - told, 1) << "told once";
        EXPECT_EQ(ended_ - ended, 0) << "ended while ResStatistics.db fails";
        EXPECT_EQ(StorageSpace::instance()->state(), StorageSpace::State::Failing);
        // The statistics' own lines (the disk watch's aside): the streak of
        // failed saves once, not a line for each save tried again.
        const auto ownLines = [&log] {
            int n = 0;
            for (const QString& line : log.lines())
                n += !line.startsWith(QLatin1String("storage:"));
            return n;
        };
        EXPECT_EQ(ownLines(), 1) << log.lines().join('\n').toStdString();
        moldtest::IoErrors::fail("");
        cycles(1);
        ASSERT_TRUE(moldtest::waitFor([&] { return ended_ - ended == 1; })) << "the end once the day is saved";
        EXPECT_EQ(ownLines(), 2) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.count("statistics: ResStatistics.db takes the day again (after "), 1);
        model_.reset();
        EXPECT_EQ(told_ - told, 1);
        EXPECT_EQ(ended_ - ended, 1);
        const int stored = storedCycles(live());
        EXPECT_GE(stored, 3 + 5) << "the day whole";
        restart();
        model_.reset();
        QFile::remove(live());
        QFile::remove(live() + "-wal");
        QFile::remove(live() + "-shm");
        startDiskWatch();
    }
}

} // namespace

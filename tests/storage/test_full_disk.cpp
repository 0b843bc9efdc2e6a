// The program's own files on a full disk: a tmpfs of 1 MiB filled up (in a
// mount namespace of the test's own). Records wait in memory and are
// written once, in order, with their own times; count.ini and the
// statistics day are written whole when there is room, so a cycle counted
// while the disk was full is counted once; a result picture that does not
// fit leaves nothing behind. The disk watch reports one episode and its end.
// With the disk's reserve, the bookkeeping goes on reaching the disk while
// it is full, and what not even the reserve took is noted for the next
// start. A midnight rotation and a statistics day start on the full disk
// keep every row and every cycle, each in the file of its own day.

#include "IoErrors.h"
#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "statistics/StatisticsFixture.h"
#include "images/StorageTestSupport.h"

#include "app/window/Counters.h"
#include "lang/LanguageTable.h"
#include "params/ParamCheck.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"
#include "records/OperationRecords.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QJsonArray>
#include <QSettings>
#include <QTest>

#include <memory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include "Wait.h"

namespace {

using platform::StorageSpace;

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

// The I/O error interposer: steered before any thread runs; it fails
// nothing until a test says what.
const bool kInterposerSteered = moldtest::IoErrors::steer(
        QDir::tempPath(), QDir::tempPath() + QStringLiteral("/mold-full-disk-io-errors-%1").arg(::getpid()));

constexpr qint64 kFsBytes = qint64(1) << 20;

class FullDiskTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QString why;
        if (!fs_.mount(path("fs"), kFsBytes, &why))
            GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
        dir_ = fs_.dir();
        StorageSpace* space = moldtest::watchDisk(dir_);
        QObject::connect(space, &StorageSpace::sigFull, &watch_, [this] { ++fulls_; });
        QObject::connect(space, &StorageSpace::sigSpaceReturned, &watch_, [this] { ++returns_; });
    }
    void TearDown() override
    {
        delete countSettings_;
        countSettings_ = nullptr;
        StorageSpace::instance()->reset();
        QDir::setCurrent(path(""));
        fs_.unmount();
        TempInstallTest::TearDown();
    }

    QString fsPath(const QString& name) const { return QDir(dir_).filePath(name); }
    // One machine cycle of cameras 1 and 2, stored in count.ini as the
    // monitor stores it; false when it could not be.
    bool storeCycleOfTwoCameras()
    {
        if (!countSettings_)
            countSettings_ = new QSettings(fsPath("count.ini"), QSettings::IniFormat, &countOwner_);
        ++gAllCycleNum[0];
        ++gAllCycleNum[1];
        return counters::store(countSettings_);
    }
    // Entries of the small file system that a failed write could have left.
    QStringList leftovers() const
    {
        QStringList out;
        for (const QString& name : QDir(dir_).entryList(QDir::Files))
            if (name.contains(QLatin1String(".part")) || name.endsWith(QLatin1String("-journal"))
                || name.contains(QLatin1String(".ini.")))
                out << name;
        return out;
    }
    // Fills the disk; the episode is reported by the first failed write.
    void fill() { ASSERT_TRUE(fs_.fill()) << fs_.freeBytes() << " bytes still free"; }
    void reserveKeepsEveryCycle(const QByteArray& sqliteFault);
    bool waitReturned(int count)
    {
        return moldtest::waitFor([&] { return returns_ >= count; });
    }

    moldtest::SmallFileSystem fs_;
    QString dir_;
    QObject watch_;
    int fulls_ = 0;
    int returns_ = 0;
    QObject countOwner_;
    QSettings* countSettings_ = nullptr; // count.ini, held by countOwner_
};

TEST_F(FullDiskTest, RecordsWaitForRoomAndAreWrittenOnceInOrder)
{
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", fsPath("RECORD.db")));
    QDateTime now(QDate(2026, 3, 2), QTime(9, 0, 0));
    OperationRecords records(dir_, [&] { return now; });
    QStringList sent;
    records.setCompanionHook([&](const QJsonObject& row) { sent << row.value("remarks").toString(); });
    records.InsertRecord("before", "info");
    records.waitWritten();

    fill();
    now = now.addSecs(5);
    records.InsertRecord("disk full", "info");
    records.waitWritten();
    now = now.addSecs(5);
    records.InsertRecord("alarm", "run");
    records.waitWritten();
    EXPECT_EQ(records.pendingCount(), 2);
    EXPECT_TRUE(moldtest::waitFor([&] { return fulls_ == 1; }));
    EXPECT_TRUE(StorageSpace::instance()->holdsEveryWriter());
    EXPECT_FALSE(records.flushPending()) << "still no room";

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    now = now.addSecs(60);
    EXPECT_TRUE(records.flushPending());
    EXPECT_EQ(records.pendingCount(), 0);
    records.InsertRecord("after", "info");
    records.waitWritten();
    records.close();

    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fullDiskRows");
        db.setDatabaseName(fsPath("RECORD.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q("select recordtime, remarks, recordtype from RECORD order by rowid", db);
        while (q.next())
            rows << q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString();
    }
    QSqlDatabase::removeDatabase("fullDiskRows");
    EXPECT_EQ(rows, (QStringList{"09.00.00 before info", "09.00.05 disk full info", "09.00.10 alarm run",
                                 "09.01.10 after info"}));
    EXPECT_EQ(sent, (QStringList{"before", "disk full", "alarm", "after"})) << "each row reaches the companion once";
    EXPECT_EQ(fulls_, 1) << "one episode";
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(FullDiskTest, CountsOfCyclesOnAFullDiskAreWrittenOnceWhenThereIsRoom)
{
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
    gSyncNGNum = gSyncNGCycleNum = 0;
    QObject owner;
    QSettings* settings = new QSettings(fsPath("count.ini"), QSettings::IniFormat, &owner);
    auto cycle = [&](bool ng) {
        ++gAllCycleNum[0];
        gAllNum[0] += 2;
        if (ng) {
            ++gFailCycleNum[0];
            ++gSyncNGCycleNum;
        }
        return counters::store(settings);
    };
    auto onDisk = [&](const char* key) {
        QFile f(fsPath("count.ini"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(QByteArray(key) + "="))
                return line.mid(int(qstrlen(key)) + 1).split(',').first().trimmed().toInt();
        return -1;
    };

    ASSERT_TRUE(cycle(false));
    fill();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(cycle(i == 2)) << "cycle " << i;
    EXPECT_EQ(onDisk("list_allcyclenum"), 1) << "the file keeps what it had";
    EXPECT_TRUE(moldtest::waitFor([&] { return fulls_ == 1; }));
    EXPECT_EQ(settings->parent(), &owner) << "the new settings object keeps the owner";

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    ASSERT_TRUE(cycle(false));
    EXPECT_EQ(onDisk("list_allcyclenum"), 7);
    EXPECT_EQ(onDisk("list_allnum"), 14);
    EXPECT_EQ(onDisk("list_failcyclenum"), 1);
    EXPECT_EQ(onDisk("gSyncNGcycleNum"), 1);
    ASSERT_TRUE(cycle(false));
    EXPECT_EQ(onDisk("list_allcyclenum"), 8) << "later writes count on from there";
    EXPECT_EQ(leftovers(), QStringList());
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
    gSyncNGNum = gSyncNGCycleNum = 0;
}

// The whole-cycle total of all cameras in the stored live day (-1: none).
int storedCycles(const QString& file)
{
    return stattest::cyclesOf(stattest::storedRecord(file));
}

TEST_F(FullDiskTest, StatisticsOfAFullDiskAreSavedWholeWhenThereIsRoom)
{
    QDir::setCurrent(dir_);
    stattest::sql(fsPath("ResStatisticsNULL.db"), {stattest::kCreate});
    const qint64 clock = stattest::at("2024-05-01 09:30:00");
    statistics::setClock([clock] { return clock; });
    statistics::setLayout(2, 2);
    statistics::setCurrentGroup("default");
    statistics::setMorningStart(8);
    {
        ResStatisticsParam model;
        model.init("default", 2);
        auto cycle = [&](bool ok) {
            model.addRecord(0, 0, {true, ok}, false);
            model.addRecord(1, 0, {true, true}, true);
        };
        const QString live = fsPath("ResStatistics.db");
        cycle(true);
        model.waitForDatabase();
        ASSERT_EQ(storedCycles(live), 1);

        fill();
        for (int i = 0; i < 5; ++i)
            cycle(i != 3);
        model.waitForDatabase();
        EXPECT_EQ(storedCycles(live), 1) << "nothing could be saved";
        EXPECT_TRUE(moldtest::waitFor([&] { return fulls_ == 1; }));

        // Room again: the model saves its day without waiting for a cycle.
        fs_.release();
        ASSERT_TRUE(waitReturned(1));
        EXPECT_TRUE(moldtest::waitFor([&] { model.waitForDatabase(); return storedCycles(live) == 6; }))
                << storedCycles(live);
        cycle(true);
        model.waitForDatabase();
        EXPECT_EQ(storedCycles(live), 7);
        const QJsonObject day = stattest::storedRecord(live);
        const QJsonArray cameras = day.value("groups").toArray().first().toObject().value("datas").toArray();
        int cameraTwoNg = 0;
        for (const QJsonValue& v : cameras.at(1).toObject().value("data").toArray().at(0).toObject().value("NG").toArray())
            cameraTwoNg += v.toInt();
        EXPECT_EQ(cameraTwoNg, 1) << "the NG of camera 2 counted once";
    }
    statistics::setClock({});
    EXPECT_EQ(leftovers(), QStringList());
}

// One value of a counter list in count.ini, read from the file as the next
// start finds it (QSettings objects of one process share what they read of a
// file and read it again only when its size or time changed).
int countIniValue(const QString& file, const QByteArray& key, int index)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : in.readAll().split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1).split(',').value(index, "-1").trimmed().toInt();
    return -1;
}

// The rows of a records file, as "time text".
QStringList recordRows(const QString& file)
{
    QStringList rows;
    if (!QFile::exists(file))
        return {"<missing>"};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fullDiskDayRows");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q("select recordtime, remarks from RECORD order by rowid", db);
            while (q.next())
                rows << q.value(0).toString() + " " + q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase("fullDiskDayRows");
    return rows;
}

// Four cycles on the filled disk: the reserve takes what each of them
// stores (count.ini, the statistics, the records). `sqliteFault`: what the
// interposer fails of the statistics' first write on the full disk (empty:
// nothing, and SQLite answers "database or disk is full").
void FullDiskTest::reserveKeepsEveryCycle(const QByteArray& sqliteFault)
{
    const QString reserve = fsPath("storage.reserve");
    const qint64 reserveBytes = 256 * 1024;
    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, reserveBytes);
    ASSERT_EQ(QFileInfo(reserve).size(), reserveBytes);
    EXPECT_TRUE(StorageSpace::takeUnsavedNote(reserve).isEmpty());

    QDir::setCurrent(dir_);
    stattest::sql(fsPath("ResStatisticsNULL.db"), {stattest::kCreate});
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", fsPath("RECORD.db")));
    const qint64 clock = stattest::at("2024-05-01 09:30:00");
    statistics::setClock([clock] { return clock; });
    statistics::setLayout(2, 2);
    statistics::setCurrentGroup("default");
    statistics::setMorningStart(8);
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
    gSyncNGNum = gSyncNGCycleNum = 0;
    QObject owner;
    QSettings* settings = new QSettings(fsPath("count.ini"), QSettings::IniFormat, &owner);
    OperationRecords records(dir_, [] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0)); });
    storagetest::WriterHarness harness(dir_, 1, 1, 320, 240);
    SaveFialImageThread writer(harness.settings());
    {
        ResStatisticsParam model;
        model.init("default", 2);
        // The day's first save done before the disk is filled, as at any
        // time but the first seconds of a run. A fill racing it let SQLite
        // answer "disk I/O error" (its log's index made while the disk
        // filled) or "full", by the moment; and a reserve given up while the
        // filler still wrote went to the filler.
        model.waitForDatabase();
        const QString live = fsPath("ResStatistics.db");
        auto cycle = [&](int n) {
            model.addRecord(0, 0, {true, true}, false);
            model.addRecord(1, 0, {true, true}, true);
            ++gAllCycleNum[0];
            gAllNum[0] += 2;
            records.InsertRecord(QStringLiteral("cycle %1").arg(n), "run");
            records.waitWritten();
            harness.raise(0, 0, 1, 0xff000000u + quint32(n * 977));
            writer.passOnce();
            return counters::store(settings);
        };
        fill();
        moldtest::IoErrors::fail(sqliteFault);
        for (int n = 1; n <= 4; ++n)
            EXPECT_TRUE(cycle(n)) << "count.ini written in cycle " << n;
        moldtest::IoErrors::fail("");
        model.waitForDatabase();
        EXPECT_TRUE(space->holdsEveryWriter());
        EXPECT_TRUE(space->reserveGiven());
        EXPECT_FALSE(QFile::exists(reserve)) << "the reserve is given to the bookkeeping";
        // Everything of the four cycles is on the disk, so a crash now loses nothing.
        EXPECT_EQ(countIniValue(fsPath("count.ini"), "list_allcyclenum", 0), 4);
        EXPECT_EQ(storedCycles(live), 4);
        EXPECT_EQ(records.pendingCount(), 0);
        EXPECT_EQ(recordRows(fsPath("RECORD.db")), (QStringList{"09.30.00 cycle 1", "09.30.00 cycle 2",
                                                                "09.30.00 cycle 3", "09.30.00 cycle 4"}));
        EXPECT_EQ(harness.reportCount(), 0) << "pictures are what stops";
        EXPECT_TRUE(StorageSpace::takeUnsavedNote(reserve).isEmpty()) << "nothing is owed";

        // Room again once the reserve fits besides the margin: it is made again.
        fs_.release();
        ASSERT_TRUE(waitReturned(1));
        EXPECT_FALSE(space->reserveGiven());
        EXPECT_EQ(QFileInfo(reserve).size(), reserveBytes);
        model.waitForDatabase();
    }
    delete settings;
    statistics::setClock({});
    EXPECT_EQ(fulls_, 1);
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gAllCycleNum[c] = 0;
}

TEST_F(FullDiskTest, TheReserveKeepsCountsStatisticsAndRecordsOnTheFullDisk)
{
    reserveKeepsEveryCycle("");
}

// SQLite answers a write on a disk without room "disk I/O error" as well
// (its log's index that cannot grow, a write of its log): the disk's lack of
// room all the same, and the statistics' save tried again with the reserve
// must leave room for count.ini and the records. The interposer fails the
// statistics' first write on the full disk, so SQLite gives that answer.
TEST_F(FullDiskTest, TheReserveKeepsEveryCycleWhenSQLiteAnswersTheFullDiskWithAnIoError)
{
    if (!moldtest::IoErrors::interposed())
        GTEST_SKIP() << "needs the I/O error interposer preloaded (tools/io-errors)";
    reserveKeepsEveryCycle("write-once:ResStatistics.db");
}

TEST_F(FullDiskTest, WhatNotEvenTheReserveTookIsNotedForTheNextStart)
{
    const QString reserve = fsPath("storage.reserve");
    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, 16 * 1024);
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", fsPath("RECORD.db")));
    OperationRecords records(dir_, [] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0)); });
    records.InsertRecord("before", "info");
    records.waitWritten();

    fill();
    // Rows until the reserve is used up too.
    const QString text(2000, QChar('x'));
    for (int n = 0; n < 200 && records.pendingCount() == 0; ++n) {
        records.InsertRecord(text, "run");
        records.waitWritten();
    }
    ASSERT_GT(records.pendingCount(), 0) << "the reserve ran out";
    EXPECT_TRUE(space->reserveGiven());
    // As a run that ends now (a crash, a power cut) leaves it: the next
    // start reads what was owed, once.
    EXPECT_EQ(StorageSpace::takeUnsavedNote(reserve), QStringList{"record"});
    EXPECT_TRUE(StorageSpace::takeUnsavedNote(reserve).isEmpty());

    // Noted again by the next failure, and taken out when the rows are written.
    records.InsertRecord("again", "info");
    records.waitWritten();
    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    EXPECT_TRUE(records.flushPending());
    EXPECT_TRUE(StorageSpace::takeUnsavedNote(reserve).isEmpty()) << "written when there was room";
}

// Part of the room back: enough for the reserve besides the margin, not
// for the reserve twice. The reserve made again does not count against the
// room, so the episode ends; and a later fill gives the reserve again.
TEST_F(FullDiskTest, APartlyFreedDiskEndsTheEpisodeAndTheNextFillFindsTheReserve)
{
    const QString reserve = fsPath("storage.reserve");
    const qint64 reserveBytes = 256 * 1024; // the margin (recovered) is 256 KiB too
    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, reserveBytes);
    fill();
    EXPECT_TRUE(space->reportWriteFailure("count.ini", ENOSPC)) << "the reserve is given";
    EXPECT_FALSE(QFile::exists(reserve));

    // About 576 KiB free: the reserve is made again, leaving about 320 KiB.
    fs_.release(320 * 1024);
    ASSERT_TRUE(waitReturned(1)) << fs_.freeBytes() << " bytes free, the episode still lasts";
    EXPECT_EQ(space->state(), StorageSpace::State::Writing);
    EXPECT_FALSE(space->reserveGiven());
    EXPECT_EQ(QFileInfo(reserve).size(), reserveBytes);

    fill();
    EXPECT_TRUE(space->reportWriteFailure("count.ini", ENOSPC)) << "the next fill finds the reserve";
    EXPECT_FALSE(QFile::exists(reserve));
    EXPECT_EQ(space->state(), StorageSpace::State::Full);
    EXPECT_EQ(fulls_, 2);
}

// A reserve that holds its blocks is kept at start (no 8 MiB rewrite at
// every start); one that holds no room (sparse) is written whole.
TEST_F(FullDiskTest, AWholeReserveIsKeptAndAHollowOneIsMadeWhole)
{
    const QString reserve = fsPath("storage.reserve");
    const qint64 reserveBytes = 256 * 1024;
    {
        QFile hollow(reserve);
        ASSERT_TRUE(hollow.open(QIODevice::WriteOnly));
        ASSERT_TRUE(hollow.resize(reserveBytes));
    }
    struct stat s;
    ASSERT_EQ(::stat(QFile::encodeName(reserve).constData(), &s), 0);
    ASSERT_LT(qint64(s.st_blocks) * 512, reserveBytes) << "a sparse file";

    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, reserveBytes);
    ASSERT_EQ(::stat(QFile::encodeName(reserve).constData(), &s), 0);
    EXPECT_GE(qint64(s.st_blocks) * 512, reserveBytes) << "the reserve holds real blocks";
    const ino_t made = s.st_ino;

    // The next start keeps it as it is.
    space->reset();
    space->setFolder(dir_);
    space->keepReserve(reserve, reserveBytes);
    ASSERT_EQ(::stat(QFile::encodeName(reserve).constData(), &s), 0);
    EXPECT_EQ(s.st_ino, made) << "not written again";
    EXPECT_FALSE(space->reserveGiven());
}

// Counts that not even the reserve took: noted with the number of cycles
// they hold, for the next start, until count.ini is written again.
TEST_F(FullDiskTest, CountsTheReserveDidNotTakeAreNotedWithTheirCycles)
{
    const QString reserve = fsPath("storage.reserve");
    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, 16 * 1024);
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
    gSyncNGNum = gSyncNGCycleNum = 0;
    const auto cycle = [this] { return storeCycleOfTwoCameras(); };
    ASSERT_TRUE(cycle());
    fill();
    EXPECT_TRUE(cycle()) << "the reserve takes it";
    EXPECT_EQ(space->state(), StorageSpace::State::Full);
    fill(); // the reserve's room taken too
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(cycle());
    EXPECT_EQ(space->state(), StorageSpace::State::Unstored);
    EXPECT_EQ(countIniValue(fsPath("count.ini"), "list_allcyclenum", 0), 2);

    // As a run that ends now leaves it.
    const StorageSpace::Unsaved unsaved = StorageSpace::takeUnsaved(reserve);
    EXPECT_EQ(unsaved.names, QStringList{"count.ini"});
    EXPECT_EQ(unsaved.cycles, 3);

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    EXPECT_TRUE(cycle());
    EXPECT_EQ(countIniValue(fsPath("count.ini"), "list_allcyclenum", 0), 6);
    EXPECT_TRUE(StorageSpace::takeUnsaved(reserve).names.isEmpty()) << "written when there was room";
    for (int c = 0; c < 8; ++c)
        gAllCycleNum[c] = 0;
}

// What the start tells of the counts the last run noted as not stored is
// judged by what count.ini and the statistics' committed copy hold once
// reconciled: a loss is claimed only for cycles the counters it starts with
// lack. A count.ini write can reach the file while its writer saw it fail
// (the sync of its folder failed after the rename), and a run can end
// before the note hears of a write that followed: the note then counts
// cycles as lost that the files hold.
TEST_F(FullDiskTest, TheStartClaimsOnlyTheCyclesTheFilesItReadsLack)
{
    const QString reserve = fsPath("storage.reserve");
    const QString note = reserve + QStringLiteral(".unsaved");
    StorageSpace* space = StorageSpace::instance();
    space->keepReserve(reserve, 16 * 1024);
    const auto setCycles = [](int cycles) {
        for (int c = 0; c < 8; ++c) {
            gAllNum[c] = gFailNum[c] = gFailCycleNum[c] = 0;
            gAllCycleNum[c] = c < 2 ? cycles : 0;
        }
        gSyncNGNum = gSyncNGCycleNum = 0;
    };
    setCycles(0);
    const auto cycle = [this] { return storeCycleOfTwoCameras(); };
    ASSERT_TRUE(cycle());
    fill();
    ASSERT_TRUE(cycle()) << "the reserve takes it";
    fill();
    // Five cycles counted, two in count.ini; the statistics met the full
    // disk too.
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(cycle());
    space->reportWriteFailure(QStringLiteral("statistics"), ENOSPC);
    ASSERT_EQ(countIniValue(fsPath("count.ini"), "list_allcyclenum", 0), 2);
    fs_.release();
    // The note as the run left it, for each next start below.
    QFile noteFile(note);
    ASSERT_TRUE(noteFile.open(QIODevice::ReadOnly));
    const QByteArray leftNote = noteFile.readAll();
    noteFile.close();

    struct Case {
        const char* what;
        int inCountIni;    // cycles count.ini holds at the next start
        int inStatistics;  // cycles of the statistics' committed copy
        QStringList names; // claimed lost
        int cycles;        // of them, in count.ini
    };
    const QStringList both{"count.ini", "statistics"};
    const Case cases[] = {
        {"both hold every cycle (the writer's last writes reached count.ini)", 5, 5, {}, 0},
        {"count.ini holds every cycle, the statistics lag", 5, 3, {"statistics"}, 0},
        {"the statistics hold every cycle", 2, 5, {}, 0},
        {"the statistics hold one more", 2, 3, both, 2},
        {"neither holds the last three", 2, 2, both, 3},
    };
    int start = 0;
    for (const Case& k : cases) {
        // A file of its own for each start: QSettings keeps what it read of
        // a path, and takes it again when the file's size and time (in ms)
        // are those it read.
        const QString countIni = fsPath(QStringLiteral("start-%1/count.ini").arg(++start));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(countIni).path()));
        setCycles(k.inStatistics);
        const QByteArray stored = counters::text();
        setCycles(k.inCountIni);
        ASSERT_TRUE(filecopy::writeDurably(countIni, counters::text()));
        ASSERT_TRUE(filecopy::writeDurably(note, leftNote));
        // The next start: the note, then count.ini read and reconciled.
        const StorageSpace::Unsaved unsaved = StorageSpace::takeUnsaved(reserve);
        ASSERT_EQ(unsaved.names, both) << k.what;
        setCycles(99);
        QSettings again(countIni, QSettings::IniFormat);
        counters::loadChecked(again, QStringLiteral("stamp"));
        const int inFile = gAllCycleNum[0];
        ASSERT_EQ(inFile, k.inCountIni) << k.what;
        counters::setCommitted(stored);
        counters::reconcile(countIni);
        counters::flush();
        const StorageSpace::Unsaved lost = counters::unsavedAfterStart(unsaved, gAllCycleNum[0] - inFile);
        EXPECT_EQ(lost.names.join(' ').toStdString(), k.names.join(' ').toStdString()) << k.what;
        EXPECT_EQ(lost.names.contains("count.ini") ? lost.cycles : 0, k.cycles) << k.what;
    }
    counters::setCommitted(QByteArray());
    setCycles(0);
}

// A damaged PARAM.db found at a start on a full disk: the reserve, taken
// first at start, makes room for its last good copy.
TEST_F(FullDiskTest, ADamagedParameterFileOnAFullDiskIsPutRightWithTheReserve)
{
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/PARAM.db", params::goodCopyPath(dir_)));
    {
        QFile damaged(fsPath("PARAM.db"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
    }
    StorageSpace::instance()->keepReserve(fsPath("storage.reserve"), 256 * 1024);
    fill();
    const params::StartCheck check = params::checkParamsAtStart(dir_, "20240501-093000");
    EXPECT_EQ(check.outcome, params::StartCheck::Outcome::Restored) << check.why.toStdString();
    EXPECT_TRUE(params::checkParamDatabase(fsPath("PARAM.db")).good);
    params::resetParameterState();
}

TEST_F(FullDiskTest, MidnightOnAFullDiskKeepsRecordDbAndEachRowInItsOwnDay)
{
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", fsPath("RECORDNULL.db")));
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", fsPath("RECORD.db")));
    {
        QFile date(fsPath("time.txt"));
        ASSERT_TRUE(date.open(QIODevice::WriteOnly));
        date.write("2026-03-01");
    }
    QDateTime now(QDate(2026, 3, 1), QTime(23, 59, 0));
    OperationRecords records(dir_, [&] { return now; });
    records.loadRecordDate();
    records.InsertRecord("day one", "info");
    records.waitWritten();

    fill();
    now = now.addSecs(30);
    records.InsertRecord("day one, disk full", "info");
    records.waitWritten();
    now = QDateTime(QDate(2026, 3, 2), QTime(0, 0, 30));
    records.SlotCheckDate();
    records.waitWritten();
    EXPECT_EQ(records.recordDate(), "2026-03-01") << "no rotation without a new file";
    EXPECT_EQ(recordRows(fsPath("RECORD.db")), QStringList{"23.59.00 day one"});
    QFile date(fsPath("time.txt"));
    ASSERT_TRUE(date.open(QIODevice::ReadOnly));
    EXPECT_EQ(date.readAll(), QByteArray("2026-03-01"));
    date.close();
    records.InsertRecord("day two", "info");
    records.waitWritten();
    EXPECT_EQ(records.pendingCount(), 2);

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    now = now.addSecs(60);
    records.SlotCheckDate();
    records.waitWritten();
    EXPECT_EQ(records.recordDate(), "2026-03-02");
    EXPECT_EQ(records.pendingCount(), 0);
    records.close();
    EXPECT_EQ(recordRows(fsPath("RECORD/2026-03-01.db")),
              (QStringList{"23.59.00 day one", "23.59.30 day one, disk full"}));
    EXPECT_EQ(recordRows(fsPath("RECORD.db")), QStringList{"00.00.30 day two"});
    ASSERT_TRUE(date.open(QIODevice::ReadOnly));
    EXPECT_EQ(date.readAll(), QByteArray("2026-03-02"));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(FullDiskTest, ADayStartOnAFullDiskArchivesTheWholeEndedDayWhenThereIsRoom)
{
    QDir::setCurrent(dir_);
    stattest::sql(fsPath("ResStatisticsNULL.db"), {stattest::kCreate});
    qint64 clock = stattest::at("2024-05-01 07:00:00");
    statistics::setClock([&clock] { return clock; });
    statistics::setLayout(2, 2);
    statistics::setCurrentGroup("default");
    statistics::setMorningStart(8);
    const QString live = fsPath("ResStatistics.db");
    const QString archive = fsPath("ResStatistics/2024-04-30.db");
    {
        ResStatisticsParam model;
        model.init("default", 2);
        auto cycles = [&](int n) {
            for (int i = 0; i < n; ++i) {
                model.addRecord(0, 0, {true, true}, false);
                model.addRecord(1, 0, {true, true}, true);
            }
        };
        cycles(4);
        model.waitForDatabase();
        ASSERT_EQ(storedCycles(live), 4);

        fill();
        cycles(3);
        clock = stattest::at("2024-05-01 08:00:30");
        model.checkDate();
        cycles(2);
        model.waitForDatabase();
        // The live file's write-ahead log, folded back before the archive,
        // may give the archive the room it needs at once; otherwise the day
        // is owed until there is room. Either way it is archived whole.
        EXPECT_TRUE(QFile::exists(live));

        fs_.release();
        ASSERT_TRUE(waitReturned(1));
        EXPECT_TRUE(moldtest::waitFor([&] { model.waitForDatabase(); return QFile::exists(archive); }))
            << "the ended day archived when there is room";
        model.waitForDatabase();
        EXPECT_EQ(storedCycles(archive), 7) << "all the ended day's cycles";
        EXPECT_EQ(storedCycles(live), 2) << "the new day's";
        EXPECT_EQ(stattest::storedRecord(live).value("date").toString(), "2024-05-01");
        model.stopDatabaseThread();
    }
    {
        // The next start counts nothing twice.
        ResStatisticsParam again;
        again.init("default", 2);
        again.waitForDatabase();
        EXPECT_EQ(storedCycles(archive), 7);
        EXPECT_EQ(storedCycles(live), 2);
    }
    statistics::setClock({});
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(FullDiskTest, APictureThatDoesNotFitLeavesNothingBehind)
{
    storagetest::WriterHarness harness(dir_, 1, 1, 320, 240);
    WriterSettings s = harness.settings();
    SaveFialImageThread writer(s);
    harness.raise(0, 0, 1);
    writer.passOnce();
    const QString folder = harness.folder(0, 0, 1);
    ASSERT_EQ(storagetest::jpgs(folder).size(), 1);

    fill();
    for (int i = 0; i < 3; ++i) {
        harness.raise(0, 0, 1, 0xff000000u + quint32(i * 977));
        writer.passOnce();
    }
    EXPECT_EQ(storagetest::entries(folder).size(), 1) << storagetest::entries(folder).join(", ").toStdString();
    EXPECT_EQ(harness.reportCount(), 1) << "only written pictures are reported";
    EXPECT_TRUE(moldtest::waitFor([&] { return fulls_ == 1; }));

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    harness.raise(0, 0, 1);
    writer.passOnce();
    EXPECT_EQ(storagetest::jpgs(folder).size(), 2);
    EXPECT_EQ(fulls_, 1);
}

} // namespace

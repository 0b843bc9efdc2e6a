// The main window's counters in count.ini: reading, writing, and what the
// start takes from the statistics' committed copy.

#include "MessageCapture.h"
#include "SyncHold.h"
#include "TempInstall.h"
#include "Wait.h"

#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using moldtest::TempInstallTest;

class CountersTest : public TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        for (int c = 0; c < 8; ++c)
            gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 99;
        gSyncNGNum = gSyncNGCycleNum = 99;
    }
    void load(const QByteArray& ini)
    {
        writeFile("count.ini", ini);
        QSettings settings(path("count.ini"), QSettings::IniFormat);
        counters::read(settings);
    }
};

TEST_F(CountersTest, ReadTakesAtMostEightValidEntriesPerCamera)
{
    struct Case {
        const char* ini;
        int all[8];
        int fail[8];
        int syncNg;
    };
    const Case cases[] = {
        {"[General]\nlist_allnum=5, 7\n", {5, 7}, {}, 0},
        {"[General]\nlist_failnum=-3, 200000000, 100000000, 0\n", {}, {0, 0, 100000000, 0}, 0},
        {"[General]\ngSyncNGNum=300000000\n", {}, {}, 300000000},
        {"[General]\nlist_allnum=1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n", {1, 2, 3, 4, 5, 6, 7, 8}, {}, 0},
        {"[General]\nlist_allnum=abc, 4\n", {0, 4}, {}, 0},
        {"[General]\nlist_allnum=12\n", {12}, {}, 0},
        {"", {}, {}, 0},
    };
    for (const Case& c : cases) {
        load(c.ini);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(gAllNum[k], c.all[k]) << c.ini << " camera " << k;
            EXPECT_EQ(gFailNum[k], c.fail[k]) << c.ini << " camera " << k;
            EXPECT_EQ(gAllCycleNum[k], 0);
            EXPECT_EQ(gFailCycleNum[k], 0);
        }
        EXPECT_EQ(gSyncNGNum, c.syncNg) << c.ini;
        EXPECT_EQ(gSyncNGCycleNum, 0);
    }
}

TEST_F(CountersTest, WriteStoresEightValuesPerListAndReachesTheDiskAtOnce)
{
    for (int c = 0; c < 8; ++c) {
        gAllNum[c] = c;
        gFailNum[c] = 0;
        gAllCycleNum[c] = c * 10;
        gFailCycleNum[c] = 1;
    }
    gSyncNGNum = 3;
    gSyncNGCycleNum = 4;
    {
        QSettings settings(path("count.ini"), QSettings::IniFormat);
        ASSERT_TRUE(counters::write(settings));
        // Still open: the file must already hold the values.
        const QString text = QString::fromUtf8(readFile("count.ini"));
        EXPECT_TRUE(text.contains("list_allnum=0, 1, 2, 3, 4, 5, 6, 7")) << text.toStdString();
        EXPECT_TRUE(text.contains("list_failnum=0, 0, 0, 0, 0, 0, 0, 0")) << text.toStdString();
        EXPECT_TRUE(text.contains("gSyncNGNum=3"));
        EXPECT_TRUE(text.contains("gSyncNGcycleNum=4"));
        const int allAt = text.indexOf("list_allnum");
        const int failAt = text.indexOf("list_failnum");
        EXPECT_LT(allAt, failAt);
    }
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = gAllCycleNum[c] = -1;
    QSettings again(path("count.ini"), QSettings::IniFormat);
    counters::read(again);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(gAllNum[c], c);
        EXPECT_EQ(gAllCycleNum[c], c * 10);
        EXPECT_EQ(gFailCycleNum[c], 1);
    }
    EXPECT_EQ(gSyncNGNum, 3);
}

// The count file writer works on the text it was given, a copy of the
// counters taken when the write was asked for, never on the counters the GUI
// thread goes on counting meanwhile: after a write count.ini is known to hold
// the cycles of that text, and a later write that fails owes the cycles its
// own text holds beyond them (the note for the next start).
TEST_F(CountersTest, TheWriterKeepsToTheCopyOfTheCountsItWasGiven)
{
    using platform::StorageSpace;
    load("[General]\n"); // no cycle in count.ini
    StorageSpace* space = StorageSpace::instance();
    const QString reserve = path("storage.reserve");
    space->keepReserve(reserve, 4096);
    // A disk without room: the failed write below is noted for the next start.
    space->setMeasure([](const QString&) {
        StorageSpace::Free free;
        free.ok = true;
        return free;
    });

    gAllCycleNum[0] = 1;
    {
        moldtest::SyncHold hold;
        counters::writeLater(path("count.ini"), counters::text());
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; })) << "the writer's sync";
        gAllCycleNum[0] = 5; // counted while the writer writes
    }
    counters::flush();
    EXPECT_TRUE(readFile("count.ini").contains("\nlist_allcyclenum=1, 0,")) << readFile("count.ini").toStdString();

    gAllCycleNum[0] = 6;
    counters::writeLater(path("gone/count.ini"), counters::text()); // no such folder: the write fails
    counters::flush();
    const StorageSpace::Unsaved note = StorageSpace::takeUnsaved(reserve);
    space->reset();
    EXPECT_TRUE(note.names.contains("count.ini")) << note.names.join(' ').toStdString();
    EXPECT_EQ(note.counted, 6);
    EXPECT_EQ(note.cycles, 5) << "the cycles of the failed text that count.ini lacks";
}

// count.ini is written again at every cycle while it cannot be: the log
// tells the streak once, with no line for each attempt (the durable
// writer's included), and once more when a write works, with the count of
// the attempts that failed.
TEST_F(CountersTest, AFailingCountFileIsLoggedOncePerStreakWithItsCount)
{
    load("[General]\n");
    counters::writeLater(path("count.ini"), counters::text()); // no streak left open
    counters::flush();
    moldtest::MessageCapture log;
    for (int cycle = 1; cycle <= 5; ++cycle) {
        gAllCycleNum[0] = cycle;
        counters::writeLater(path("gone/count.ini"), counters::text()); // no such folder
        counters::flush();
    }
    EXPECT_EQ(log.count("count.ini"), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("count.ini could not be written"), 1);
    counters::writeLater(path("count.ini"), counters::text());
    counters::flush();
    EXPECT_EQ(log.count("count.ini"), 2) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("count.ini written again"), 1);
    EXPECT_EQ(log.count("(after 5 failed attempts)"), 1);
}

TEST_F(CountersTest, WriteReportsAFileThatCannotBeWritten)
{
    QDir().mkpath(path("ro"));
    ASSERT_EQ(chmod(path("ro").toLocal8Bit().constData(), 0500), 0);
    if (QFile(path("ro/probe")).open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore file modes";
    QSettings settings(path("ro/count.ini"), QSettings::IniFormat);
    EXPECT_FALSE(counters::write(settings));
    chmod(path("ro").toLocal8Bit().constData(), 0700);
}

// At start the counters the statistics committed last replace those of
// count.ini only when they count more (count.ini lost its last write); a
// count.ini ahead of them (the statistics could not be written) or equal is
// kept, and nothing is written then.
TEST_F(CountersTest, StartTakesTheStatisticsCountersOnlyWhenCountIniIsBehind)
{
    struct Case {
        const char* what;
        int fileCycles, fileAll, storedCycles, storedAll;
        bool taken;
    };
    const Case cases[] = {
        {"count.ini lost the last cycle", 4, 8, 5, 10, true},
        {"count.ini lost the last detection", 5, 9, 5, 10, true},
        {"equal", 5, 10, 5, 10, false},
        {"statistics behind (not writable)", 6, 12, 5, 10, false},
    };
    for (const Case& k : cases) {
        for (int c = 0; c < 8; ++c)
            gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
        gSyncNGNum = gSyncNGCycleNum = 0;
        gAllCycleNum[0] = k.storedCycles;
        gAllNum[0] = k.storedAll;
        gFailNum[1] = 2;
        const QByteArray stored = counters::text();
        gAllCycleNum[0] = k.fileCycles;
        gAllNum[0] = k.fileAll;
        gFailNum[1] = 0;
        QFile::remove(path("count.ini"));
        counters::setCommitted(stored);
        EXPECT_EQ(counters::reconcile(path("count.ini")), k.taken) << k.what;
        counters::flush();
        EXPECT_EQ(gAllCycleNum[0], k.taken ? k.storedCycles : k.fileCycles) << k.what;
        EXPECT_EQ(gFailNum[1], k.taken ? 2 : 0) << k.what;
        EXPECT_EQ(QFile::exists(path("count.ini")), k.taken) << k.what;
        if (k.taken) {
            EXPECT_EQ(readFile("count.ini"), stored) << k.what;
        }
    }
    counters::setCommitted(QByteArray());
}

// count.ini cut at any byte (a power cut on a card that does not keep the
// order of its writes) or with one digit changed is never read as counts:
// the start finds it damaged and takes every count from the statistics'
// committed copy. The whole file, and an older version's file without the
// check line, read as they stand.
TEST_F(CountersTest, ACutOrChangedCountFileIsDamagedAndTakenFromTheStatistics)
{
    for (int c = 0; c < 8; ++c) {
        gAllNum[c] = 1100 + c * 7;
        gFailNum[c] = c;
        gAllCycleNum[c] = 555 + c;
        gFailCycleNum[c] = 20 + c;
    }
    gSyncNGNum = 47;
    gSyncNGCycleNum = 555;
    counters::clearDetections(); // a reset generation of 1
    for (int c = 0; c < 8; ++c)
        gAllNum[c] = 10 + c;
    const QByteArray whole = counters::text();
    ASSERT_TRUE(whole.contains("resetgen=1\n")) << whole.toStdString();

    struct Case {
        std::string what;
        QByteArray text;
    };
    std::vector<Case> cases;
    for (int cut = 0; cut < whole.size(); ++cut)
        cases.push_back({"cut after " + std::to_string(cut) + " bytes", whole.left(cut)});
    for (int at = 0; at < whole.size(); ++at) {
        const char b = whole.at(at);
        if (b < '0' || b > '8')
            continue;
        QByteArray changed = whole;
        changed[at] = char(b + 1);
        cases.push_back({"digit " + std::to_string(at) + " raised", changed});
    }
    int stamp = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        writeFile("count.ini", k.text);
        QSettings settings(path("count.ini"), QSettings::IniFormat);
        const counters::FileCheck check = counters::loadChecked(settings, QString::number(++stamp));
        EXPECT_TRUE(check.damaged) << k.text.toStdString();
        counters::setCommitted(whole);
        EXPECT_TRUE(counters::reconcile(path("count.ini"), check.damaged));
        EXPECT_EQ(counters::text(), whole);
        counters::setCommitted(QByteArray());
        counters::flush();
    }
    counters::flush();
    EXPECT_EQ(readFile("count.ini"), whole);

    // Whole: read as it stands, nothing taken.
    const QByteArray older = "[General]\nlist_allnum=5, 7\nlist_allcyclenum=3, 3, 0, 0, 0, 0, 0, 0\ngSyncNGNum=2\n";
    for (const QByteArray& text : {whole, older}) {
        writeFile("count.ini", text);
        QSettings settings(path("count.ini"), QSettings::IniFormat);
        EXPECT_FALSE(counters::loadChecked(settings, "whole").damaged) << text.toStdString();
    }
    EXPECT_EQ(gAllNum[1], 7);
    EXPECT_EQ(gAllCycleNum[0], 3);
    EXPECT_EQ(counters::resetGeneration(), 0);
}

// A reset the statistics committed but count.ini missed (a disk too full
// for count.ini) is taken at start although it counts less; one count.ini
// holds but the statistics missed is kept.
TEST_F(CountersTest, StartTakesTheLaterResetWhateverTheCounts)
{
    struct Side {
        int resets, cycles, all;
    };
    struct Case {
        const char* what;
        Side file, stored;
        bool taken;
    };
    const Case cases[] = {
        {"count.ini missed a clear of everything", {0, 6, 12}, {1, 0, 0}, true},
        {"count.ini missed a clear, then cycles counted", {2, 9, 18}, {3, 1, 2}, true},
        {"count.ini missed a clear of the detections", {0, 6, 12}, {1, 6, 0}, true},
        {"the statistics missed the clear", {1, 0, 0}, {0, 6, 12}, false},
    };
    const auto make = [](const Side& s) {
        // All counts 0, with the reset generation given.
        counters::checkText("[General]\nresetgen=" + QByteArray::number(s.resets) + '\n', true);
        gAllCycleNum[0] = s.cycles;
        gAllNum[0] = s.all;
        return counters::text();
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QByteArray stored = make(k.stored);
        const QByteArray file = make(k.file);
        ASSERT_EQ(counters::resetGeneration(), k.file.resets);
        QFile::remove(path("count.ini"));
        counters::setCommitted(stored);
        EXPECT_EQ(counters::reconcile(path("count.ini")), k.taken);
        counters::flush();
        EXPECT_EQ(counters::text(), k.taken ? stored : file);
        EXPECT_EQ(QFile::exists(path("count.ini")), k.taken);
    }
    counters::setCommitted(QByteArray());
}

// A reset is reported stored only once a text with it is in count.ini or
// committed by the statistics; one that reached neither is reported as not
// stored (and the caller answers so).
TEST_F(CountersTest, AResetIsReportedStoredOnlyWhenItIsOnTheDisk)
{
    writeFile("blocked", "a file where count.ini's folder should be");
    struct Case {
        const char* what;
        QString file;
        bool committed;
        bool stored;
    };
    const Case cases[] = {
        {"count.ini written", path("count.ini"), false, true},
        {"neither written", path("blocked/count.ini"), false, false},
        {"committed by the statistics only", path("blocked/count.ini"), true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int generation = counters::clearAll();
        counters::writeLater(k.file, counters::text(), k.committed);
        EXPECT_EQ(counters::waitStored(generation, 60000), k.stored);
    }
    EXPECT_TRUE(readFile("count.ini").contains("list_allnum=0, 0, 0, 0, 0, 0, 0, 0\n"));
}

} // namespace

// A clear settled as not stored gives back what it took away, also when
// another clear of the same counters came after it: a later clear that
// stays keeps them cleared, one still waiting takes them over (and gives
// them back in turn when it is not stored either), one undone first does
// not hold them.
TEST_F(CountersTest, AClearNotStoredGivesBackWhatNoLaterClearTakes)
{
    enum Later { None, Settings, ModbusStored, ModbusNotStored, ModbusUndoneFirst };
    struct Case {
        const char* what;
        Later later;
        int detections, cycles; // camera 0's counts at the end
    };
    // 10 detections and 100 cycles before the first clear, 1 each counted
    // after it, 2 each after the later clear.
    const Case cases[] = {
        {"no later clear", None, 13, 103},
        {"the settings' clear of everything after it", Settings, 2, 2},
        {"a Modbus clear after it, stored", ModbusStored, 2, 103},
        {"a Modbus clear after it, not stored", ModbusNotStored, 13, 103},
        {"a Modbus clear after it, undone before it", ModbusUndoneFirst, 13, 103},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gAllNum[0] = 10;
        gAllCycleNum[0] = 100;
        const int first = counters::clearUndoable(counters::Clear::All);
        EXPECT_EQ(gAllNum[0] + gAllCycleNum[0], 0);
        gAllNum[0] += 1;
        gAllCycleNum[0] += 1;
        int second = 0;
        if (k.later == Settings)
            counters::clearAll();
        else if (k.later != None)
            second = counters::clearUndoable(counters::Clear::Detections);
        gAllNum[0] += 2;
        gAllCycleNum[0] += 2;
        if (k.later == ModbusUndoneFirst)
            counters::settle(second, false);
        counters::settle(first, false);
        if (k.later == ModbusStored || k.later == ModbusNotStored)
            counters::settle(second, k.later == ModbusStored);
        EXPECT_EQ(gAllNum[0], k.detections);
        EXPECT_EQ(gAllCycleNum[0], k.cycles);
        EXPECT_EQ(counters::unsettledClears(), 0);
        EXPECT_GT(counters::resetGeneration(), second) << "the restored counters are later than the clear";
    }
}

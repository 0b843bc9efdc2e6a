// The program's own files on a full disk: a tmpfs of 1 MiB filled up (in a
// mount namespace of the test's own). Records wait in memory and are
// written once, in order, with their own times; count.ini and the
// statistics day are written whole when there is room, so a cycle counted
// while the disk was full is counted once; a result picture that does not
// fit leaves nothing behind. The disk watch reports one episode and its end.

#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "statistics/StatisticsFixture.h"
#include "images/StorageTestSupport.h"

#include "app/window/Counters.h"
#include "lang/LanguageTable.h"
#include "platform/StorageSpace.h"
#include "records/OperationRecords.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTest>

#include <memory>
#include "Wait.h"

namespace {

using platform::StorageSpace;

// The mount namespace is entered before any test makes a thread.
class OwnMounts : public ::testing::Environment {
public:
    void SetUp() override { moldtest::SmallFileSystem::enterOwnMounts(); }
};
const ::testing::Environment* const kOwnMounts = ::testing::AddGlobalTestEnvironment(new OwnMounts);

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
        StorageSpace* space = StorageSpace::instance();
        space->reset();
        space->setFolder(dir_);
        space->setThresholds(64 * 1024, 256 * 1024);
        space->setCheckInterval(50);
        QObject::connect(space, &StorageSpace::sigFull, &watch_, [this] { ++fulls_; });
        QObject::connect(space, &StorageSpace::sigSpaceReturned, &watch_, [this] { ++returns_; });
    }
    void TearDown() override
    {
        StorageSpace::instance()->reset();
        QDir::setCurrent(path(""));
        fs_.unmount();
        TempInstallTest::TearDown();
    }

    QString fsPath(const QString& name) const { return QDir(dir_).filePath(name); }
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
    bool waitReturned(int count)
    {
        return moldtest::waitFor([&] { return returns_ >= count; });
    }

    moldtest::SmallFileSystem fs_;
    QString dir_;
    QObject watch_;
    int fulls_ = 0;
    int returns_ = 0;
};

TEST_F(FullDiskTest, RecordsWaitForRoomAndAreWrittenOnceInOrder)
{
    ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", fsPath("RECORD.db")));
    QDateTime now(QDate(2026, 3, 2), QTime(9, 0, 0));
    OperationRecords records(dir_, [&] { return now; });
    QStringList sent;
    records.setCompanionHook([&](const QJsonObject& row) { sent << row.value("remarks").toString(); });
    records.InsertRecord("before", "info");

    fill();
    now = now.addSecs(5);
    records.InsertRecord("disk full", "info");
    now = now.addSecs(5);
    records.InsertRecord("alarm", "run");
    EXPECT_EQ(records.pendingCount(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fulls_ == 1; }, 5000));
    EXPECT_TRUE(StorageSpace::instance()->isFull());
    EXPECT_FALSE(records.flushPending()) << "still no room";

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    now = now.addSecs(60);
    EXPECT_TRUE(records.flushPending());
    EXPECT_EQ(records.pendingCount(), 0);
    records.InsertRecord("after", "info");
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return fulls_ == 1; }, 5000));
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
    const QJsonObject day = stattest::storedRecord(file);
    const QJsonArray groups = day.value("groups").toArray();
    if (groups.isEmpty())
        return -1;
    for (const QJsonValue& camera : groups.first().toObject().value("datas").toArray()) {
        if (camera.toObject().value("cameraID").toInt() != -1)
            continue;
        for (const QJsonValue& detect : camera.toObject().value("data").toArray()) {
            if (detect.toObject().value("detectID").toInt() != -1)
                continue;
            int total = 0;
            for (const char* key : {"OK", "NG"})
                for (const QJsonValue& v : detect.toObject().value(key).toArray())
                    total += v.toInt();
            return total;
        }
    }
    return -1;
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return fulls_ == 1; }, 5000));

        // Room again: the model saves its day without waiting for a cycle.
        fs_.release();
        ASSERT_TRUE(waitReturned(1));
        EXPECT_TRUE(QTest::qWaitFor([&] { model.waitForDatabase(); return storedCycles(live) == 6; }, 5000))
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return fulls_ == 1; }, 5000));

    fs_.release();
    ASSERT_TRUE(waitReturned(1));
    harness.raise(0, 0, 1);
    writer.passOnce();
    EXPECT_EQ(storagetest::jpgs(folder).size(), 2);
    EXPECT_EQ(fulls_, 1);
}

} // namespace

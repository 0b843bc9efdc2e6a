// Day check and rollover, archives, older rows, the day record and the
// shift configuration file.

#include "StatisticsFixture.h"
#include "SyncHold.h"
#include "Wait.h"
#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <time.h>

using namespace stattest;

namespace {

class DayTest : public StatisticsTest {
protected:
    void TearDown() override
    {
        model_.reset();
        StatisticsTest::TearDown();
    }
    void start(const QString& group = QStringLiteral("default"))
    {
        model_.reset(new ResStatisticsParam());
        model_->init(group, 2);
        model_->waitForDatabase();
    }
    void cycle(bool ok = true) { model_->addRecord(0, 0, {ok, true}, true); }
    QJsonObject config() const
    {
        return QJsonDocument::fromJson(readFile(QStringLiteral("resstatistics.json"))).object();
    }
    // The all-camera whole-cycle OK slots of a stored day's first group.
    static QJsonArray cycleOK(const QJsonObject& day, const char* key = "OK")
    {
        const QJsonObject all = day.value("groups").toArray().at(0).toObject().value("datas").toArray().last().toObject();
        return all.value("data").toArray().last().toObject().value(QLatin1String(key)).toArray();
    }
    QStringList archives() const
    {
        return QDir(path(QStringLiteral("ResStatistics"))).entryList({QStringLiteral("*.db")}, QDir::Files);
    }

    std::unique_ptr<ResStatisticsParam> model_;
};

TEST_F(DayTest, RolloverAfterFullDay)
{
    start();
    EXPECT_EQ(config().value("time").toString(), QString::number(at("2024-05-01 08:00:00")));
    cycle();

    clock_ = at("2024-05-01 08:00:00") + 86399;
    model_->checkDate();
    model_->waitForDatabase();
    EXPECT_TRUE(archives().isEmpty());

    clock_ = at("2024-05-01 08:00:00") + 86400;
    model_->checkDate();
    model_->waitForDatabase();
    ASSERT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
    const QJsonObject archived = storedRecord(path(QStringLiteral("ResStatistics/2024-05-01.db")));
    EXPECT_EQ(archived.value("date").toString(), QStringLiteral("2024-05-01"));
    EXPECT_EQ(cycleOK(archived).at(0).toInt(), 1);
    EXPECT_TRUE(sql(path(QStringLiteral("ResStatistics.db")), {}, QStringLiteral("select name from resstatistics")).isEmpty());
    EXPECT_EQ(config().value("time").toString(), QString::number(at("2024-05-02 08:00:00")));
    EXPECT_EQ(model_->liveDay().date, QStringLiteral("2024-05-02"));

    // The next record counts into slot 0 of the new day and reaches the file.
    cycle(false);
    model_->waitForDatabase();
    const QJsonObject live = storedRecord(path(QStringLiteral("ResStatistics.db")));
    EXPECT_EQ(live.value("date").toString(), QStringLiteral("2024-05-02"));
    EXPECT_EQ(cycleOK(live, "NG").at(0).toInt(), 1);
}

// Cycles in the first minute of a day, before the minute check has come,
// count in the new day's first hour, not in the ended day's last one. While
// the minute check is held (a statistics export reads the day files) the day
// is not rolled under it: it rolls when the check runs again.
TEST_F(DayTest, CyclesRightAfterTheDayStartCountInTheNewDay)
{
    struct Case {
        const char* name;
        bool checkRunning;
        int endedDayCycles;   // in the ended day when the cycles were counted
        int endedLastHourOK;  // its OK cycles of the last hour
        int newDayCycles;
    };
    const Case cases[] = {{"minute check running", true, 1, 1, 2}, {"minute check held", false, 3, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("ResStatistics"))).removeRecursively();
        for (const char* f : {"ResStatistics.db", "ResStatistics.db-wal", "ResStatistics.db-shm", "resstatistics.json"})
            QFile::remove(path(QLatin1String(f)));
        setNow("2024-05-01 08:30:00");
        start();
        // The check itself does not come within the test.
        model_->setTimerInterval(3600 * 1000);
        model_->setTimer(c.checkRunning);
        setNow("2024-05-02 07:59:59");
        cycle();
        setNow("2024-05-02 08:00:01");
        cycle();
        setNow("2024-05-02 08:00:03");
        cycle(false);
        model_->waitForDatabase();

        const QString ended = path(QStringLiteral("ResStatistics/2024-05-01.db"));
        const QString live = path(QStringLiteral("ResStatistics.db"));
        const QJsonObject endedDay = storedRecord(c.newDayCycles ? ended : live);
        EXPECT_EQ(endedDay.value("date").toString(), QStringLiteral("2024-05-01"));
        EXPECT_EQ(cyclesOf(endedDay), c.endedDayCycles);
        EXPECT_EQ(cycleOK(endedDay).at(23).toInt(), c.endedLastHourOK);
        if (c.newDayCycles) {
            const QJsonObject newDay = storedRecord(live);
            EXPECT_EQ(newDay.value("date").toString(), QStringLiteral("2024-05-02"));
            EXPECT_EQ(cyclesOf(newDay), c.newDayCycles);
            EXPECT_EQ(cycleOK(newDay).at(0).toInt(), 1);
            EXPECT_EQ(cycleOK(newDay, "NG").at(0).toInt(), 1);
        }

        // The minute check that follows archives the ended day once.
        setNow("2024-05-02 08:00:30");
        model_->setTimer(true);
        model_->checkDate();
        model_->waitForDatabase();
        EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
        EXPECT_EQ(cyclesOf(storedRecord(ended)), c.endedDayCycles);
        EXPECT_EQ(model_->liveDay().date, QStringLiteral("2024-05-02"));
        model_.reset();
    }
}

// The new day start is on the disk before the ended day is archived: a
// crash after the archive must not leave the old day start. (Both are
// written by the database thread; the archive is told from there.)
TEST_F(DayTest, NewDayStartIsStoredBeforeTheEndedDayIsArchived)
{
    start();
    cycle();
    QStringList seen;
    QObject::connect(model_->databaseObject(), &ResStatisticsDatabase::sigArchived, model_->databaseObject(),
                     [&](QString date) { seen << date + QLatin1Char(' ') + config().value("time").toString(); },
                     Qt::DirectConnection);
    clock_ = at("2024-05-01 08:00:00") + 86400;
    model_->checkDate();
    model_->waitForDatabase();
    EXPECT_EQ(seen, QStringList{QStringLiteral("2024-05-01 %1").arg(at("2024-05-02 08:00:00"))});
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
}

// resstatistics.json is written by the database thread, never with a sync of
// the GUI thread: at a day start beside the cycle and when the shift hours
// change. While the disk takes no sync, the GUI thread goes on; the file
// holds the new values once the disk takes them.
TEST_F(DayTest, TheShiftFileIsWrittenWithoutASyncOfTheGuiThread)
{
    struct Case {
        const char* what;
        const char* now; // when the change comes
        std::function<void(ResStatisticsParam&)> change;
        const char* dayStart; // the day start the file then holds
        int morningsEnd;
    };
    const Case cases[] = {
        {"a day start", "2024-05-02 08:01:00", [](ResStatisticsParam& m) { m.checkDate(); }, "2024-05-02 08:00:00",
         20},
        {"shift hours confirmed", "2024-05-01 11:00:00",
         [](ResStatisticsParam& m) {
             m.laodConfigFromJson({{"morningsStart", 8}, {"morningsEnd", 18}, {"nightStart", 18}, {"nightEnd", 8}});
             m.saveConfig();
             m.checkDate();
         },
         "2024-05-01 08:00:00", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setNow("2024-05-01 09:00:00");
        start();
        cycle();
        model_->waitForDatabase();
        setNow(QLatin1String(c.now));
        {
            moldtest::SyncHold hold;
            c.change(*model_);
            EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "the GUI thread waited for the disk";
            EXPECT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
                << "nothing was written";
            EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0);
        }
        model_->waitForDatabase();
        const QJsonObject file = config();
        EXPECT_EQ(file.value("time").toString(), QString::number(at(QLatin1String(c.dayStart))));
        EXPECT_EQ(file.value("morningsEnd").toInt(), c.morningsEnd);
        model_.reset();
        for (const char* f : {"ResStatistics.db", "resstatistics.json"})
            QFile::remove(path(QLatin1String(f)));
        QDir(path(QStringLiteral("ResStatistics"))).removeRecursively();
    }
}

// The first n numbers of a JSON array (all when n is -1).
std::vector<int> numbers(const QJsonArray& a, int n = -1)
{
    std::vector<int> out;
    for (int i = 0; i < a.size() && (n < 0 || i < n); ++i)
        out.push_back(a.at(i).toInt());
    return out;
}

// The process's local time zone while it stands (TZ), the one before put
// back after.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), before_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray before_;
};

// The day rolls once at each day start of the local clock, also the mornings
// the clock changes for daylight saving (a day of 23 or 25 hours); its cycles
// count in the slots of the clock's hours, as the screens label them: the
// hour the clock goes through twice in one slot, the hour it skips empty.
// The range query answers the same hours. A cycle every 15 minutes from the
// day start to 2 hours after the next one, each followed by a minute check.
TEST_F(DayTest, TheDayRollsOnceAtEachDayStartOfTheLocalClock)
{
    struct Case {
        const char* zone;
        const char* what;
        int morning;            // the configured day start
        const char* dayStart;   // the day that holds the change, local time
        const char* nextStart;  // when the clock reads the day start again
        int doubled, skipped;   // the ended day's slot of the hour gone through twice / skipped (-1: none)
        int newDay[3];          // the new day's slots 0..2
    };
    const Case cases[] = {
        {"Europe/Berlin", "back at 03:00", 8, "2024-10-26 08:00:00", "2024-10-27 08:00:00", 18, -1, {4, 4, 0}},
        {"Europe/Berlin", "forward at 02:00", 8, "2024-03-30 08:00:00", "2024-03-31 08:00:00", -1, 18, {4, 4, 0}},
        {"America/New_York", "back at 02:00", 8, "2024-11-02 08:00:00", "2024-11-03 08:00:00", 17, -1, {4, 4, 0}},
        {"America/New_York", "forward at 02:00", 8, "2024-03-09 08:00:00", "2024-03-10 08:00:00", -1, 18, {4, 4, 0}},
        {"Asia/Shanghai", "no change", 8, "2024-10-26 08:00:00", "2024-10-27 08:00:00", -1, -1, {4, 4, 0}},
        {"Europe/Berlin", "back, the day starting at 02:00", 2, "2024-10-26 02:00:00", "2024-10-27 02:00:00", -1, -1,
         {8, 0, 0}},
        {"Europe/Berlin", "forward, the day starting at 02:00", 2, "2024-03-30 02:00:00", "2024-03-31 03:00:00", -1, -1,
         {0, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ", " + c.what);
        ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(c.zone)))
            << "no time zone data (tzdata)";
        LocalZone zone(c.zone);
        QDir(path(QStringLiteral("ResStatistics"))).removeRecursively();
        for (const char* f : {"ResStatistics.db", "ResStatistics.db-wal", "ResStatistics.db-shm"})
            QFile::remove(path(QLatin1String(f)));
        const qint64 dayStart = at(QLatin1String(c.dayStart));
        const qint64 next = at(QLatin1String(c.nextStart));
        const QString endedDate = QString::fromLatin1(c.dayStart).left(10);
        writeFile(QStringLiteral("resstatistics.json"),
                  QJsonDocument(QJsonObject{{"time", QString::number(dayStart)},
                                            {"morningsStart", c.morning},
                                            {"morningsEnd", (c.morning + 12) % 24},
                                            {"nightStart", (c.morning + 12) % 24},
                                            {"nightEnd", c.morning}})
                      .toJson());
        clock_ = dayStart;
        start();
        model_->setCurGroup();
        model_->setTimerInterval(3600 * 1000);
        model_->setTimer(true);
        std::vector<qint64> rolls;
        QObject::connect(model_.get(), &ResStatisticsParam::sigSaveRecord, model_.get(),
                         [&](QString, QJsonObject, bool isMove) {
                             if (isMove)
                                 rolls.push_back(clock_);
                         });
        for (qint64 t = dayStart; t < next + 7200; t += 900) {
            clock_ = t;
            cycle();
            model_->checkDate();
        }
        model_->waitForDatabase();

        EXPECT_EQ(rolls.size(), 1u);
        EXPECT_EQ(rolls.empty() ? 0 : rolls.front(), next) << "the first roll at the next day start";
        EXPECT_EQ(archives(), QStringList{endedDate + QStringLiteral(".db")});
        const QJsonObject ended = storedRecord(path(QStringLiteral("ResStatistics/%1.db").arg(endedDate)));
        EXPECT_EQ(ended.value("date").toString(), endedDate);
        EXPECT_EQ(cyclesOf(ended), int((next - dayStart) / 900)) << "the ended day whole";
        std::vector<int> expected;
        for (int k = 0; k < 24; ++k)
            expected.push_back(k == c.doubled ? 8 : k == c.skipped ? 0 : 4);
        EXPECT_EQ(numbers(cycleOK(ended)), expected);
        const QJsonObject live = storedRecord(path(QStringLiteral("ResStatistics.db")));
        EXPECT_EQ(live.value("date").toString(), QString::fromLatin1(c.nextStart).left(10));
        EXPECT_EQ(numbers(cycleOK(live), 3), (std::vector<int>{c.newDay[0], c.newDay[1], c.newDay[2]}));
        EXPECT_EQ(cyclesOf(live), 8);

        // The hour series of the range query: one value per clock hour.
        QJsonObject answer;
        ASSERT_TRUE(ResStatisticsDatabase::loadCount(
            QLatin1String(c.dayStart), QDateTime::fromSecsSinceEpoch(next - 1).toString("yyyy-MM-dd hh:mm:ss"),
            answer, QStringLiteral("default")));
        EXPECT_EQ(numbers(answer.value("detect_all").toArray()), expected);
        model_.reset();
    }
}

TEST_F(DayTest, OffAcrossDaysRollsOverOnce)
{
    start();
    cycle();
    model_.reset();

    setNow("2024-05-03 03:00:00");
    start();
    for (int minute = 0; minute < 10; ++minute) {
        clock_ += 60;
        model_->checkDate();
    }
    cycle();
    model_->waitForDatabase();
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-05-01.db")});
    EXPECT_EQ(model_->liveDay().date, QStringLiteral("2024-05-02"));
    EXPECT_EQ(model_->dayStart(), quint32(at("2024-05-02 08:00:00")));
    const QJsonObject live = storedRecord(path(QStringLiteral("ResStatistics.db")));
    EXPECT_EQ(live.value("date").toString(), QStringLiteral("2024-05-02"));
    EXPECT_EQ(cycleOK(live).at(19).toInt(), 1);
}

TEST_F(DayTest, ExistingArchiveIsMergedNotReplaced)
{
    QJsonObject existing = groupRecord(QStringLiteral("default"), 2, 2, 0);
    writeDay(path(QStringLiteral("ResStatistics/2024-05-01.db")), QStringLiteral("2024-05-01"), {existing});
    const int before = cycleOK(storedRecord(path(QStringLiteral("ResStatistics/2024-05-01.db")))).at(3).toInt();
    start();
    setNow("2024-05-01 11:10:00");
    cycle();
    cycle();
    model_->curGroupName = QStringLiteral("other");
    cycle();
    clock_ = at("2024-05-02 08:00:30");
    model_->checkDate();
    model_->waitForDatabase();
    const QJsonObject merged = storedRecord(path(QStringLiteral("ResStatistics/2024-05-01.db")));
    EXPECT_EQ(cycleOK(merged).at(3).toInt(), before + 2);
    EXPECT_EQ(cycleOK(merged).at(4).toInt(), 4);  // untouched slot keeps its value
    ASSERT_EQ(merged.value("groups").toArray().size(), 2);
    EXPECT_EQ(merged.value("groups").toArray().at(1).toObject().value("groupName").toString(), QStringLiteral("other"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("ResStatistics/2024-05-01.db.new"))));
}

// An ended day the disk could not archive is owed; a crash after its
// archive was written but before its row left the live file must not count
// it a second time at the next start.
TEST_F(DayTest, OwedDayIsArchivedOnceAcrossACrashBeforeItsRowIsRemoved)
{
    writeFile(QStringLiteral("ResStatistics"), "not a folder: no archive can be written");
    start();
    setNow("2024-05-01 11:10:00");
    cycle();
    cycle();
    cycle();
    clock_ = at("2024-05-02 08:00:30");
    model_->checkDate();
    model_->waitForDatabase();
    ASSERT_FALSE(QFileInfo(path(QStringLiteral("ResStatistics"))).isDir());

    QFile::remove(path(QStringLiteral("ResStatistics")));
    int stopped = 0;
    ResStatisticsDatabase::setStepHook([&stopped](const QString& step) {
        if (step != QLatin1String("owed-archived"))
            return true;
        ++stopped;
        return false;  // the crash: the "endedday" row stays
    });
    cycle();  // its save archives the owed day first
    model_->waitForDatabase();
    ResStatisticsDatabase::setStepHook({});
    ASSERT_EQ(stopped, 1);
    model_.reset();

    for (int restart = 0; restart < 2; ++restart) {
        start();
        model_->waitForDatabase();
        const QJsonObject archived = storedRecord(path(QStringLiteral("ResStatistics/2024-05-01.db")));
        EXPECT_EQ(cycleOK(archived).at(3).toInt(), 3) << "restart " << restart;
        cycle();
        model_->waitForDatabase();
        model_.reset();
    }
    EXPECT_TRUE(sql(path(QStringLiteral("ResStatistics.db")), {},
                    QStringLiteral("select value2 from resstatistics where name='endedday'"))
                    .isEmpty());
}

// An ended day merged into its archive (not moved there as the live file)
// is counted once when a crash comes between the merge and the live file's
// replacement: on each way a day is merged. The archives and the live file
// of the older version carry no day id; their days are merged all the same.
TEST_F(DayTest, MergedDayIsArchivedOnceAcrossACrashBeforeTheLiveFileIsReplaced)
{
    const QString liveDay = QStringLiteral("2024-04-30");
    struct Case {
        const char* name;
        bool archiveThere;      // an archive of the ended date exists already
        bool otherConnection;   // another connection holds the live file at the roll
        bool atStart;           // the day left by a crash inside the rollover, archived at start
        int expected;           // the archive's whole-cycle OK count of slot 3
    };
    const Case cases[] = {
        {"archive of that date there", true, false, false, 3 + 2},
        {"another connection on the live file at the roll", false, true, false, 2},
        {"day of another date at start, archive there", true, false, true, 3 + 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        QDir(path(QStringLiteral("ResStatistics"))).removeRecursively();
        for (const char* f : {"ResStatistics.db", "ResStatistics.db-wal", "ResStatistics.db-shm", "resstatistics.json"})
            QFile::remove(path(QLatin1String(f)));
        setNow("2024-05-01 08:30:00");
        const QString date = t.atStart ? liveDay : QStringLiteral("2024-05-01");
        const QString archive = path(QStringLiteral("ResStatistics/%1.db").arg(date));
        if (t.archiveThere)
            writeDay(archive, date, {groupRecord(QStringLiteral("default"), 2, 2, 0)});

        int stopped = 0;
        auto crashAfterMerge = [&stopped](const QString& step) {
            if (step != QLatin1String("day-archived"))
                return true;
            ++stopped;
            return false;  // the crash: the live file is not replaced
        };
        if (t.atStart) {
            // The older version's live file: the ended day, no day id; the
            // day start already the next day's.
            writeDay(path(QStringLiteral("ResStatistics.db")), liveDay,
                     {groupRecord(QStringLiteral("default"), 2, 2, 0)});
            writeFile(QStringLiteral("resstatistics.json"),
                      QStringLiteral("{\"time\": \"%1\", \"morningsStart\": 8, \"morningsEnd\": 20, "
                                     "\"nightStart\": 20, \"nightEnd\": 8}")
                          .arg(at("2024-05-01 08:00:00"))
                          .toUtf8());
            ResStatisticsDatabase::setStepHook(crashAfterMerge);
            start();
        } else {
            sql(path(QStringLiteral("ResStatistics.db")), {kCreate});
            start();
            setNow("2024-05-01 11:10:00");
            cycle();
            cycle();
            model_->waitForDatabase();
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            if (t.otherConnection) {
                other.setDatabaseName(path(QStringLiteral("ResStatistics.db")));
                ASSERT_TRUE(other.open());
                QSqlQuery q(other);
                ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from resstatistics")));
            }
            ResStatisticsDatabase::setStepHook(crashAfterMerge);
            clock_ = at("2024-05-02 08:00:30");
            model_->checkDate();
            model_->waitForDatabase();
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        ResStatisticsDatabase::setStepHook({});
        ASSERT_EQ(stopped, 1);
        model_.reset();

        for (int restart = 0; restart < 2; ++restart) {
            start();
            EXPECT_EQ(cycleOK(storedRecord(archive)).at(3).toInt(), t.expected) << "restart " << restart;
            EXPECT_EQ(model_->liveDay().date, t.atStart ? QStringLiteral("2024-05-01") : QStringLiteral("2024-05-02"));
            cycle();
            model_->waitForDatabase();
            model_.reset();
        }
        EXPECT_EQ(archives(), QStringList{date + QStringLiteral(".db")});
        EXPECT_EQ(cycleOK(storedRecord(archive)).at(4).toInt(), t.archiveThere ? 4 + (t.atStart ? 4 : 0) : 0);
    }
}

TEST_F(DayTest, RolloverKeepsTheDayWhenFilesAreDamaged)
{
    // An unreadable archive of the same date is kept aside, and a live file
    // that no longer opens: the archive is written from the record in hand.
    writeFile(QStringLiteral("ResStatistics/2024-05-01.db"), QByteArray("garbage, not a database ").repeated(50));
    start();
    cycle();
    model_->waitForDatabase();
    QFile::remove(path(QStringLiteral("ResStatistics.db")));
    QDir().mkpath(path(QStringLiteral("ResStatistics.db")));
    clock_ = at("2024-05-02 08:00:30");
    model_->checkDate();
    model_->waitForDatabase();
    EXPECT_EQ(cycleOK(storedRecord(path(QStringLiteral("ResStatistics/2024-05-01.db")))).at(0).toInt(), 1);
    const QStringList kept = QDir(path(QStringLiteral("ResStatistics"))).entryList({QStringLiteral("2024-05-01.db.bad-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QStringLiteral("ResStatistics/") + kept.first()).left(7), QByteArray("garbage"));
}

TEST_F(DayTest, LiveDayOfAnotherDateIsArchivedAtStart)
{
    // A crash inside a rollover: the configuration already names the new day.
    writeDay(path(QStringLiteral("ResStatistics.db")), QStringLiteral("2024-04-30"),
             {groupRecord(QStringLiteral("default"), 2, 2, 0)});
    writeFile(QStringLiteral("resstatistics.json"),
              QStringLiteral("{\"time\": \"%1\", \"morningsStart\": 8, \"morningsEnd\": 20, \"nightStart\": 20, "
                             "\"nightEnd\": 8}")
                  .arg(at("2024-05-01 08:00:00"))
                  .toUtf8());
    start();
    EXPECT_EQ(archives(), QStringList{QStringLiteral("2024-04-30.db")});
    EXPECT_EQ(cycleOK(storedRecord(path(QStringLiteral("ResStatistics/2024-04-30.db")))).at(5).toInt(), 5);
    EXPECT_EQ(model_->liveDay().date, QStringLiteral("2024-05-01"));
    ASSERT_EQ(model_->liveDay().groups.size(), 1);
    EXPECT_EQ(model_->liveDay().groups.at(0).allCamera.allDetect.OK.at(5), 0);
}

TEST_F(DayTest, DamagedLiveFileIsMovedAsideAndReplaced)
{
    writeFile(QStringLiteral("ResStatistics.db"), QByteArray("this is not a database, just text ").repeated(100));
    start();
    EXPECT_TRUE(model_->liveFileReplaced());
    const QStringList aside = QDir(path(QString())).entryList({QStringLiteral("ResStatistics.db.bad-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside.first(), QStringLiteral("ResStatistics.db.bad-20240501083000"));
    cycle();
    model_->waitForDatabase();
    EXPECT_EQ(cycleOK(storedRecord(path(QStringLiteral("ResStatistics.db")))).at(0).toInt(), 1);
}

TEST_F(DayTest, OlderRowsAreConvertedAndWrittenBack)
{
    const QString file = path(QStringLiteral("ResStatistics/2024-04-02.db"));
    QStringList thirty;
    for (int i = 1; i <= 30; ++i)
        thirty << QString::number(i);
    sql(file, {kCreate, QStringLiteral("INSERT INTO resstatistics VALUES ('C0_D0', '1 2 3', '0 1')"),
               QStringLiteral("INSERT INTO resstatistics VALUES ('C8_D8', '%1', '')").arg(thirty.join(' '))});
    ResStatisticsDatabase db(nullptr);
    QJsonObject json;
    db.loadCountFromJson(file, json);

    CountGroupList day;
    ResStatisticsParam::StuCountFromJson(day, json);
    EXPECT_EQ(day.date, QStringLiteral("2024-04-02"));
    ASSERT_EQ(day.groups.size(), 1);
    const CountGroup& g = day.groups.at(0);
    EXPECT_EQ(g.groupName, QStringLiteral("default"));
    QList<int> ok = {1, 2, 3};
    QList<int> ng = {0, 1};
    while (ok.size() < 24) ok << 0;
    while (ng.size() < 24) ng << 0;
    EXPECT_EQ(g.cameras.at(0).detects.at(0).OK, ok);
    EXPECT_EQ(g.cameras.at(0).detects.at(0).NG, ng);
    EXPECT_EQ(g.allCamera.allDetect.OK.size(), 24);
    EXPECT_EQ(g.allCamera.allDetect.OK.last(), 24);
    EXPECT_EQ(storedRecord(file), json);  // the file gained the record

    EXPECT_EQ(removeSuffix(QStringLiteral("a/b/c.d.e")), QStringLiteral("c.d"));
    EXPECT_EQ(removeSuffix(QStringLiteral("x/ResStatistics//2024-05-01.db")), QStringLiteral("2024-05-01"));
    EXPECT_EQ(removeSuffix(QStringLiteral("ResStatistics")), QStringLiteral("ResStatistics"));
}

TEST_F(DayTest, RecordRoundTripKeepsEveryKey)
{
    CountGroupList day;
    day.date = QStringLiteral("2024-05-01");
    CountGroup g = ResStatisticsParam::newGroup(QStringLiteral("mold"));
    g.morningStart = 6;
    g.nightStart = 18;
    g.cameras[1].detects[0].detectID = 5;
    g.cameras[1].detects[1].OK[7] = 42;
    g.allCamera.allDetect.NG[23] = 3;
    day.groups << g << ResStatisticsParam::newGroup(QStringLiteral("empty"));
    day.groups[1].cameras.clear();

    const QJsonObject json = ResStatisticsParam::StuCountToJson(day);
    const QJsonObject first = json.value("groups").toArray().at(0).toObject();
    EXPECT_EQ(first.keys(), (QStringList{"cameraCount", "datas", "detectCount", "groupName", "morningStart", "nightStart"}));
    EXPECT_EQ(first.value("cameraCount").toInt(), 2);
    EXPECT_EQ(first.value("detectCount").toInt(), 2);
    QList<int> cameraIds;
    QList<int> detectIds;
    for (const QJsonValue& c : first.value("datas").toArray()) {
        cameraIds << c.toObject().value("cameraID").toInt();
        detectIds.clear();
        for (const QJsonValue& d : c.toObject().value("data").toArray())
            detectIds << d.toObject().value("detectID").toInt();
        EXPECT_EQ(detectIds, (QList<int>{0, 1, -1}));
    }
    EXPECT_EQ(cameraIds, (QList<int>{0, 1, -1}));
    EXPECT_EQ(json.value("groups").toArray().at(1).toObject().value("cameraCount").toInt(), 0);

    CountGroupList back;
    ResStatisticsParam::StuCountFromJson(back, json);
    EXPECT_EQ(ResStatisticsParam::StuCountToJson(back), json);
    EXPECT_EQ(back.groups.at(0).morningStart, 6);
    EXPECT_EQ(back.groups.at(0).cameras.at(1).detects.at(1).OK.at(7), 42);
    EXPECT_EQ(back.groups.at(0).cameras.at(1).detects.at(0).detectID, 0);  // ids become positions

    // Damaged input: short lists padded, missing whole-cycle objects added.
    QJsonObject damaged{{"date", "2024-05-01"},
                        {"groups", QJsonArray{QJsonObject{{"groupName", "x"},
                                                          {"datas", QJsonArray{QJsonObject{
                                                                        {"cameraID", 0},
                                                                        {"data", QJsonArray{QJsonObject{{"detectID", 0}, {"OK", QJsonArray{1, 2}}}}}}}}}}}};
    ResStatisticsParam::StuCountFromJson(back, damaged);
    const CountGroup& x = back.groups.at(0);
    EXPECT_EQ(x.cameras.at(0).detects.at(0).OK.size(), 24);
    EXPECT_EQ(x.cameras.at(0).detects.at(0).NG.size(), 24);
    EXPECT_EQ(x.cameras.at(0).allDetect.OK.size(), 24);
    EXPECT_EQ(x.allCamera.allDetect.NG.size(), 24);
}

TEST_F(DayTest, ShiftConfigurationFile)
{
    struct Case {
        const char* file;
        quint32 time;
        int hours[4];
    } cases[] = {
        {"{\"time\": \"1714500000\", \"morningsStart\": 6, \"morningsEnd\": 18, \"nightStart\": 18, \"nightEnd\": 6}",
         1714500000u, {6, 18, 18, 6}},
        {"{\"time\": 1714500000, \"morningsStart\": 24, \"morningsEnd\": \"x\", \"nightStart\": -1}", 0u, {8, 20, 20, 8}},
        {"{\"time\": \"12ab\", \"morningsStart\": 7.5, \"morningsEnd\": 19}", 0u, {8, 19, 20, 8}},
    };
    for (const Case& c : cases) {
        writeFile(QStringLiteral("resstatistics.json"), QByteArray(c.file));
        ResStatisticsParam m;
        m.laodConfig();
        EXPECT_EQ(m.dayStart(), c.time) << c.file;
        EXPECT_EQ((QList<int>{m.morningsStart, m.morningsEnd, m.nightStart, m.nightEnd}),
                  (QList<int>{c.hours[0], c.hours[1], c.hours[2], c.hours[3]}))
            << c.file;
    }
    // Not JSON: a new day start today at the morning hour, written back.
    writeFile(QStringLiteral("resstatistics.json"), QByteArray("{broken"));
    ResStatisticsParam m;
    m.laodConfig();
    EXPECT_EQ(m.dayStart(), quint32(at("2024-05-01 08:00:00")));
    const QJsonObject saved = config();
    EXPECT_EQ(saved.value("time").toString(), QString::number(at("2024-05-01 08:00:00")));
    EXPECT_EQ(saved.value("nightEnd").toInt(), 8);

    // No file before the morning hour: the production day began yesterday.
    QFile::remove(path(QStringLiteral("resstatistics.json")));
    setNow("2024-05-01 06:00:00");
    ResStatisticsParam early;
    early.laodConfig();
    EXPECT_EQ(early.dayStart(), quint32(at("2024-04-30 08:00:00")));

    QJsonObject screen{{"morningsStart", 8}, {"morningsEnd", 20}, {"nightStart", 20}, {"nightEnd", 8}};
    EXPECT_FALSE(m.checkParam(screen));
    EXPECT_EQ(screen.value("time").toString(), saved.value("time").toString());
    screen.insert("nightEnd", 7);
    EXPECT_TRUE(m.checkParam(screen));
}

} // namespace

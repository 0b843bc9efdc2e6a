// Operation records: RECORD.db rows, the companion hook and the daily
// rotation into ./RECORD/<date>.db.

#include "SyncHold.h"
#include "TempInstall.h"
#include "Wait.h"
#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <QSqlRecord>

#include <atomic>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct Row {
    QString time, level, text, type;
    bool operator==(const Row& o) const
    {
        return time == o.time && level == o.level && text == o.text && type == o.type;
    }
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.time.toStdString() << " | " << r.level.toStdString() << " | " << r.text.toStdString() << " | "
        << r.type.toStdString() << "}";
}

// Rows of table RECORD, read with the sqlite3 tool (one column per line so
// that any text survives).
std::vector<Row> readRows(const QString& file)
{
    QProcess p;
    p.start("sqlite3", {"-batch", "-line", file,
                        "select recordtime, recordpassword, remarks, recordtype from RECORD order by rowid;"});
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::vector<Row> rows;
    Row row;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf(" = ");
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 3);
        if (key == "recordtime")
            row.time = value;
        else if (key == "recordpassword")
            row.level = value;
        else if (key == "remarks")
            row.text = value;
        else if (key == "recordtype") {
            row.type = value;
            rows.push_back(row);
        }
    }
    return rows;
}

class RecordsTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        const char* texts[3][2] = {{"高级用户", "Advanced"}, {"初级用户", "Primary"}, {"未登录", "Unlogged"}};
        for (int i = 0; i < 3; ++i) {
            gaLanStr[154 + i][0] = QString::fromUtf8(texts[i][0]);
            gaLanStr[154 + i][1] = QString::fromUtf8(texts[i][1]);
        }
        gLan = 0;
        now = QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30));
        copyBlank();
    }
    void TearDown() override
    {
        records.reset();
        gLan = 0;
        TempInstallTest::TearDown();
    }

    // The blank file of the installation, and a RECORD.db made from it.
    void copyBlank()
    {
        ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", path("RECORDNULL.db")));
        ASSERT_TRUE(QFile::copy(path("RECORDNULL.db"), path("RECORD.db")));
        QFile::setPermissions(path("RECORDNULL.db"), QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(path("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
    }

    OperationRecords& make()
    {
        records = std::make_unique<OperationRecords>(".", [this] { return now; });
        return *records;
    }

    // The rows of a record file once what was made so far is stored.
    std::vector<Row> stored(const QString& file)
    {
        if (records)
            records->waitWritten();
        return readRows(file);
    }

    QDateTime now;
    std::unique_ptr<OperationRecords> records;
};

} // namespace

TEST_F(RecordsTest, RowsCarryTimeLevelTextAndType)
{
    OperationRecords& r = make();
    const struct {
        int level;
        int lan;
        const char* text;
        const char* type;
        const char* levelText;
    } cases[] = {
        {2, 1, "The system is ready, there is 2 cameras", "info", "Advanced"},
        {2, 0, "开始检测", "operate", "高级用户"},
        {1, 1, "NG: camera 1", "run", "Primary"},
        {0, 1, "exposure 30 -> 40", "set", "Unlogged"},
        {7, 0, "API: 清除计数", "API", "未登录"},
        {0, 1, "100% %1 it's \"quoted\"; drop table RECORD; --", "set", "Unlogged"},
    };
    std::vector<Row> expected;
    for (const auto& c : cases) {
        r.setLoginLevel(c.level);
        gLan = c.lan;
        now = now.addSecs(1);
        r.InsertRecord(QString::fromUtf8(c.text), c.type);
        expected.push_back({now.toString("hh.mm.ss"), QString::fromUtf8(c.levelText), QString::fromUtf8(c.text),
                            c.type});
    }
    EXPECT_EQ(r.loginLevel(), 0);
    EXPECT_EQ(stored(path("RECORD.db")), expected);
}

// A record is read later in one row of the records page: the line breaks a
// message box's text carries are not stored. Between words of a spaced
// script they leave one blank, beside Chinese or Japanese characters none.
// The companion gets the row as stored.
TEST_F(RecordsTest, TextsOfBoxesAreStoredAsOneLine)
{
    OperationRecords& r = make();
    std::vector<QString> sent;
    r.setCompanionHook([&](const QJsonObject& row) { sent.push_back(row.value("remarks").toString()); });
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"Warning: The IO board does not \n apply the outputs, please check it!",
         "Warning: The IO board does not apply the outputs, please check it!"},
        {"Last run: disk full, reserve used up; \n not stored: counts", "Last run: disk full, reserve used up; not stored: counts"},
        {"警告：IO板不执行输出，\n请检查IO板！", "警告：IO板不执行输出，请检查IO板！"},
        {"IOボードが出力を\n再び実行しています", "IOボードが出力を再び実行しています"},
        {"Are you sure you want to clear\r\n the count", "Are you sure you want to clear the count"},
        {"IO板\nboard 2", "IO板board 2"},
        {"\n leading and trailing \n", "leading and trailing"},
        {"one  line\twith  blanks", "one  line\twith  blanks"},
    };
    std::vector<Row> expected;
    for (const auto& c : cases) {
        now = now.addSecs(1);
        r.InsertRecord(QString::fromUtf8(c.text), "info");
        expected.push_back({now.toString("hh.mm.ss"), LanText(156), QString::fromUtf8(c.stored), "info"});
        EXPECT_EQ(OperationRecords::oneLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.stored));
        r.waitWritten();
        EXPECT_EQ(sent.back(), QString::fromUtf8(c.stored));
    }
    EXPECT_EQ(stored(path("RECORD.db")), expected);
}

TEST_F(RecordsTest, CompanionGetsEachRowBeforeItIsStored)
{
    OperationRecords& r = make();
    std::vector<QJsonObject> sent;
    std::vector<size_t> storedAtCall;
    r.setCompanionHook([&](const QJsonObject& row) {
        sent.push_back(row);
        storedAtCall.push_back(readRows(path("RECORD.db")).size());
    });
    r.setLoginLevel(1);
    gLan = 1;
    r.InsertRecord("first", "info");
    r.waitWritten();
    r.InsertRecord("second", "operate");
    r.waitWritten();

    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(storedAtCall, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(sent[1].value("recordtime").toString(), "10.20.30");
    EXPECT_EQ(sent[1].value("recordpassword").toString(), "Primary");
    EXPECT_EQ(sent[1].value("remarks").toString(), "second");
    EXPECT_EQ(sent[1].value("recordtype").toString(), "operate");
    EXPECT_EQ(sent[1].size(), 4);

    // A statement that fails still reached the companion.
    {
        ASSERT_TRUE(r.open());
        QSqlDatabase db = QSqlDatabase::database(OperationRecords::connectionName());
        ASSERT_TRUE(QSqlQuery(db).exec("DROP TABLE RECORD"));
    }
    r.setCompanionHook([&](const QJsonObject& row) { sent.push_back(row); });
    r.InsertRecord("third", "run");
    r.waitWritten();
    EXPECT_EQ(sent.size(), 3u);

    // Without a hook rows are still stored; the row that failed waited and
    // goes in first, without reaching the companion a second time.
    r.setCompanionHook({});
    r.close();
    r.InsertRecord("fourth", "run"); // reopening restores the table
    const std::vector<Row> rows = stored(path("RECORD.db"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "third");
    EXPECT_EQ(rows[1].text, "fourth");
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(RecordsTest, NothingIsSentWhenTheDatabaseCannotOpen)
{
    QFile::remove(path("RECORD.db"));
    QFile::remove(path("RECORDNULL.db"));
    ASSERT_TRUE(QDir().mkpath(path("RECORD.db"))); // not a database
    OperationRecords& r = make();
    int calls = 0;
    r.setCompanionHook([&](const QJsonObject&) { ++calls; });
    r.InsertRecord("lost", "info");
    r.ClearRecord();
    r.waitWritten();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(r.isOpen());
}

TEST_F(RecordsTest, MissingOrOldRecordFilesAreCompleted)
{
    // Missing RECORD.db: the blank copy takes its place.
    QFile::remove(path("RECORD.db"));
    {
        OperationRecords& r = make();
        r.InsertRecord("a", "info");
        EXPECT_EQ(stored(path("RECORD.db")).size(), 1u);
        EXPECT_EQ(stored(path("RECORDNULL.db")).size(), 0u);
        records.reset();
    }
    // No blank copy either: the table is made.
    QFile::remove(path("RECORD.db"));
    QFile::remove(path("RECORDNULL.db"));
    {
        OperationRecords& r = make();
        r.InsertRecord("b", "info");
        ASSERT_EQ(stored(path("RECORD.db")).size(), 1u);
        records.reset();
    }
    // A file of an older version without the type column gains it.
    QFile::remove(path("RECORD.db"));
    QProcess p;
    p.start("sqlite3", {path("RECORD.db"),
                        "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT);"
                        "INSERT INTO RECORD VALUES('01.02.03', 'x', 'older');"});
    ASSERT_TRUE(p.waitForFinished());
    OperationRecords& r = make();
    r.InsertRecord("c", "set");
    const std::vector<Row> rows = stored(path("RECORD.db"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "older");
    EXPECT_EQ(rows[0].type, "");
    EXPECT_EQ(rows[1].type, "set");
}

TEST_F(RecordsTest, RecordDateIsReadOrStartedToday)
{
    {
        OperationRecords& r = make();
        r.loadRecordDate();
        EXPECT_EQ(r.recordDate(), "2026-12-12");
        EXPECT_EQ(readFile("time.txt"), QByteArray("2026-12-12"));
        EXPECT_TRUE(QDir(path("RECORD")).exists());
        records.reset();
    }
    writeFile("time.txt", "  2026-12-09 trailing\n");
    {
        OperationRecords& r = make();
        r.loadRecordDate();
        EXPECT_EQ(r.recordDate(), "2026-12-09");
        EXPECT_EQ(readFile("time.txt"), QByteArray("  2026-12-09 trailing\n"));
        records.reset();
    }

    // The date names the archive file: anything but a real date is unreadable,
    // so today is taken (and written) and nothing can be moved outside ./RECORD.
    for (const char* content : {"../../escape", "2026-13-40", "yesterday", "2026-12-09/../../x"}) {
        SCOPED_TRACE(content);
        writeFile("time.txt", content);
        OperationRecords& r = make();
        r.loadRecordDate();
        EXPECT_EQ(r.recordDate(), "2026-12-12");
        EXPECT_EQ(readFile("time.txt"), QByteArray("2026-12-12"));
        records.reset();
    }
}

// A morning start: the first records of the start (a damaged file's
// notice) are made before anything asked for the records' day. They go
// into today's file; yesterday's rows go to yesterday's archive alone.
TEST_F(RecordsTest, RecordsMadeBeforeTheFirstDateCheckGoIntoTodaysFile)
{
    writeFile("time.txt", "2026-12-11");
    now = QDateTime(QDate(2026, 12, 11), QTime(22, 0, 0));
    {
        OperationRecords& yesterday = make();
        yesterday.InsertRecord("yesterday", "run");
        records.reset();
    }
    now = QDateTime(QDate(2026, 12, 12), QTime(7, 5, 0));
    OperationRecords& r = make();
    r.InsertRecord("damaged file kept aside", "info");
    r.waitWritten();
    EXPECT_EQ(r.recordDate(), "2026-12-12");
    const std::vector<Row> today = stored(path("RECORD.db"));
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].text, "damaged file kept aside");
    const std::vector<Row> archived = stored(path("RECORD/2026-12-11.db"));
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(archived[0].text, "yesterday");
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-12-12"));
}

// Start on 2026-12-12 with rows of 2026-12-09: they move to the archive of
// their day, today's file starts blank and the date moves on; a second check
// on the same day does nothing; the next day rotates again.
TEST_F(RecordsTest, DailyRotationArchivesUnderTheDateOfTheRows)
{
    writeFile("time.txt", "2026-12-09");
    OperationRecords& r = make();
    now = QDateTime(QDate(2026, 12, 9), QTime(23, 0, 0));
    r.InsertRecord("old 1", "info");
    r.InsertRecord("old 2", "run");

    now = QDateTime(QDate(2026, 12, 12), QTime(8, 0, 0));
    r.loadRecordDate();
    r.SlotCheckDate();
    r.waitWritten();
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(r.recordDate(), "2026-12-12");
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-12-12"));
    const std::vector<Row> archived = stored(path("RECORD/2026-12-09.db"));
    ASSERT_EQ(archived.size(), 2u);
    EXPECT_EQ(archived[0].text, "old 1");
    EXPECT_EQ(archived[1].text, "old 2");
    EXPECT_EQ(stored(path("RECORD.db")).size(), 0u);

    r.InsertRecord("程序启动，相机数2", "info");
    r.SlotCheckDate(); // same day
    ASSERT_EQ(stored(path("RECORD.db")).size(), 1u);
    EXPECT_EQ(QDir(path("RECORD")).entryList(QDir::Files), QStringList({"2026-12-09.db"}));

    now = QDateTime(QDate(2026, 12, 13), QTime(0, 0, 30));
    r.SlotCheckDate();
    EXPECT_EQ(stored(path("RECORD/2026-12-12.db")).at(0).text, QStringLiteral("程序启动，相机数2"));
    EXPECT_EQ(stored(path("RECORD.db")).size(), 0u);
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-12-13"));
    // The blank copy itself is untouched.
    EXPECT_EQ(stored(path("RECORDNULL.db")).size(), 0u);
}

TEST_F(RecordsTest, RotationNeverOverwritesAnArchive)
{
    writeFile("time.txt", "2026-12-09");
    ASSERT_TRUE(QDir().mkpath(path("RECORD")));
    ASSERT_TRUE(QFile::copy(path("RECORDNULL.db"), path("RECORD/2026-12-09.db")));
    ASSERT_TRUE(QFile::copy(path("RECORDNULL.db"), path("RECORD/2026-12-09_1.db")));
    QProcess p;
    p.start("sqlite3", {path("RECORD/2026-12-09.db"), "INSERT INTO RECORD VALUES('1','2','kept','info');"});
    ASSERT_TRUE(p.waitForFinished());

    OperationRecords& r = make();
    now = QDateTime(QDate(2026, 12, 9), QTime(18, 0, 0));
    r.InsertRecord("new", "info");
    now = QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30));
    r.loadRecordDate();
    r.SlotCheckDate();
    EXPECT_EQ(stored(path("RECORD/2026-12-09.db")).at(0).text, "kept");
    EXPECT_EQ(stored(path("RECORD/2026-12-09_1.db")).size(), 0u);
    ASSERT_EQ(stored(path("RECORD/2026-12-09_2.db")).size(), 1u);
    EXPECT_EQ(stored(path("RECORD/2026-12-09_2.db")).at(0).text, "new");
}

// When the move fails, today's file keeps its rows and the date stays, so
// the next check tries again.
TEST_F(RecordsTest, FailedMoveKeepsTodaysFile)
{
    writeFile("time.txt", "2026-12-09");
    writeFile("RECORD", "a file where the archive folder belongs");
    OperationRecords& r = make();
    now = QDateTime(QDate(2026, 12, 9), QTime(18, 0, 0));
    r.InsertRecord("precious", "operate");
    now = QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30));
    r.loadRecordDate();
    r.SlotCheckDate();
    r.waitWritten();
    EXPECT_EQ(r.recordDate(), "2026-12-09");
    EXPECT_EQ(readFile("time.txt"), QByteArray("2026-12-09"));
    ASSERT_EQ(stored(path("RECORD.db")).size(), 1u);

    r.InsertRecord("later", "operate");
    ASSERT_TRUE(QFile::remove(path("RECORD")));
    r.SlotCheckDate();
    r.waitWritten();
    EXPECT_EQ(r.recordDate(), "2026-12-12");
    // Each row in the file of its own day: "later" was made on the 12th.
    EXPECT_EQ(stored(path("RECORD/2026-12-09.db")).size(), 1u);
    EXPECT_EQ(stored(path("RECORD.db")).size(), 1u);
}

TEST_F(RecordsTest, ClearRecordEmptiesTodayOnly)
{
    writeFile("time.txt", "2026-12-09");
    OperationRecords& r = make();
    now = QDateTime(QDate(2026, 12, 9), QTime(18, 0, 0));
    r.InsertRecord("yesterday", "info");
    now = QDateTime(QDate(2026, 12, 12), QTime(10, 20, 30));
    r.loadRecordDate();
    r.SlotCheckDate();
    r.InsertRecord("start", "info");
    r.InsertRecord("stop", "operate");
    r.ClearRecord(); // reopens as needed
    EXPECT_EQ(stored(path("RECORD.db")).size(), 0u);
    EXPECT_EQ(stored(path("RECORD/2026-12-09.db")).size(), 1u);
}

TEST_F(RecordsTest, FlushClosesRecordAndParameterConnections)
{
    {
        QSqlDatabase param = QSqlDatabase::addDatabase("QSQLITE", "dbIn");
        param.setDatabaseName(path("PARAM.db"));
        ASSERT_TRUE(param.open());
    }
    OperationRecords& r = make();
    r.InsertRecord("x", "info");
    r.waitWritten();
    ASSERT_TRUE(r.isOpen());
    r.FLushAll();
    EXPECT_FALSE(r.isOpen());
    EXPECT_FALSE(QSqlDatabase::database("dbIn", false).isOpen());
    QSqlDatabase::removeDatabase("dbIn");

    r.InsertRecord("y", "info"); // a later write reopens the record file
    EXPECT_EQ(stored(path("RECORD.db")).size(), 2u);
}

TEST_F(RecordsTest, FreeInsertRecordWritesThroughTheCurrentRecords)
{
    InsertRecord("nobody listens", "info"); // no current records: nothing happens
    OperationRecords& r = make();
    OperationRecords::setCurrent(&r);
    EXPECT_EQ(OperationRecords::current(), &r);
    InsertRecord("via free function", "info");
    records.reset();
    EXPECT_EQ(OperationRecords::current(), nullptr);
    InsertRecord("after", "info");
    const std::vector<Row> rows = stored(path("RECORD.db"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "via free function");
}

TEST_F(RecordsTest, SeveralRowsOfOneEventGoInTogetherInOrder)
{
    OperationRecords& r = make();
    int sent = 0;
    r.setCompanionHook([&](const QJsonObject&) { ++sent; });
    r.setLoginLevel(2);
    r.InsertRecord("before", "run");
    const QStringList texts = {"区域1", "区域2", "it's \"three\""};
    r.InsertRecords(texts, "set");
    r.InsertRecords({}, "set");
    const std::vector<Row> rows = stored(path("RECORD.db"));
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i) + 1].text, texts[i]);
        EXPECT_EQ(rows[size_t(i) + 1].type, "set");
        EXPECT_EQ(rows[size_t(i) + 1].level, "高级用户");
    }
    r.waitWritten();
    EXPECT_EQ(sent, 4);
    // Later single rows are stored on their own again (no transaction left open).
    r.InsertRecord("after", "run");
    r.close();
    EXPECT_EQ(stored(path("RECORD.db")).size(), 5u);
}

// A slow card: whoever makes a record, empties the table or starts the
// day's rotation goes on at once while the writer waits for its sync; the
// rows then land in order, each in the file of its day, the rotation
// between them.
TEST_F(RecordsTest, NothingThatMakesARecordWaitsForTheDisk)
{
    writeFile("time.txt", "2026-12-12");
    OperationRecords& r = make();
    r.InsertRecord("before the hold", "info");
    r.waitWritten();
    {
        moldtest::SyncHold hold;
        r.InsertRecord("NG alarm", "run");
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "the caller waited for the disk";
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
            << "the writer never synced";
        r.InsertRecords({"region 1", "region 2"}, "set");
        now = QDateTime(QDate(2026, 12, 13), QTime(0, 0, 5));
        r.SlotCheckDate();
        r.InsertRecord("after midnight", "run");
        EXPECT_EQ(r.pendingCount(), 4) << "every row still waits for the held sync";
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "the caller waited for the disk";
    }
    EXPECT_EQ(stored(path("RECORD.db")), (std::vector<Row>{{"00.00.05", LanText(156), "after midnight", "run"}}));
    const std::vector<Row> day = stored(path("RECORD/2026-12-12.db"));
    ASSERT_EQ(day.size(), 4u);
    EXPECT_EQ(day[0].text, "before the hold");
    EXPECT_EQ(day[1].text, "NG alarm");
    EXPECT_EQ(day[2].text, "region 1");
    EXPECT_EQ(day[3].text, "region 2");
    EXPECT_EQ(r.recordDate(), "2026-12-13");
}

// A read handed to the writer while it is inside a commit (its sync held):
// the caller neither waits nor syncs, and the read runs after the commit,
// with the rows made before it. The rows of a file come newest first; an
// older day gains the type column; a missing day is not made.
TEST_F(RecordsTest, AReadHandedToTheWriterRunsBetweenItsCommits)
{
    QDir().mkpath(path("RECORD"));
    QProcess p;
    p.start("sqlite3", {path("RECORD/2026-12-01.db"),
                        "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT);"
                        "INSERT INTO RECORD VALUES('09.00.00', 'x', 'older early');"
                        "INSERT INTO RECORD VALUES('10.00.00', 'x', 'older late');"});
    ASSERT_TRUE(p.waitForFinished());
    OperationRecords& r = make();
    r.InsertRecord("first", "info");
    now = now.addSecs(1);
    r.InsertRecord("second", "run");
    r.waitWritten();

    struct Read {
        const char* what;
        QString file;
        bool ok;
        QStringList texts;
    };
    const Read reads[] = {
        {"today", QString(), true, {"in the commit", "second", "first"}},
        {"an older day", path("RECORD/2026-12-01.db"), true, {"older late", "older early"}},
        {"a missing day", path("RECORD/2026-11-30.db"), false, {}},
    };
    std::atomic<int> done{0};
    std::vector<std::pair<bool, QVector<QStringList>>> answers(std::size(reads));
    {
        moldtest::SyncHold hold;
        hold.endOnOwnSleep();
        r.InsertRecord("in the commit", "info"); // same second as "second": made later, shown first
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
            << "the writer never reached its commit";
        for (size_t i = 0; i < std::size(reads); ++i)
            r.read([&, i](QSqlDatabase today) {
                bool ok = false;
                answers[i].second = OperationRecords::rowsOf(today, reads[i].file, &ok);
                answers[i].first = ok;
                ++done;
            });
        EXPECT_EQ(done, 0) << "read beside the writer's commit";
        EXPECT_EQ(moldtest::SyncHold::ownSleeps(), 0);
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0);
        EXPECT_GT(moldtest::SyncHold::blocked(), 0);
    }
    ASSERT_TRUE(moldtest::waitFor([&] { return done == int(std::size(reads)); }));
    for (size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(reads[i].what);
        EXPECT_EQ(answers[i].first, reads[i].ok);
        QStringList texts;
        for (const QStringList& row : answers[i].second) {
            ASSERT_EQ(row.size(), 4);
            texts << row.at(2);
        }
        EXPECT_EQ(texts.join('|').toStdString(), reads[i].texts.join('|').toStdString());
    }
    EXPECT_EQ(answers[0].second.at(1), (QStringList{"10.20.31", LanText(156), "second", "run"}));
    EXPECT_FALSE(QFileInfo::exists(path("RECORD/2026-11-30.db")));
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
    db.setDatabaseName(path("RECORD/2026-12-01.db"));
    ASSERT_TRUE(db.open());
    EXPECT_TRUE(db.record("RECORD").contains("recordtype"));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("older");
}

// What was handed over reaches the disk before a power-off (FLushAll) and
// before the owner goes; while the disk does not take rows, at most 1000
// wait, the newest.
TEST_F(RecordsTest, HandedOverRowsAreStoredBeforeTheEndAndWaitingRowsAreBounded)
{
    {
        OperationRecords& r = make();
        for (int i = 0; i < 20; ++i)
            r.InsertRecord(QString("row %1").arg(i), "run");
        r.FLushAll();
        const std::vector<Row> rows = readRows(path("RECORD.db"));
        ASSERT_EQ(rows.size(), 20u);
        EXPECT_EQ(rows[19].text, "row 19");
        for (int i = 20; i < 40; ++i)
            r.InsertRecord(QString("row %1").arg(i), "run");
        records.reset();
        ASSERT_EQ(readRows(path("RECORD.db")).size(), 40u);
    }
    OperationRecords& r = make();
    {
        moldtest::SyncHold hold;
        r.InsertRecord("held", "run");
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }));
        for (int i = 0; i < 1500; ++i)
            r.InsertRecord(QString("burst %1").arg(i), "run");
        EXPECT_LE(r.pendingCount(), 1000);
    }
    const std::vector<Row> rows = stored(path("RECORD.db"));
    ASSERT_GE(rows.size(), 40u + 900u);
    EXPECT_LE(rows.size(), 40u + 1001u);
    EXPECT_EQ(rows.back().text, "burst 1499");
}

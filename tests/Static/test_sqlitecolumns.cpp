// Column helpers against a real SQLite file, and the packet-count check.

#include "TempInstall.h"

#include "Static/sqlitecolumns.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

class SqliteColumnsTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        db_ = QSqlDatabase::addDatabase("QSQLITE", "columns-test");
        db_.setDatabaseName(path("RECORD.db"));
        ASSERT_TRUE(db_.open());
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec("CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, "
                           "remarks TEXT)"));
        ASSERT_TRUE(q.exec("INSERT INTO RECORD VALUES ('08.00.00', 'user', 'started')"));
    }
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("columns-test");
        TempInstallTest::TearDown();
    }
    QStringList columns(const QString& table)
    {
        QStringList names;
        const QSqlRecord rec = db_.record(table);
        for (int i = 0; i < rec.count(); ++i)
            names << rec.fieldName(i);
        return names;
    }
    QSqlDatabase db_;
};

TEST_F(SqliteColumnsTest, AddsAMissingColumnOnce)
{
    EXPECT_TRUE(columnExists(db_, "RECORD", "remarks"));
    EXPECT_FALSE(columnExists(db_, "RECORD", "recordtype"));
    EXPECT_FALSE(columnExists(db_, "RECORD", "Remarks")) << "names compare case-sensitively";

    EXPECT_TRUE(addColumnIfNotExists(db_, "RECORD", "recordtype", "TEXT"));
    EXPECT_TRUE(columnExists(db_, "RECORD", "recordtype"));
    EXPECT_FALSE(addColumnIfNotExists(db_, "RECORD", "recordtype", "TEXT"));

    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec("SELECT remarks, recordtype, typeof(recordtype) FROM RECORD"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "started");
    EXPECT_TRUE(q.value(1).isNull());
    EXPECT_EQ(q.value(2).toString(), "null");
    ASSERT_TRUE(q.exec("SELECT type FROM pragma_table_info('RECORD') WHERE name='recordtype'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "TEXT");

    // The change is in the file, seen by a second connection.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "columns-other");
        other.setDatabaseName(path("RECORD.db"));
        ASSERT_TRUE(other.open());
        EXPECT_TRUE(columnExists(other, "RECORD", "recordtype"));
        other.close();
    }
    QSqlDatabase::removeDatabase("columns-other");
    EXPECT_TRUE(db_.isOpen());
}

TEST_F(SqliteColumnsTest, MissingTableOrBrokenConnection)
{
    EXPECT_FALSE(columnExists(db_, "NOPE", "recordtype"));
    EXPECT_FALSE(addColumnIfNotExists(db_, "NOPE", "recordtype", "TEXT"));
    EXPECT_TRUE(db_.tables().contains("RECORD"));
    EXPECT_FALSE(db_.tables().contains("NOPE"));

    QSqlDatabase closed = QSqlDatabase::addDatabase("QSQLITE", "columns-closed");
    EXPECT_FALSE(columnExists(closed, "RECORD", "remarks"));
    EXPECT_FALSE(addColumnIfNotExists(closed, "RECORD", "x", "TEXT"));
    closed = QSqlDatabase();
    QSqlDatabase::removeDatabase("columns-closed");
}

TEST_F(SqliteColumnsTest, NamesAndTypesCannotInjectStatements)
{
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec("CREATE TABLE \"odd \"\"name\" (a TEXT)"));
    EXPECT_TRUE(columnExists(db_, "odd \"name", "a"));
    EXPECT_TRUE(addColumnIfNotExists(db_, "odd \"name", "b c", "INTEGER"));
    EXPECT_TRUE(columnExists(db_, "odd \"name", "b c"));

    const QString evil = "x\" TEXT; DROP TABLE RECORD; --";
    EXPECT_TRUE(addColumnIfNotExists(db_, "RECORD", evil, "TEXT"));
    EXPECT_TRUE(columnExists(db_, "RECORD", evil));
    EXPECT_FALSE(addColumnIfNotExists(db_, "RECORD; DROP TABLE RECORD", "y", "TEXT"));
    EXPECT_FALSE(addColumnIfNotExists(db_, "RECORD", "z", "TEXT; DROP TABLE RECORD"));
    EXPECT_FALSE(addColumnIfNotExists(db_, "RECORD", "z", "TEXT DEFAULT 'a'"));
    EXPECT_TRUE(db_.tables().contains("RECORD"));
    EXPECT_FALSE(columnExists(db_, "RECORD", "z"));

    EXPECT_TRUE(addColumnIfNotExists(db_, "RECORD", "n", "VARCHAR(32)"));
    EXPECT_TRUE(addColumnIfNotExists(db_, "RECORD", "d", "DECIMAL(10, 2)"));
    EXPECT_TRUE(addColumnIfNotExists(db_, "RECORD", "u", "UNSIGNED BIG INT"));
}

TEST(CheckDevelop, ReceivedPacketLines)
{
    struct Case { const char* text; bool answer; };
    const Case cases[] = {
        {"Received 0 packets", false},
        {"Received 12 packets", true},
        {"nothing here\nat all", true},
        {"", true},
        {"Sent 3\nReceived 0 packets\nReceived 5 packets", false},
        {"Received 5 packets\nReceived 0 packets", false},
        {"Received x packets", false},
        {"Received  5 packets", false},  // empty second word
        {"received 0 packets", true},    // exact word only
        {"3 Received 1", false},         // the second word is the one read
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkDevelop(c.text), c.answer) << c.text;
}

// Rows made while the installation's disk takes no writes (read-only from
// the start, turned read-only while running, full, failing with I/O
// errors) reach RECORD.db once it takes writes again, with nothing else
// happening: no new row, no call of the owner. They go in once, in the
// order they were made, with their own times. The disk is a tmpfs in a
// mount namespace of the test's own.

#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "Wait.h"

#include "platform/StorageSpace.h"
#include "records/OperationRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using platform::StorageSpace;

// The mount namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

constexpr qint64 kFsBytes = qint64(1) << 20;

class RecordsDiskBackTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        QString why;
        if (!fs_.mount(path("fs"), kFsBytes, &why))
            GTEST_SKIP() << "needs root for a file system of the test's own (" << why.toStdString()
                         << "): the disk's return is not tried";
        dir_ = fs_.dir();
        // The installation as the monitor finds it at a start (RECORD.db:
        // each case's own).
        ASSERT_TRUE(QFile::copy(moldtest::stageDir() + "/RECORDNULL.db", file("RECORDNULL.db")));
        QFile date(file("time.txt"));
        ASSERT_TRUE(date.open(QIODevice::WriteOnly));
        date.write("2026-03-02");
        date.close();
        watchTheDisk();
    }
    // The disk watch looks at the small disk, as it looks at the
    // installation's; nothing is connected to it.
    void watchTheDisk()
    {
        moldtest::watchDisk(dir_);
    }
    void TearDown() override
    {
        records_.reset();
        StorageSpace::instance()->reset();
        fs_.unmount();
        TempInstallTest::TearDown();
    }

    QString file(const QString& name) const { return QDir(dir_).filePath(name); }

    // "time text" of each row of RECORD.db, in the order stored, one row a line.
    std::string rows() const
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "diskBackRows");
            db.setDatabaseName(file("RECORD.db"));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            EXPECT_TRUE(db.open());
            QSqlQuery q("select recordtime, remarks from RECORD order by rowid", db);
            while (q.next())
                out << q.value(0).toString() + " " + q.value(1).toString();
        }
        QSqlDatabase::removeDatabase("diskBackRows");
        return out.join('\n').toStdString();
    }

    // A way the disk stops taking writes and takes them again.
    struct Case {
        const char* name;
        bool running;                 // the records ran (and stored a row) before
        std::function<bool()> refuse; // the disk stops taking writes
        std::function<bool()> take;   // and takes them again
    };
    // Rows made while the disk refuses writes (at the records' start or
    // later), then the disk takes writes again and nothing else happens:
    // every row reaches RECORD.db, once, in order, with its own time.
    void rowsReachTheDiskBack(const Case& c)
    {
        SCOPED_TRACE(c.name);
        QFile::remove(file("RECORD.db"));
        ASSERT_TRUE(QFile::copy(file("RECORDNULL.db"), file("RECORD.db")));
        QFile::setPermissions(file("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
        watchTheDisk();
        now_ = QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0));
        QStringList expected;
        if (!c.running) {
            ASSERT_TRUE(c.refuse());
        }
        records_ = std::make_unique<OperationRecords>(dir_, [this] { return now_; });
        if (c.running) {
            records_->InsertRecord("before", "info");
            records_->waitWritten();
            expected << "09.00.00 before";
            ASSERT_TRUE(c.refuse());
        }

        now_ = now_.addSecs(1);
        records_->InsertRecord("the start", "info");
        now_ = now_.addSecs(61);
        records_->InsertRecords({"region 1", "region 2"}, "set");
        records_->waitWritten();
        EXPECT_EQ(records_->pendingCount(), 3) << "the disk took rows";
        expected << "09.00.01 the start" << "09.01.02 region 1" << "09.01.02 region 2";

        now_ = now_.addSecs(600);
        ASSERT_TRUE(c.take());
        EXPECT_TRUE(moldtest::waitFor([&] { return records_->pendingCount() == 0; }))
            << records_->pendingCount() << " rows still wait for a disk that takes writes";
        EXPECT_EQ(rows(), expected.join('\n').toStdString());

        records_.reset();
        EXPECT_EQ(rows(), expected.join('\n').toStdString()) << "after the records' end";
    }

    moldtest::SmallFileSystem fs_;
    QString dir_;
    QDateTime now_{QDate(2026, 3, 2), QTime(9, 0, 0)};
    std::unique_ptr<OperationRecords> records_;
};

// What the I/O error interposer (tools/io-errors, loaded with LD_PRELOAD)
// fails on the small disk, written to its control file: "new" (no new
// file, so no journal), "sync", or nothing.
class RecordsIoErrorsTest : public RecordsDiskBackTest {
protected:
    void SetUp() override
    {
        RecordsDiskBackTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before any thread of the test's own reads them.
        ::setenv("MOLD_IO_ERRORS_DIR", QFile::encodeName(dir_).constData(), 1);
        ::setenv("MOLD_IO_ERRORS_FILE", QFile::encodeName(path("io-errors")).constData(), 1);
        ::setenv("MOLD_IO_ERRORS_LOG", QFile::encodeName(path("io-errors.log")).constData(), 1);
        ASSERT_TRUE(fail("new"));
        QFile probe(file("probe"));
        const bool loaded = !probe.open(QIODevice::WriteOnly);
        ASSERT_TRUE(fail(""));
        if (!loaded)
            GTEST_SKIP() << "needs the I/O error interposer (LD_PRELOAD=libmold_io_errors.so, as ctest runs "
                            "test_records_io_errors): I/O errors are not tried";
    }
    void TearDown() override
    {
        fail("");
        RecordsDiskBackTest::TearDown();
    }
    bool fail(const QByteArray& what)
    {
        QFile control(path("io-errors"));
        return control.open(QIODevice::WriteOnly | QIODevice::Truncate) && control.write(what) == what.size();
    }
    // Calls the interposer failed on files whose path holds name.
    int failedOn(const QString& name) const
    {
        QFile log(path("io-errors.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(log.readAll()).split('\n').filter(name).size();
    }
};

} // namespace

TEST_F(RecordsDiskBackTest, RowsMadeWhileTheDiskTakesNoWritesReachItOnceItDoes)
{
    const auto readOnly = [this] { return fs_.setReadOnly(true); };
    const auto writable = [this] { return fs_.setReadOnly(false); };
    const Case cases[] = {
        {"read-only from the start", false, readOnly, writable},
        // A tmpfs turns read-only only while no file is open for writing.
        {"turned read-only while running", true,
         [&] {
             records_->close();
             records_->waitWritten();
             return readOnly();
         },
         writable},
        {"full", true, [this] { return fs_.fill(); },
         [this] {
             fs_.release();
             return true;
         }},
    };
    for (const Case& c : cases)
        rowsReachTheDiskBack(c);
}

// A card that reports I/O errors, then works again.
TEST_F(RecordsIoErrorsTest, RowsMadeWhileTheDiskReportsIoErrorsReachItOnceItWorks)
{
    const auto well = [this] { return fail(""); };
    const Case cases[] = {
        {"no new file", true, [this] { return fail("new"); }, well},
        {"no sync", true, [this] { return fail("sync"); }, well},
    };
    for (const Case& c : cases)
        rowsReachTheDiskBack(c);
}

// Only RECORD.db fails (the rest of the disk is sound, the probe's new
// files are taken): the failing disk is told once and never as read-only
// (SQLite, opening the file anew after the failure, may get it read-only
// by itself); the episode lasts until RECORD.db takes the rows, then ends
// once.
TEST_F(RecordsIoErrorsTest, OneFilesFaultIsToldOnceAndEndsWhenThatFileTakesRowsAgain)
{
    const struct {
        const char* name;
        QByteArray fault;
    } cases[] = {
        {"its syncs fail", "sync:RECORD.db"},
        {"its writes fail", "write:RECORD.db"},
        {"reopened read-only by SQLite", "sync:RECORD.db open:RECORD.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file("RECORD.db"));
        ASSERT_TRUE(QFile::copy(file("RECORDNULL.db"), file("RECORD.db")));
        QFile::setPermissions(file("RECORD.db"), QFile::ReadOwner | QFile::WriteOwner);
        StorageSpace* space = moldtest::watchDisk(dir_);
        QObject watch;
        int began = 0, ended = 0;
        QList<StorageSpace::State> states;
        QObject::connect(space, &StorageSpace::sigFull, &watch, [&] {
            ++began;
            states << space->state();
        });
        QObject::connect(space, &StorageSpace::sigChanged, &watch, [&] { states << space->state(); });
        QObject::connect(space, &StorageSpace::sigSpaceReturned, &watch, [&] { ++ended; });
        records_ = std::make_unique<OperationRecords>(dir_, [this] { return now_; });
        records_->InsertRecord("before", "info");
        records_->waitWritten();

        ASSERT_TRUE(fail(c.fault));
        const int failed = failedOn("RECORD.db");
        records_->InsertRecord("while it fails", "info");
        // The writer tries again on its own (every 2 s) while the disk
        // watch probes the disk with new files (every 50 ms).
        ASSERT_TRUE(moldtest::waitFor([&] { return failedOn("RECORD.db") >= failed + 3; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(records_->pendingCount(), 1);
        EXPECT_EQ(began, 1) << "told once";
        EXPECT_EQ(ended, 0) << "ended while RECORD.db still fails";
        EXPECT_FALSE(states.contains(StorageSpace::State::ReadOnly)) << "told read-only on a writable disk";
        EXPECT_EQ(space->state(), StorageSpace::State::Failing);

        ASSERT_TRUE(fail(""));
        EXPECT_TRUE(moldtest::waitFor([&] { return records_->pendingCount() == 0 && ended == 1; }))
            << records_->pendingCount() << " rows wait, " << ended << " ends";
        QCoreApplication::processEvents();
        EXPECT_EQ(began, 1);
        EXPECT_EQ(ended, 1);
        records_.reset();
        EXPECT_EQ(rows(), "09.00.00 before\n09.00.00 while it fails");
        space->reset();
    }
}

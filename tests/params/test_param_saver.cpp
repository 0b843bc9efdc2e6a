// The parameter saver: why a save failed, told as the operator hears it;
// saves and region stores done in the order handed over; a held saver and a
// switch of the parameter files left for the next start refuse every save
// without touching PARAM.db.

#include "ParamTestUtil.h"
#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "Wait.h"
#include "params/GroupSwitch.h"
#include "params/ParamDatabase.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSqlError>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

using params::SaveFault;

class ParamSaverTest : public moldtest::TempInstallTest {
protected:
    void TearDown() override
    {
        params::holdSaves(false);
        params::waitSaved();
        paramtest::closeDb();
        TempInstallTest::TearDown();
    }
    // Takes the outcomes told back to `context` so far.
    static void takeOutcomes(QObject* context)
    {
        params::waitSaved();
        QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
    }
};

QSqlError sqliteError(const char* code, const char* text)
{
    return QSqlError(QStringLiteral("Unable to fetch row"), QString::fromLatin1(text), QSqlError::StatementError,
                     QString::fromLatin1(code));
}

} // namespace

TEST_F(ParamSaverTest, AFailedStatementIsToldByItsCauseAndReadOnlyOnlyOnAReadOnlyFileSystem)
{
    const struct {
        const char* code;
        const char* text;
        SaveFault onWritable;
        SaveFault onReadOnly;
    } cases[] = {
        {"13", "database or disk is full", SaveFault::Full, SaveFault::Full},
        {"", "database or disk is full", SaveFault::Full, SaveFault::Full},     // a commit: text only
        {"778", "disk I/O error", SaveFault::WriteErrors, SaveFault::ReadOnly}, // SQLITE_IOERR_WRITE
        {"", "disk I/O error", SaveFault::WriteErrors, SaveFault::ReadOnly},
        // SQLite's read-only answer on a file system that takes writes is no
        // read-only disk.
        {"8", "attempt to write a readonly database", SaveFault::Other, SaveFault::ReadOnly},
        {"11", "database disk image is malformed", SaveFault::Damaged, SaveFault::ReadOnly},
        {"26", "file is not a database", SaveFault::Damaged, SaveFault::ReadOnly},
        {"1", "no such table: sysparam", SaveFault::Damaged, SaveFault::ReadOnly},
        {"19", "refused", SaveFault::Other, SaveFault::ReadOnly},
    };
    QDir().mkpath(path("disk"));
    const QString file = path("disk/PARAM.db");
    writeFile("disk/PARAM.db", "x");
    for (const auto& c : cases)
        EXPECT_EQ(int(params::saveFault(sqliteError(c.code, c.text), file)), int(c.onWritable))
            << c.code << " " << c.text;
    EXPECT_EQ(int(params::saveFault(QSqlError(), file)), int(SaveFault::None));

    moldtest::SmallFileSystem fs;
    QString why;
    if (!fs.mount(path("disk"), qint64(4) << 20, &why) || !fs.setReadOnly(true, &why))
        GTEST_SKIP() << "no file system of our own to make read-only: " << why.toStdString();
    for (const auto& c : cases)
        EXPECT_EQ(int(params::saveFault(sqliteError(c.code, c.text), file)), int(c.onReadOnly))
            << "read-only: " << c.code << " " << c.text;

    // Each cause has its own text, one for everything else.
    std::vector<int> entries;
    for (SaveFault f : {SaveFault::Full, SaveFault::ReadOnly, SaveFault::WriteErrors, SaveFault::Damaged,
                        SaveFault::Switching, SaveFault::Other})
        entries.push_back(params::saveFaultText(f));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(std::unique(entries.begin(), entries.end()), entries.end());
    EXPECT_EQ(params::saveFaultText(SaveFault::None), -1);
}

TEST_F(ParamSaverTest, StoresAreDoneInTheOrderHandedOverAndAHoldRefusesTheLaterOnes)
{
    paramtest::createDb();
    QObject context;
    std::mutex lock;
    std::vector<std::string> done;
    std::vector<std::string> told;
    const auto store = [&](const std::string& name) {
        return [&, name](QSqlDatabase, QSqlError*, int* changed) {
            *changed = 0;
            std::lock_guard<std::mutex> guard(lock);
            done.push_back(name);
            return true;
        };
    };
    const auto tell = [&](const std::string& name) {
        return [&, name](const params::SaveOutcome& outcome) {
            told.push_back(name + (outcome.ok ? ":ok" : outcome.fault == SaveFault::Switching ? ":held" : ":failed"));
        };
    };
    // Handed while the first one runs: the second store of the same table
    // replaces the first one that has not begun, the others keep their
    // places.
    std::mutex gate;
    gate.lock();
    params::storeInBackground(
        QStringLiteral("first"),
        [&](QSqlDatabase, QSqlError*, int* changed) {
            std::lock_guard<std::mutex> wait(gate);
            *changed = 0;
            std::lock_guard<std::mutex> guard(lock);
            done.push_back("first");
            return true;
        },
        &context, tell("first"));
    params::storeInBackground(QStringLiteral("cammer1"), store("cammer1 a"), &context, tell("cammer1 a"));
    params::storeInBackground(QStringLiteral("sysparam"), store("sysparam"), &context, tell("sysparam"));
    params::storeInBackground(QStringLiteral("cammer1"), store("cammer1 b"), &context, tell("cammer1 b"));
    bool barrier = false;
    params::afterSaves(&context, [&] {
        barrier = true;
        told.push_back("barrier");
    });
    params::holdSaves(true);
    params::storeInBackground(QStringLiteral("cammer2"), store("cammer2"), &context, tell("cammer2"));
    gate.unlock();
    takeOutcomes(&context);
    ASSERT_TRUE(moldtest::waitFor([&] {
        QCoreApplication::sendPostedEvents(&context, QEvent::MetaCall);
        return barrier && told.size() == 6;
    }));
    EXPECT_EQ(done, (std::vector<std::string>{"first", "cammer1 b", "sysparam"}));
    // The held one is told at once; the rest in the order done, the barrier
    // last.
    EXPECT_EQ(told, (std::vector<std::string>{"cammer2:held", "first:ok", "cammer1 a:ok", "cammer1 b:ok",
                                              "sysparam:ok", "barrier"}));
}

TEST_F(ParamSaverTest, NoSaveMakesOrWritesPARAMdbWhileASwitchWaitsForTheNextStart)
{
    paramtest::createDb({{QStringLiteral("trigInDelay"), QStringLiteral("5 5 0 0 0 0 0 0")}});
    paramtest::closeDb();
    // The switch moved PARAM.db aside and could not put the new one in.
    writeFile(".groupswitch/switch.json", "{}");
    ASSERT_TRUE(QDir().mkpath(path(".groupswitch/old")));
    ASSERT_TRUE(QFile::rename(path("PARAM.db"), path(".groupswitch/old/0")));
    ASSERT_TRUE(params::GroupSwitch::pending(path(".")));
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn")).setDatabaseName(QStringLiteral("PARAM.db"));

    QObject context;
    params::SaveOutcome outcome;
    bool toldBack = false;
    WizardPara set;
    params::saveInBackground(set, &context, [&](const params::SaveOutcome& o) {
        outcome = o;
        toldBack = true;
    });
    takeOutcomes(&context);
    ASSERT_TRUE(toldBack);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(int(outcome.fault), int(SaveFault::Switching));
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db")));
}

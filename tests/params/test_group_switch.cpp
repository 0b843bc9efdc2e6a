// The parameter-group switch: a restore or a backup cut short at any step
// (as by a crash or a power cut) ends, after the next start's recovery,
// wholly on the old or wholly on the new set-up, and its record is there
// exactly when the new set-up took effect. A disk that fails under the
// switch (read-only, or keeping its marker) gets the switch's outcome told
// as the disk holds it and as the next start goes on with it.

#include "ParamTestUtil.h"
#include "SmallFileSystem.h"
#include "TempInstall.h"
#include "params/GroupSwitch.h"
#include "platform/FileCopy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The failing-disk cases mount their own file systems: the mount namespace
// is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

using moldtest::setKept;

using params::GroupSwitch;
using params::SwitchRecovery;
using Outcome = SwitchRecovery::Outcome;

// Every file below the installation folder (but the switch's own folder) as
// path -> content, folders as path -> "<dir>", a parameter database as its
// rows.
using Tree = std::map<std::string, std::string>;

struct Record {
    QString text;
    QString type;
};

class GroupSwitchTest : public moldtest::TempInstallTest {
public:
    void TearDown() override
    {
        GroupSwitch::setStepHook({});
        TempInstallTest::TearDown();
    }

    // A PARAM.db whose first product delay is `delay`.
    void makeParamDb(const QString& relative, int delay)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("switch-test"));
            db.setDatabaseName(path(relative));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("create table sysparam(name text, value text)")));
            ASSERT_TRUE(q.exec(QStringLiteral("insert into sysparam values('trigInDelay', '%1 5 0 0 0 0 0 0')")
                                   .arg(delay)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("switch-test"));
    }

    static std::string rows(const QString& file)
    {
        std::string out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("switch-read"));
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("select name, value from sysparam order by name")))
                while (q.next())
                    out += (q.value(0).toString() + QLatin1Char('=') + q.value(1).toString() + QLatin1Char(';'))
                               .toStdString();
            else
                out = "<unreadable database>";
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("switch-read"));
        return out;
    }

    Tree tree() const
    {
        Tree out;
        const QString root = path(QStringLiteral("."));
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = QDir(root).relativeFilePath(file);
            if (relative.startsWith(QLatin1String(".groupswitch")))
                continue;
            if (QFileInfo(file).isDir())
                out[relative.toStdString()] = "<dir>";
            else if (relative.endsWith(QLatin1String(".db")))
                out[relative.toStdString()] = rows(file);
            else
                out[relative.toStdString()] = readFile(relative).toStdString();
        }
        return out;
    }

    // The running set-up: two cameras' templates in use, group b2 current.
    void makeLiveSetUp()
    {
        makeParamDb(QStringLiteral("PARAM.db"), 11);
        writeFile("cammer11/template1.bmp", "live 11");
        writeFile("cammer11/ignorepoint.bmp", "live mask 11");
        writeFile("cammer12/template1.bmp", "live 12");
        writeFile("sysadd.txt", "1\n");
        makeParamDb(QStringLiteral("paraGroup/b2/PARAM.db"), 33);
        writeFile("paraGroup/b2/cammer11/template1.bmp", "b2 11");
    }

    // Group a1, saved with a third camera and without detection 2 of
    // camera 1.
    void makeGroupA1()
    {
        makeParamDb(QStringLiteral("paraGroup/a1/PARAM.db"), 22);
        writeFile("paraGroup/a1/cammer11/template1.bmp", "a1 11");
        writeFile("paraGroup/a1/cammer21/template1.bmp", "a1 21");
    }

    // What the settings window does for a restore of a1 (index 0).
    GroupSwitch::Result restoreA1(std::vector<Record>* records)
    {
        GroupSwitch change(path(QStringLiteral(".")), QStringLiteral("restore"), QStringLiteral("a1"));
        bool ok = change.begin();
        const QStringList entries = GroupSwitch::groupEntries(path(QStringLiteral("paraGroup/a1")));
        for (const QString& e : entries)
            ok = ok && change.replaceWithCopy(e, path(QStringLiteral("paraGroup/a1/") + e));
        for (const QString& t : {QStringLiteral("cammer11"), QStringLiteral("cammer12")})
            if (!entries.contains(t))
                ok = ok && change.remove(t);
        ok = ok && change.replaceWithText(QStringLiteral("sysadd.txt"), "0\n");
        change.setRecord(QStringLiteral("参数组还原为a1"), QStringLiteral("operate"));
        if (!ok)
            return change.stopped() ? GroupSwitch::Result::Stopped : GroupSwitch::Result::Failed;
        return change.commit([records](const QString& text, const QString& type) {
            records->push_back({text, type});
        });
    }

    // What the settings window does for a backup of the live set-up as a1
    // (which exists already and becomes the current group, index 0).
    GroupSwitch::Result saveA1(std::vector<Record>*)
    {
        GroupSwitch change(path(QStringLiteral(".")), QStringLiteral("save"), QStringLiteral("a1"));
        bool ok = change.begin();
        const QString folder = ok ? change.replaceWithFolder(QStringLiteral("paraGroup/a1")) : QString();
        ok = ok && !folder.isEmpty();
        for (const QString& t : {QStringLiteral("cammer11"), QStringLiteral("cammer12"), QStringLiteral("PARAM.db")})
            ok = ok && filecopy::copyTree(path(t), folder + QLatin1Char('/') + t);
        ok = ok && change.replaceWithText(QStringLiteral("sysadd.txt"), "0\n");
        if (!ok)
            return change.stopped() ? GroupSwitch::Result::Stopped : GroupSwitch::Result::Failed;
        return change.commit({});
    }

    // The next start: both halves of the recovery.
    SwitchRecovery recover(std::vector<Record>* records)
    {
        const SwitchRecovery r = params::recoverGroupSwitch(path(QStringLiteral(".")));
        params::completeGroupSwitchRecovery(path(QStringLiteral(".")), r,
                                            [records](const QString& text, const QString& type) {
                                                records->push_back({text, type});
                                            });
        return r;
    }

    // Empties the installation folder (it stays the working directory).
    void wipe() const
    {
        QDir root(path(QStringLiteral(".")));
        for (const QFileInfo& e : root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (e.isDir() && !e.isSymLink())
                QDir(e.filePath()).removeRecursively();
            else
                QFile::remove(e.filePath());
        }
    }

    bool stagingLeft() const { return QFileInfo::exists(GroupSwitch::stagingFolder(path(QStringLiteral(".")))); }
    QString marker() const { return path(QStringLiteral(".groupswitch/switch.json")); }

    // Puts a small file system of its own on the installation folder (gone
    // with fs); false, with the reason, where that is not allowed.
    bool ownDisk(moldtest::SmallFileSystem* fs, QString* why) const
    {
        if (!fs->mount(tempDir_->path(), qint64(32) << 20, why))
            return false;
        return QDir::setCurrent(tempDir_->path());
    }
    // The live set-up and group a1 on a file system of the test's own.
    bool liveAndA1OnOwnDisk(moldtest::SmallFileSystem* fs, QString* why)
    {
        if (!ownDisk(fs, why))
            return false;
        makeLiveSetUp();
        makeGroupA1();
        return true;
    }
};

struct Scenario {
    const char* name;
    GroupSwitch::Result (GroupSwitchTest::*run)(std::vector<Record>*);
    bool recorded; // the switch tells of itself in a record
};

const Scenario kScenarios[] = {
    {"restore", &GroupSwitchTest::restoreA1, true},
    {"save", &GroupSwitchTest::saveA1, false},
};

// Every step a whole switch passes, in order.
std::vector<std::string> stepsOf(const std::function<void()>& run)
{
    std::vector<std::string> steps;
    GroupSwitch::setStepHook([&steps](const QString& s) {
        steps.push_back(s.toStdString());
        return true;
    });
    run();
    GroupSwitch::setStepHook({});
    return steps;
}

} // namespace

TEST_F(GroupSwitchTest, ACrashAtAnyStepEndsWhollyOldOrWhollyNew)
{
    for (const Scenario& sc : kScenarios) {
        SCOPED_TRACE(sc.name);
        // The old and the new state, and the steps of a whole switch.
        makeLiveSetUp();
        makeGroupA1();
        const Tree before = tree();
        std::vector<Record> records;
        std::vector<std::string> steps;
        steps = stepsOf([&] { EXPECT_EQ((this->*sc.run)(&records), GroupSwitch::Result::Switched); });
        const Tree after = tree();
        ASSERT_NE(before, after);
        EXPECT_FALSE(stagingLeft());
        EXPECT_EQ(records.size(), sc.recorded ? 1u : 0u);
        const auto marked = std::find(steps.begin(), steps.end(), "marked");
        ASSERT_NE(marked, steps.end());
        for (const char* expected : {"prepared", "renamed:1", "switched", "unmarked"})
            EXPECT_NE(std::find(steps.begin(), steps.end(), expected), steps.end()) << expected;
        EXPECT_EQ(steps.front().rfind("copied:", 0), 0u) << "the crash points include the preparation";

        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string crashAt = steps[i];
            SCOPED_TRACE("crash at " + crashAt);
            const bool takesEffect = i >= size_t(marked - steps.begin());
            wipe();
            makeLiveSetUp();
            makeGroupA1();
            ASSERT_EQ(tree(), before);

            records.clear();
            GroupSwitch::setStepHook([&crashAt](const QString& s) { return s.toStdString() != crashAt; });
            EXPECT_EQ((this->*sc.run)(&records), GroupSwitch::Result::Stopped);
            GroupSwitch::setStepHook({});

            const SwitchRecovery r = recover(&records);
            EXPECT_EQ(tree(), takesEffect ? after : before);
            EXPECT_FALSE(stagingLeft());
            EXPECT_EQ(records.size(), takesEffect && sc.recorded ? 1u : 0u);
            if (!records.empty()) {
                EXPECT_EQ(records[0].text, QStringLiteral("参数组还原为a1"));
                EXPECT_EQ(records[0].type, QStringLiteral("operate"));
            }
            const Outcome expected = !takesEffect ? Outcome::RolledBack
                : crashAt == "unmarked"           ? Outcome::CleanedUp
                                                  : Outcome::Finished;
            EXPECT_EQ(int(r.outcome), int(expected));
            if (expected == Outcome::RolledBack) {
                EXPECT_EQ(r.action, QString::fromLatin1(sc.name));
                EXPECT_EQ(r.group, QStringLiteral("a1"));
            }
            // A further start finds nothing to do.
            EXPECT_EQ(int(recover(&records).outcome), int(Outcome::Nothing));
        }
        wipe();
    }
}

TEST_F(GroupSwitchTest, ARecoveryCutShortIsFinishedByTheNextStart)
{
    makeLiveSetUp();
    makeGroupA1();
    std::vector<Record> records;
    ASSERT_EQ(restoreA1(&records), GroupSwitch::Result::Switched);
    const Tree after = tree();

    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        wipe();
        makeLiveSetUp();
        makeGroupA1();
        records.clear();
        // Cut during the switch after one rename, then the first recovery
        // after k renames of its own.
        GroupSwitch::setStepHook([](const QString& s) { return s != QLatin1String("renamed:1"); });
        ASSERT_EQ(restoreA1(&records), GroupSwitch::Result::Stopped);
        const QString stopAt = QStringLiteral("recover-renamed:%1").arg(k);
        GroupSwitch::setStepHook([stopAt](const QString& s) { return s != stopAt; });
        EXPECT_EQ(int(recover(&records).outcome), int(Outcome::Failed));
        GroupSwitch::setStepHook({});
        EXPECT_TRUE(records.empty());

        EXPECT_EQ(int(recover(&records).outcome), int(Outcome::Finished));
        EXPECT_EQ(tree(), after);
        EXPECT_EQ(records.size(), 1u);
        EXPECT_FALSE(stagingLeft());
    }
}

TEST_F(GroupSwitchTest, FailuresLeaveTheRunningSetUpWhole)
{
    makeLiveSetUp();
    makeGroupA1();
    const Tree before = tree();
    std::vector<Record> records;

    // A copy that cannot be made (a group entry that is a dangling link):
    // nothing is switched, the prepared copies go.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("paraGroup/a1/cammer22")));
    EXPECT_EQ(restoreA1(&records), GroupSwitch::Result::Failed);
    QFile::remove(path("paraGroup/a1/cammer22"));
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(stagingLeft());

    // A rename that fails half-way through the switch (the place for the
    // second live entry is taken): the entries already switched go back.
    GroupSwitch::setStepHook([this](const QString& s) {
        if (s == QLatin1String("renamed:2"))
            writeFile(".groupswitch/old/1", "in the way");
        return true;
    });
    EXPECT_EQ(restoreA1(&records), GroupSwitch::Result::Failed);
    GroupSwitch::setStepHook({});
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(stagingLeft());
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(int(recover(&records).outcome), int(Outcome::Nothing));
}

TEST_F(GroupSwitchTest, UnusualLeftoversAtStart)
{
    makeLiveSetUp();
    const Tree before = tree();
    const struct {
        const char* name;
        QByteArray marker; // empty: no marker
        QByteArray plan;
        Outcome outcome;
        bool stagingStays;
    } cases[] = {
        {"nothing prepared, no plan", {}, {}, Outcome::CleanedUp, false},
        {"plan only", {}, R"({"format":1,"action":"restore","group":"x"})", Outcome::RolledBack, false},
        {"unreadable marker", "{\"format\":1,\"entr", {}, Outcome::Failed, true},
        {"marker of another format", R"({"format":2,"entries":[]})", {}, Outcome::Failed, true},
        {"marker naming a path outside", R"({"format":1,"entries":[{"path":"../x","kind":"remove"}]})", {},
         Outcome::Failed, true},
        {"marker with an unknown kind", R"({"format":1,"entries":[{"path":"PARAM.db","kind":"swap"}]})", {},
         Outcome::Failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(path(".groupswitch/new/0"));
        writeFile(".groupswitch/new/0/template1.bmp", "half a copy");
        if (!c.marker.isEmpty())
            writeFile(".groupswitch/switch.json", c.marker);
        if (!c.plan.isEmpty())
            writeFile(".groupswitch/plan.json", c.plan);
        std::vector<Record> records;
        EXPECT_EQ(int(recover(&records).outcome), int(c.outcome));
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(stagingLeft(), c.stagingStays);
        // A switch never starts over a marker that is still there.
        GroupSwitch next(path(QStringLiteral(".")), QStringLiteral("save"), QStringLiteral("y"));
        EXPECT_EQ(next.begin(), !c.stagingStays);
        if (c.stagingStays) {
            EXPECT_TRUE(QFileInfo::exists(path(".groupswitch/switch.json")));
        }
        QDir(path(".groupswitch")).removeRecursively();
    }
}

TEST_F(GroupSwitchTest, ADiskFailingUnderTheSwitchGetsItToldAsTheNextStartEndsIt)
{
    enum class Live { Old, New, Half };
    const struct {
        const char* name;
        const char* readOnlyAt;   // the disk turns read-only at this step
        const char* markerKeptAt; // from this step on the marker cannot go
        const char* blockedAt;    // here the place of the next rename is taken
        GroupSwitch::Result result;
        Live liveThen;            // what the live entries are once it returned
        Outcome faultyStart;      // a start while the disk still fails
        Outcome mendedStart;      // the start once the disk is mended
        Live endsOn;
    } cases[] = {
        {"read-only before the first rename", "marked", nullptr, nullptr, GroupSwitch::Result::Unfinished,
         Live::Old, Outcome::Failed, Outcome::Finished, Live::New},
        {"read-only half way", "renamed:2", nullptr, nullptr, GroupSwitch::Result::Unfinished, Live::Half,
         Outcome::Failed, Outcome::Finished, Live::New},
        {"a rename fails, the marker cannot go", nullptr, "marked", "renamed:2", GroupSwitch::Result::Failed,
         Live::Old, Outcome::CleanedUp, Outcome::CleanedUp, Live::Old},
        {"switched, the marker cannot go", nullptr, "switched", nullptr, GroupSwitch::Result::Switched, Live::New,
         Outcome::CleanedUp, Outcome::CleanedUp, Live::New},
    };
    for (const Scenario& sc : kScenarios) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(sc.name) + ": " + c.name);
            moldtest::SmallFileSystem fs;
            QString why;
            if (!liveAndA1OnOwnDisk(&fs, &why))
                GTEST_SKIP() << "no file system of our own to fail: " << why.toStdString();
            const Tree before = tree();
            std::vector<Record> records;
            ASSERT_EQ((this->*sc.run)(&records), GroupSwitch::Result::Switched);
            const Tree after = tree();
            wipe();
            makeLiveSetUp();
            makeGroupA1();
            ASSERT_EQ(tree(), before);
            records.clear();

            bool faulted = true;
            GroupSwitch::setStepHook([&](const QString& s) {
                if (c.readOnlyAt && s == QLatin1String(c.readOnlyAt))
                    faulted = fs.setReadOnly(true) && faulted;
                if (c.markerKeptAt && s == QLatin1String(c.markerKeptAt))
                    faulted = setKept(marker(), true) && faulted;
                if (c.blockedAt && s == QLatin1String(c.blockedAt))
                    writeFile(".groupswitch/old/1", "in the way");
                return true;
            });
            const GroupSwitch::Result result = (this->*sc.run)(&records);
            GroupSwitch::setStepHook({});
            ASSERT_TRUE(faulted) << "the disk could not be made to fail";
            EXPECT_EQ(int(result), int(c.result));
            const Tree then = tree();
            if (c.liveThen == Live::Half) {
                EXPECT_NE(then, before);
                EXPECT_NE(then, after);
            } else {
                EXPECT_EQ(then, c.liveThen == Live::Old ? before : after);
            }
            const size_t recorded = sc.recorded && c.result == GroupSwitch::Result::Switched ? 1 : 0;
            EXPECT_EQ(records.size(), recorded);

            // A start on the disk as it is changes nothing live, and the
            // switch it leaves stays for the next start.
            EXPECT_EQ(int(recover(&records).outcome), int(c.faultyStart));
            EXPECT_EQ(tree(), then);
            EXPECT_TRUE(stagingLeft());
            EXPECT_EQ(records.size(), recorded);

            // Mended, the next start ends it as told, with its record once
            // when it took effect.
            ASSERT_TRUE(fs.setReadOnly(false));
            if (c.markerKeptAt) {
                ASSERT_TRUE(setKept(marker(), false));
            }
            EXPECT_EQ(int(recover(&records).outcome), int(c.mendedStart));
            EXPECT_EQ(tree(), c.endsOn == Live::New ? after : before);
            EXPECT_FALSE(stagingLeft());
            EXPECT_EQ(records.size(), sc.recorded && c.endsOn == Live::New ? 1u : 0u);
            EXPECT_EQ(int(recover(&records).outcome), int(Outcome::Nothing));
        }
    }
}

TEST_F(GroupSwitchTest, ARecoveryThatPutsBackWhileTheMarkerCannotGoStaysPutBack)
{
    moldtest::SmallFileSystem fs;
    QString why;
    if (!liveAndA1OnOwnDisk(&fs, &why))
        GTEST_SKIP() << "no file system of our own to fail: " << why.toStdString();
    const Tree before = tree();
    std::vector<Record> records;
    // Cut after the first rename; at the start the second one fails (its
    // place is taken) and the marker cannot be removed.
    GroupSwitch::setStepHook([](const QString& s) { return s != QLatin1String("renamed:1"); });
    ASSERT_EQ(restoreA1(&records), GroupSwitch::Result::Stopped);
    GroupSwitch::setStepHook({});
    writeFile(".groupswitch/old/1", "in the way");
    ASSERT_TRUE(setKept(marker(), true));

    EXPECT_EQ(int(recover(&records).outcome), int(Outcome::RolledBack));
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(stagingLeft());
    // Started again while the marker still cannot go, and once it can: the
    // old set-up stays, the leftovers go.
    EXPECT_EQ(int(recover(&records).outcome), int(Outcome::CleanedUp));
    EXPECT_EQ(tree(), before);
    ASSERT_TRUE(setKept(marker(), false));
    EXPECT_EQ(int(recover(&records).outcome), int(Outcome::CleanedUp));
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(stagingLeft());
    EXPECT_TRUE(records.empty());
}

// A restore the disk stopped right after PARAM.db went aside, while the
// program ran on: a program that opened PARAM.db there made an empty file in
// its place. The next start still finishes the restore, as its box says,
// and the empty file goes (nothing of it is kept as a damaged PARAM.db).
TEST_F(GroupSwitchTest, AnEmptyFileMadeWhereTheSwitchMovedAnEntryAsideDoesNotStopItsEnd)
{
    makeLiveSetUp();
    makeGroupA1();
    const Tree before = tree();
    std::vector<Record> records;
    ASSERT_EQ(restoreA1(&records), GroupSwitch::Result::Switched);
    const Tree after = tree();
    wipe();
    makeLiveSetUp();
    makeGroupA1();
    ASSERT_EQ(tree(), before);
    records.clear();

    // PARAM.db sorts first among the group's entries: its move aside is the
    // first rename.
    GroupSwitch::setStepHook([](const QString& s) { return s != QLatin1String("renamed:1"); });
    ASSERT_EQ(restoreA1(&records), GroupSwitch::Result::Stopped);
    GroupSwitch::setStepHook({});
    ASSERT_FALSE(QFileInfo::exists(path("PARAM.db")));
    EXPECT_TRUE(GroupSwitch::pending(path(".")));
    writeFile("PARAM.db", "");

    EXPECT_EQ(int(recover(&records).outcome), int(Outcome::Finished));
    EXPECT_EQ(tree(), after);
    EXPECT_FALSE(stagingLeft());
    EXPECT_FALSE(GroupSwitch::pending(path(".")));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, QStringLiteral("参数组还原为a1"));

    // A file with content in that place is no leftover: it is never
    // dropped.
    wipe();
    makeLiveSetUp();
    makeGroupA1();
    records.clear();
    GroupSwitch::setStepHook([](const QString& s) { return s != QLatin1String("renamed:1"); });
    ASSERT_EQ(restoreA1(&records), GroupSwitch::Result::Stopped);
    GroupSwitch::setStepHook({});
    writeFile("PARAM.db", "something of its own");
    EXPECT_NE(int(recover(&records).outcome), int(Outcome::Finished));
    EXPECT_EQ(readFile("PARAM.db"), "something of its own");
    EXPECT_TRUE(records.empty());
}

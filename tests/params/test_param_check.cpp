// A damaged PARAM.db (one loading cannot use) is found at start and never
// run on: the last good copy kept by every save takes its place, or, without
// one, the factory values with the parameters marked unset until the
// operator confirms them. A start never makes a good copy of what it finds,
// except once when there is none; a missing PARAM.db comes back from it.

#include "ParamTestUtil.h"
#include "TempInstall.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

using params::StartCheck;
using Outcome = StartCheck::Outcome;

const char kStamp[] = "20261213120000";

// The ways a power cut, a bad card or a stray write leave the file.
struct Damage {
    const char* name;
    std::function<void()> apply;
};

void overwrite(qint64 at, qint64 length)
{
    QFile f(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), at + length);
    ASSERT_TRUE(f.seek(at));
    QByteArray garbage(int(length), '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 151 + 7) & 0xff);
    ASSERT_EQ(f.write(garbage), length);
}

// The page size of the factory database (for damage of one page).
qint64 pageSize()
{
    QFile f(QStringLiteral("PARAM.db"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(18);
    const int size = (quint8(header.at(16)) << 8) | quint8(header.at(17));
    return size == 1 ? 65536 : size;
}

std::vector<Damage> damages()
{
    return {
        {"truncated", [] { QFile(QStringLiteral("PARAM.db")).resize(QFileInfo(QStringLiteral("PARAM.db")).size() / 2); }},
        {"empty", [] { QFile(QStringLiteral("PARAM.db")).resize(0); }},
        {"header garbage", [] { overwrite(0, 100); }},
        {"second page garbage", [] { overwrite(pageSize(), pageSize()); }},
        {"sysparam dropped", [] { paramtest::sqlExec(QStringLiteral("drop table sysparam")); }},
        {"sysparam unreadable", [] {
             paramtest::sqlExec(QStringLiteral("drop table sysparam; create table sysparam(name text)"));
         }},
    };
}

class ParamCheckTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        params::resetParameterState();
    }
    void TearDown() override
    {
        paramtest::closeDb();
        params::resetParameterState();
        TempInstallTest::TearDown();
    }

    // The factory database in place and as the factory copy; the live one
    // with the operator's delay of detection 1 set to `delay`.
    void install(int delay)
    {
        paramtest::createFactoryDb();
        paramtest::closeDb();
        QDir().mkpath(QStringLiteral("paraGroup/default"));
        QFile::remove(QStringLiteral("paraGroup/default/PARAM.db"));
        ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), QStringLiteral("paraGroup/default/PARAM.db")));
        paramtest::sqlExec(QStringLiteral("update sysparam set value='%1 20 5 5 5 5 5 5' where name='trigInDelay'")
                               .arg(delay));
    }
    static QString delay() { return paramtest::readRows().value(QStringLiteral("trigInDelay")); }
};

} // namespace

TEST_F(ParamCheckTest, ADatabaseLackingRowsIsNoDamage)
{
    install(10);
    EXPECT_TRUE(params::checkParamDatabase(QStringLiteral("PARAM.db")).good);
    // Loading fills any missing row: of the late ones, and of the first
    // ones ("trigInDelay".."system6"), which an older save never inserted.
    paramtest::sqlExec(QStringLiteral("delete from sysparam where name in ('system3','system6','system7','system14')"));
    EXPECT_TRUE(params::checkParamDatabase(QStringLiteral("PARAM.db")).good);
    const StartCheck check = params::checkParamsAtStart(QStringLiteral("."), kStamp);
    EXPECT_EQ(check.outcome, Outcome::Good);
    EXPECT_FALSE(params::parametersUnset());
    EXPECT_EQ(delay(), "10 20 5 5 5 5 5 5") << "the operator's own values run";
    EXPECT_EQ(QDir(path(".")).entryList({QStringLiteral("PARAM.db.bad-*")}), QStringList());
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db.unset")));
}

TEST_F(ParamCheckTest, AStartKeepsAGoodCopyOnlyWhenThereIsNone)
{
    // The first start without a copy keeps one (a file from before good
    // copies were kept) ...
    install(10);
    EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Good);
    const QByteArray kept = readFile("PARAM.db");
    EXPECT_EQ(readFile("PARAM.db.good"), kept);

    // ... and no later start takes what it finds, however it was changed
    // (one character of a delay, which loads as 0).
    paramtest::sqlExec(QStringLiteral("update sysparam set value='1x 20 5 5 5 5 5 5' where name='trigInDelay'"));
    EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Good);
    EXPECT_EQ(readFile("PARAM.db.good"), kept) << "a changed value became the good copy";
    EXPECT_EQ(paramtest::readRows(QStringLiteral("PARAM.db.good")).value(QStringLiteral("trigInDelay")),
              "10 20 5 5 5 5 5 5");

    // The factory values are no one's parameters: never a good copy.
    QFile::remove(QStringLiteral("PARAM.db.good"));
    QFile::remove(QStringLiteral("PARAM.db"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("paraGroup/default/PARAM.db"), QStringLiteral("PARAM.db")));
    EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Good);
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db.good")));
}

TEST_F(ParamCheckTest, AMissingDatabaseComesBackFromItsGoodCopy)
{
    install(10);
    ASSERT_TRUE(params::keepGoodCopy(QStringLiteral(".")));
    const QByteArray kept = readFile("PARAM.db");
    ASSERT_TRUE(QFile::remove(QStringLiteral("PARAM.db")));
    EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::RestoredMissing);
    EXPECT_EQ(readFile("PARAM.db"), kept);
    EXPECT_EQ(readFile("PARAM.db.good"), kept) << "the copy stays for the next time";
    EXPECT_FALSE(params::parametersUnset());

    // Not from a copy that is damaged, nor from one older than an unset
    // hold: the main window puts the factory file in place then.
    struct Case {
        const char* name;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"damaged copy", [] { QFile(QStringLiteral("PARAM.db.good")).resize(2000); }},
        {"parameters unset", [this] { writeFile("PARAM.db.unset", "20261213110000\n"); }},
        {"no copy", [] { QFile::remove(QStringLiteral("PARAM.db.good")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("PARAM.db.good", kept);
        QFile::remove(QStringLiteral("PARAM.db.unset"));
        QFile::remove(QStringLiteral("PARAM.db"));
        c.apply();
        EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Good);
        EXPECT_FALSE(QFileInfo::exists(path("PARAM.db")));
    }
}

TEST_F(ParamCheckTest, ADamagedDatabaseIsReplacedByTheLastGoodCopy)
{
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        install(10);
        ASSERT_TRUE(params::keepGoodCopy(QStringLiteral(".")));
        d.apply();
        const QByteArray damaged = readFile("PARAM.db");
        EXPECT_FALSE(params::checkParamDatabase(QStringLiteral("PARAM.db")).good);

        const StartCheck check = params::checkParamsAtStart(QStringLiteral("."), kStamp);
        EXPECT_EQ(check.outcome, Outcome::Restored);
        EXPECT_FALSE(check.why.isEmpty());
        EXPECT_EQ(check.aside, "PARAM.db.bad-20261213120000");
        EXPECT_EQ(readFile("PARAM.db.bad-20261213120000"), damaged) << "the damaged file is kept aside";
        EXPECT_EQ(delay(), "10 20 5 5 5 5 5 5");
        EXPECT_TRUE(params::checkParamDatabase(QStringLiteral("PARAM.db")).good);
        EXPECT_FALSE(params::parametersUnset());
        QFile::remove(QStringLiteral("PARAM.db.bad-20261213120000"));
        QFile::remove(QStringLiteral("PARAM.db.good"));
    }
}

TEST_F(ParamCheckTest, WithoutAGoodCopyTheFactoryValuesStayUnsetUntilConfirmed)
{
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.name);
        install(10);
        params::keepLanguage(2);
        // A good copy that is itself damaged is no copy to restore.
        ASSERT_TRUE(params::keepGoodCopy(QStringLiteral(".")));
        QFile(QStringLiteral("PARAM.db.good")).resize(2000);
        d.apply();

        StartCheck check = params::checkParamsAtStart(QStringLiteral("."), kStamp);
        EXPECT_EQ(check.outcome, Outcome::Unset);
        EXPECT_TRUE(params::parametersUnset());
        // The factory values, in the kept interface language.
        QMap<QString, QString> factory = paramtest::factoryRows();
        QStringList system2 = factory.value(QStringLiteral("system2")).split(' ');
        system2[12] = QStringLiteral("2");
        factory[QStringLiteral("system2")] = system2.join(' ');
        EXPECT_EQ(paramtest::toStd(paramtest::readRows()), paramtest::toStd(factory));
        EXPECT_TRUE(QFileInfo::exists(path("PARAM.db.unset")));

        // A save of the unconfirmed values (a language change) makes no
        // good copy, and the next start still holds the clamp.
        EXPECT_FALSE(params::keepGoodCopy(QStringLiteral(".")));
        check = params::checkParamsAtStart(QStringLiteral("."), kStamp);
        EXPECT_EQ(check.outcome, Outcome::StillUnset);
        EXPECT_TRUE(params::parametersUnset());

        // Confirmed: the marker goes, the file becomes the good copy.
        params::markParametersSet(QStringLiteral("."));
        EXPECT_FALSE(params::parametersUnset());
        EXPECT_FALSE(QFileInfo::exists(path("PARAM.db.unset")));
        EXPECT_EQ(readFile("PARAM.db.good"), readFile("PARAM.db"));
        EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Good);
        QFile::remove(QStringLiteral("PARAM.db.bad-20261213120000"));
        QFile::remove(QStringLiteral("PARAM.db.good"));
    }
}

TEST_F(ParamCheckTest, EverySaveKeepsTheSavedSetAsTheGoodCopy)
{
    install(5);
    paramtest::closeDb();
    params::openParamDatabase();
    WizardPara set;
    set.LoadDatafromFile();
    set.trigInDelay[0] = 10;
    set.outContact[0] = 1;
    ASSERT_TRUE(set.SaveDatatoFile());
    EXPECT_EQ(readFile("PARAM.db.good"), readFile("PARAM.db"));
    paramtest::closeDb();

    // Damaged after the save: the next start loads what was saved.
    overwrite(0, 100);
    EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Restored);
    params::openParamDatabase();
    WizardPara loaded;
    loaded.LoadDatafromFile();
    EXPECT_EQ(loaded.trigInDelay[0], 10);
    EXPECT_EQ(loaded.outContact[0], 1);
}

TEST_F(ParamCheckTest, AGroupFolderIsCheckedAsTheLiveDatabase)
{
    install(10);
    QDir().mkpath(QStringLiteral("paraGroup/a1"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), QStringLiteral("paraGroup/a1/PARAM.db")));
    EXPECT_TRUE(params::checkGroupFolder(QStringLiteral("paraGroup/a1")).good);
    QFile(QStringLiteral("paraGroup/a1/PARAM.db")).resize(QFileInfo(QStringLiteral("PARAM.db")).size() / 3);
    const params::DbCheck check = params::checkGroupFolder(QStringLiteral("paraGroup/a1"));
    EXPECT_FALSE(check.good);
    EXPECT_TRUE(check.why.startsWith(QStringLiteral("PARAM.db"))) << check.why.toStdString();
    EXPECT_FALSE(params::checkGroupFolder(QStringLiteral("paraGroup/none")).good);
}

// Every damaged start keeps the file it found aside; of those copies (and
// the journals kept with them) only the newest few stay, for PARAM.db as
// for RECORD.db.
TEST_F(ParamCheckTest, OnlyTheNewestDamagedCopiesAreKept)
{
    const QStringList older = {"%1.bad-20250101000000", "%1.bad-20250101000000-journal", "%1.bad-20250201000000",
                               "%1.bad-20250301000000"};
    const QStringList kept = {"%1.bad-20250201000000", "%1.bad-20250301000000", "%1.bad-20261213120000"};
    for (const QString& file : {QStringLiteral("PARAM.db"), QStringLiteral("RECORD.db")}) {
        SCOPED_TRACE(file.toStdString());
        install(10);
        ASSERT_TRUE(params::keepGoodCopy(QStringLiteral(".")));
        ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), QStringLiteral("blank.db")));
        for (const QString& name : older)
            writeFile(name.arg(file), "an earlier damaged file");
        if (file == QLatin1String("RECORD.db")) {
            ASSERT_TRUE(QFile::copy(QStringLiteral("PARAM.db"), file));
        }
        QFile(file).resize(100);

        if (file == QLatin1String("PARAM.db")) {
            EXPECT_EQ(params::checkParamsAtStart(QStringLiteral("."), kStamp).outcome, Outcome::Restored);
        } else {
            QString aside;
            EXPECT_FALSE(params::replaceIfDamaged(file, {}, QStringLiteral("blank.db"), kStamp, &aside).good);
            EXPECT_EQ(aside, "RECORD.db.bad-20261213120000");
        }
        QStringList want;
        for (const QString& name : kept)
            want << name.arg(file);
        EXPECT_EQ(QDir(path(".")).entryList({file + ".bad-*"}, QDir::Files, QDir::Name), want);
        for (const QString& name : want + QStringList{file, QStringLiteral("blank.db"), "PARAM.db.good"})
            QFile::remove(name);
    }
}

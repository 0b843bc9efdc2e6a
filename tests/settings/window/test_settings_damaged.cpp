// PARAM.db damaged between two starts of the real main window: the configured
// delays and output contacts still hold (last good copy), or, without a good
// copy, the clamp stays cut until the operator confirms the parameters on
// their page; the operator is told by a box and a record. A PARAM.db that
// only lacks rows runs on its own values; a missing one comes back from the
// good copy; a damaged one on a full disk is put right. A damaged parameter
// group is refused.

#include "SettingsFixture.h"
#include "SmallFileSystem.h"

#include "../../app/window/WindowTestSupport.h"
#include "Wait.h"
#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/GroupSwitch.h"
#include "params/ParamCheck.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "platform/StorageSpace.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

namespace {

using settingstest::SettingsTest;

// The mount namespace of the full-disk case is entered before any test
// makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

class DamagedFilesTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        WizardParaWidget::setEndFunction([this](int status) { ended_ << status; });
    }
    void TearDown() override
    {
        WizardParaWidget::setEndFunction({});
        SettingsTest::TearDown();
    }
    int count(const QString& text, const QString& type)
    {
        return int(records().count(qMakePair(text, type)));
    }
    // Overwrites the start of a file with garbage (a torn write, a bad card).
    void garble(const QString& relative)
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(QByteArray(512, '\x5a')), 512);
    }
    // The file the damaged PARAM.db was moved to.
    QString aside() const
    {
        const QStringList found = QDir(path(".")).entryList({QStringLiteral("PARAM.db.bad-*")}, QDir::Files);
        return found.size() == 1 ? found.first() : QString();
    }
    // Starts the main window; true once the start showed `text` in the
    // shared box (answered, as every other box of the start, with NO).
    bool startTelling(const QString& text)
    {
        windowtest::ModalAnswerer answerer(QDialog::Rejected);
        make();
        return moldtest::waitFor(
            [&] { return gpWarnBox && gpWarnBox->text() == text && !gpWarnBox->isVisible(); });
    }
    bool clampCut() const { return gpControlIO && gpControlIO->requestedOn(OutClamp); }
    // Runs one statement on PARAM.db between starts.
    void sql(const QString& statement)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testSql"));
            db.setDatabaseName(path(QStringLiteral("PARAM.db")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("testSql"));
    }
    // The "info" records of what became of PARAM.db and its hold.
    QStringList infos()
    {
        QStringList out;
        for (const auto& r : records()) {
            bool ours = false;
            for (int entry : {1641, 1643, 1644, 1645, 1691, 1692, 1694})
                ours = ours || r.first.startsWith(LanText(entry, gLan).section(QStringLiteral("%1"), 0, 0));
            if (r.second == QLatin1String("info") && ours)
                out << r.first;
        }
        return out;
    }

    QList<int> ended_;
};

} // namespace

TEST_F(DamagedFilesTest, TheLastGoodParametersHoldAfterPARAMdbIsDamagedBetweenStarts)
{
    store("trigInDelay", 1, 10);
    store("trigInDelay", 2, 20);
    store("system7", 5, 1); // contact type of the clamp output
    make();
    ASSERT_EQ(gpWPara->trigInDelay[0], 10);
    shutDown();

    garble("PARAM.db");
    EXPECT_TRUE(startTelling(LanText(1640)));
    EXPECT_EQ(gpWPara->trigInDelay[0], 10);
    EXPECT_EQ(gpWPara->trigInDelay[1], 20);
    EXPECT_EQ(gpWPara->outContact[0], 1);
    EXPECT_FALSE(clampCut());
    ASSERT_FALSE(aside().isEmpty());
    shutDown();
    EXPECT_EQ(count(LanText(1641).arg(aside()), "info"), 1);
}

TEST_F(DamagedFilesTest, WithoutAGoodCopyTheClampStaysCutUntilTheParametersAreConfirmed)
{
    store("trigInDelay", 1, 10);
    garble("PARAM.db"); // damaged before any start kept a good copy
    EXPECT_TRUE(startTelling(LanText(1642)));
    EXPECT_TRUE(clampCut()) << "running on factory values, the clamp was released";
    window_->StopDetect();
    EXPECT_TRUE(clampCut());
    window_->StartDetect();
    EXPECT_TRUE(clampCut());
    shutDown();
    EXPECT_EQ(count(LanText(1643).arg(aside()), "info"), 1);

    // A restart before anyone set the parameters holds the clamp again.
    EXPECT_TRUE(startTelling(LanText(1644)));
    EXPECT_TRUE(clampCut());

    // Confirmed in the settings window (unchanged): the clamp follows the
    // cycle again at once, and a damage after that finds the confirmed
    // values.
    WizardParaWidget* s = open();
    answering(1, [s] { s->accept(); });
    EXPECT_FALSE(clampCut());
    shutDown();
    EXPECT_EQ(count(LanText(1645), "info"), 1);
    QFile::remove(path(aside()));
    garble("PARAM.db");
    EXPECT_TRUE(startTelling(LanText(1640)));
    EXPECT_FALSE(clampCut());
}

TEST_F(DamagedFilesTest, AGroupRestoredOverFactoryValuesReleasesTheClampAfterTheRestart)
{
    store("trigInDelay", 1, 77);
    const QByteArray group = readFile("PARAM.db");
    garble("PARAM.db");
    EXPECT_TRUE(startTelling(LanText(1642)));
    WizardParaWidget* s = open();
    writeFile("paraGroup/B2/PARAM.db", group);
    s->ParaGroupUpdateList();
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
    answering(1, [s] { s->SlotParaGroupRestore(); });
    EXPECT_EQ(ended_.size(), 1) << "the restore ends in a restart";
    shutDown();
    EXPECT_EQ(readFile("PARAM.db.good"), group) << "the restored group is the last good copy";
    make();
    EXPECT_EQ(gpWPara->trigInDelay[0], 77);
    EXPECT_FALSE(clampCut());
}

TEST_F(DamagedFilesTest, OnlyConfirmEndsTheHoldTheClampFollowsAtOnceAndTheLanguageStays)
{
    store("system2", 13, 1); // an English panel
    make();
    shutDown();
    garble("PARAM.db");
    QFile::remove(path("PARAM.db.good")); // damaged with no good copy

    EXPECT_TRUE(startTelling(LanText(1642, 1))) << "the panel speaks another language";
    EXPECT_EQ(gLan, 1);
    EXPECT_TRUE(clampCut());

    // A language switch saves and restarts: the clamp is still held, in the
    // new language.
    WizardParaWidget* s = open();
    answering(1, [s] { s->SlotChangeLan(3); });
    ASSERT_EQ(ended_.size(), 1);
    EXPECT_TRUE(clampCut());
    shutDown();
    EXPECT_TRUE(startTelling(LanText(1644, 3)));
    EXPECT_TRUE(clampCut());

    // So does a power-off.
    s = open();
    answering(1, [s] { s->SlotShutDown(); });
    ASSERT_EQ(ended_.size(), 2);
    EXPECT_TRUE(clampCut());
    shutDown();
    EXPECT_TRUE(startTelling(LanText(1644, 3)));
    EXPECT_TRUE(clampCut());
    EXPECT_FALSE(infos().contains(LanText(1645, 3)));

    // Confirm on the parameters' page: the clamp follows the cycle at once.
    s = open();
    answering(1, [s] { s->accept(); });
    EXPECT_FALSE(clampCut());
    EXPECT_EQ(infos().count(LanText(1645, 3)), 1);
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db.unset")));
}

// PARAM.db damaged while the monitor runs on factory values (the clamp held
// cut): a Confirm that cannot save, with or without a change, says why in a
// box; the window stays open, the clamp cut and the marker in place. Once the
// file takes the save again, Confirm stores the set and ends the hold.
TEST_F(DamagedFilesTest, AConfirmThatCannotSaveSaysWhyAndKeepsTheHoldAndTheWindow)
{
    garble("PARAM.db");
    EXPECT_TRUE(startTelling(LanText(1642)));
    ASSERT_TRUE(clampCut());
    const QByteArray intact = readFile("PARAM.db");
    WizardParaWidget* s = open();
    const QString told = LanText(1782);
    struct Case {
        const char* what;
        bool change;
    };
    for (const Case& c : {Case{"unchanged", false}, Case{"changed", true}}) {
        SCOPED_TRACE(c.what);
        garble("PARAM.db"); // damaged while running
        if (c.change)
            s->delayBox[0]->setValue(15);
        const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.last().startsWith(told.left(told.indexOf("%1")))) << texts.join('|').toStdString();
        EXPECT_GT(texts.last().size(), told.size()) << "no reason named";
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(clampCut());
        EXPECT_TRUE(QFileInfo::exists(path("PARAM.db.unset")));
    }
    EXPECT_FALSE(infos().contains(LanText(1645)));

    // The file whole again: the next Confirm (nothing changed since) saves.
    writeFile("PARAM.db", intact);
    const QStringList texts = answering(QDialog::Accepted, [s] { s->accept(); });
    EXPECT_TRUE(texts.isEmpty()) << texts.join('|').toStdString();
    EXPECT_FALSE(s->isVisible());
    EXPECT_FALSE(clampCut());
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db.unset")));
    EXPECT_EQ(infos().count(LanText(1645)), 1);
    EXPECT_EQ(dump().value("trigInDelay").value(0), "15");
}

TEST_F(DamagedFilesTest, APARAMdbLackingRowsRunsOnItsOwnValues)
{
    store("trigInDelay", 1, 10);
    store("system7", 5, 1); // contact type of the clamp output
    sql(QStringLiteral("delete from sysparam where name in ('system3', 'system5')"));
    const QByteArray own = readFile("PARAM.db");
    make();
    EXPECT_EQ(gpWPara->trigInDelay[0], 10);
    EXPECT_EQ(gpWPara->outContact[0], 1);
    EXPECT_FALSE(clampCut());
    EXPECT_TRUE(aside().isEmpty()) << "the operator's file was put aside";
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db.unset")));
    // The rows it lacks hold the factory values (cameras 5 and 6: exposure
    // 30, gain 32) until a save; the file is not written at start.
    EXPECT_EQ(gpWPara->exposeTime[4], 30);
    EXPECT_EQ(gpWPara->adjustPlus[5], 32);
    EXPECT_EQ(readFile("PARAM.db"), own) << "PARAM.db was written at start";
    shutDown();
    EXPECT_TRUE(infos().isEmpty()) << infos().join(" | ").toStdString();
    EXPECT_FALSE(dump().contains("system3")) << "a missing row was written without a save";
    EXPECT_EQ(readFile("PARAM.db.good"), own) << "the first start keeps what it found";
}

TEST_F(DamagedFilesTest, AMissingPARAMdbComesBackFromItsGoodCopy)
{
    store("trigInDelay", 1, 10);
    make();
    shutDown();
    ASSERT_TRUE(QFileInfo::exists(path("PARAM.db.good")));
    const QByteArray good = readFile("PARAM.db.good");
    ASSERT_TRUE(QFile::remove(path("PARAM.db")));
    const int mark = platform::CommandRunner::loggedCommands().size();
    EXPECT_TRUE(startTelling(LanText(1690)));
    EXPECT_FALSE(window_->rebootPending());
    EXPECT_EQ(gpWPara->trigInDelay[0], 10);
    EXPECT_FALSE(clampCut());
    EXPECT_FALSE(platform::CommandRunner::loggedCommands().mid(mark).join(" ").contains("reboot"));
    shutDown();
    EXPECT_EQ(infos(), QStringList{LanText(1691)});
    make(); // the next start leaves the good copy as it was
    shutDown();
    EXPECT_EQ(readFile("PARAM.db.good"), good);
}

TEST_F(DamagedFilesTest, ADamagedPARAMdbOnAFullDiskIsPutRight)
{
    store("trigInDelay", 1, 10);
    store("system7", 6, 1); // contact type of the ejector output
    make(); // keeps the good copy and the disk's reserve
    shutDown();
    garble("PARAM.db");
    // The whole installation folder on a small file system, filled.
    moldtest::SmallFileSystem fs;
    QString why;
    if (!fs.mount(path("fs"), qint64(160) << 20, &why))
        GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
    for (const QFileInfo& e : QDir(path(".")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (e.fileName() != QLatin1String("fs") && !e.isSymLink()) {
            ASSERT_TRUE(e.isDir() ? moldtest::copyTree(e.filePath(), QDir(fs.dir()).filePath(e.fileName()))
                                  : QFile::copy(e.filePath(), QDir(fs.dir()).filePath(e.fileName())))
                << e.fileName().toStdString();
        }
    ASSERT_TRUE(fs.fill());
    ASSERT_TRUE(QDir::setCurrent(fs.dir()));
    const bool told = startTelling(LanText(1640));
    const int delay = gpWPara->trigInDelay[0];
    const int contact = gpWPara->outContact[1];
    const bool cut = clampCut();
    shutDown();
    const QStringList kept = QDir(fs.dir()).entryList({QStringLiteral("PARAM.db.bad-*")}, QDir::Files);
    const QByteArray live = readFile("fs/PARAM.db");
    const QByteArray good = readFile("fs/PARAM.db.good");
    QDir::setCurrent(path(""));
    fs.unmount();
    platform::StorageSpace::instance()->reset();

    EXPECT_TRUE(told);
    EXPECT_EQ(delay, 10);
    EXPECT_EQ(contact, 1);
    EXPECT_FALSE(cut);
    EXPECT_EQ(kept.size(), 1);
    EXPECT_FALSE(good.isEmpty());
}

// A damaged PARAM.db on a disk that takes no writes can be neither moved
// nor replaced: the run takes the values of the good copy (or, without one,
// the factory file's), read only, in the language the English panel kept,
// with the clamp held cut; nothing on the disk changes.
TEST_F(DamagedFilesTest, ADamagedPARAMdbOnAReadOnlyDiskRunsOnItsGoodCopyInTheKeptLanguage)
{
    struct Case {
        const char* name;
        bool goodCopy;
        int delay;   // trigInDelay of detection 1 in the run
        int contact; // contact type of the ejector output
    };
    const Case cases[] = {
        {"good copy readable", true, 10, 1},
        {"no good copy: the factory values", false, 5, 0},
    };
    store("trigInDelay", 1, 10);
    store("system7", 6, 1);  // contact type of the ejector output
    store("system2", 13, 1); // English
    make(); // keeps the good copy and the language
    shutDown();
    ASSERT_TRUE(QFileInfo::exists(path("PARAM.db.good")));
    garble("PARAM.db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moldtest::SmallFileSystem fs;
        QString why;
        if (!fs.mount(path("fs"), qint64(160) << 20, &why))
            GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
        for (const QFileInfo& e :
             QDir(path(".")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (e.fileName() == QLatin1String("fs") || e.isSymLink()
                || (!c.goodCopy && e.fileName() == QLatin1String("PARAM.db.good")))
                continue;
            ASSERT_TRUE(e.isDir() ? moldtest::copyTree(e.filePath(), QDir(fs.dir()).filePath(e.fileName()))
                                  : QFile::copy(e.filePath(), QDir(fs.dir()).filePath(e.fileName())))
                << e.fileName().toStdString();
        }
        const QStringList before = QDir(fs.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const QByteArray damaged = readFile("fs/PARAM.db");
        ASSERT_TRUE(fs.setReadOnly(true, &why)) << why.toStdString();
        ASSERT_TRUE(QDir::setCurrent(fs.dir()));
        gLan = 0; // as a new process starts
        const bool told = startTelling(LanText(1693, 1));
        const int language = gLan;
        const int delay = gpWPara->trigInDelay[0];
        const int contact = gpWPara->outContact[1];
        const bool cut = clampCut();
        shutDown();
        const QStringList after = QDir(fs.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const QByteArray live = readFile("fs/PARAM.db");
        QDir::setCurrent(path(""));
        fs.unmount();
        platform::StorageSpace::instance()->reset();

        EXPECT_TRUE(told) << "no English box";
        EXPECT_EQ(language, 1);
        EXPECT_EQ(delay, c.delay);
        EXPECT_EQ(contact, c.contact);
        EXPECT_TRUE(cut) << "the clamp is free on a damaged PARAM.db";
        EXPECT_EQ(after, before);
        EXPECT_EQ(live, damaged);
    }
}

TEST_F(DamagedFilesTest, ADamagedRecordFileIsReplacedByABlankOneAndTheRecordsGoOn)
{
    make();
    shutDown();
    garble("RECORD.db");
    const QByteArray damaged = readFile("RECORD.db");
    make();
    shutDown();
    const QStringList kept = QDir(path(".")).entryList({QStringLiteral("RECORD.db.bad-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(kept.first()), damaged);
    EXPECT_EQ(count(LanText(1650).arg(kept.first()), "info"), 1);
    EXPECT_GE(records().size(), 2) << "the start's own record follows";
}

TEST_F(DamagedFilesTest, ADamagedGroupIsRefusedAndNothingIsRestored)
{
    make();
    WizardParaWidget* s = open();
    const QByteArray param = readFile("PARAM.db");
    writeFile("paraGroup/B2/PARAM.db", param.left(param.size() / 2));
    writeFile("paraGroup/B2/cammer11/template1.bmp", "group template");
    writeFile("cammer11/template1.bmp", "live template");
    const QByteArray index = readFile("sysadd.txt");
    s->ParaGroupUpdateList();
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
    EXPECT_TRUE(answering(1, [s] { s->SlotParaGroupRestore(); }).contains(LanText(1646).arg("B2", "PARAM.db")));
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_EQ(readFile("PARAM.db"), param);
    EXPECT_EQ(readFile("cammer11/template1.bmp"), "live template");
    EXPECT_EQ(readFile("sysadd.txt"), index);
    shutDown();
    EXPECT_EQ(count(QStringLiteral("参数组还原为B2"), "operate"), 0);
}

TEST_F(DamagedFilesTest, ABackupOfManySmallTemplatesIsRefusedForTheBlocksItNeeds)
{
    make();
    WizardParaWidget* s = open();
    // 2500 templates of 200 bytes: half a megabyte of content, ten of
    // blocks. The disk has room for the bytes but not for the blocks.
    moldtest::SmallFileSystem fs;
    QString why;
    if (!fs.mount(path("fs"), qint64(24) << 20, &why))
        GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
    const QDir small(fs.dir());
    ASSERT_TRUE(QFile::copy(path("PARAM.db"), small.filePath("PARAM.db")));
    ASSERT_TRUE(small.mkpath("cammer11") && small.mkpath("paraGroup/default"));
    for (int n = 0; n < 2500; ++n) {
        QFile f(small.filePath(QString("cammer11/t%1.txt").arg(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(200, 't')), 200);
    }
    {
        QFile spare(small.filePath("spare"));
        ASSERT_TRUE(spare.open(QIODevice::WriteOnly));
        ASSERT_EQ(spare.write(QByteArray(6 << 20, 's')), 6 << 20);
    }
    ASSERT_TRUE(fs.fill());
    QFile::remove(small.filePath("spare"));
    ASSERT_TRUE(QDir::setCurrent(fs.dir()));
    const QStringList before = small.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    s->groupNameEdit->setText("A1");
    const QStringList backup = answering(1, [s] { s->SlotParaGroupBackup(); });
    const QStringList after = small.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QDir::setCurrent(path(""));
    fs.unmount();

    // Refused before anything is copied, with the room the blocks take.
    const QString head = LanText(1648).section(QLatin1Char('%'), 0, 0);
    ASSERT_FALSE(head.isEmpty());
    const auto refused = std::find_if(backup.begin(), backup.end(), [&](const QString& t) { return t.startsWith(head); });
    ASSERT_NE(refused, backup.end()) << backup.join(" | ").toStdString();
    // The first number of the box: the megabytes needed.
    QRegExp number("(\\d+\\.\\d)");
    ASSERT_GE(number.indexIn(*refused), 0);
    const double needed = number.cap(1).toDouble();
    EXPECT_GE(needed, 10.0) << refused->toStdString();
    EXPECT_FALSE(backup.contains(LanText(1502))) << "a failure that does not say why";
    EXPECT_EQ(after, before) << "nothing is prepared";
    shutDown();
}

TEST_F(DamagedFilesTest, ADiskThatFillsDuringABackupIsToldAsFull)
{
    make();
    WizardParaWidget* s = open();
    moldtest::SmallFileSystem fs;
    QString why;
    if (!fs.mount(path("fs"), qint64(8) << 20, &why))
        GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
    const QDir small(fs.dir());
    ASSERT_TRUE(QFile::copy(path("PARAM.db"), small.filePath("PARAM.db")));
    ASSERT_TRUE(small.mkpath("cammer11") && small.mkpath("paraGroup/default"));
    {
        QFile t(small.filePath("cammer11/template1.bmp"));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        ASSERT_EQ(t.write(QByteArray(1 << 20, 't')), 1 << 20);
    }
    ASSERT_TRUE(QDir::setCurrent(fs.dir()));
    // Room at the check; another writer takes it once the group's folder is
    // prepared, before the templates are copied into it.
    params::GroupSwitch::setStepHook([&fs](const QString& step) {
        if (step.startsWith("copied:"))
            fs.fill();
        return true;
    });
    s->groupNameEdit->setText("A1");
    const QStringList backup = answering(1, [s] { s->SlotParaGroupBackup(); });
    params::GroupSwitch::setStepHook({});
    QDir::setCurrent(path(""));
    fs.unmount();

    const QString head = LanText(1648).section(QLatin1Char('%'), 0, 0);
    EXPECT_TRUE(std::any_of(backup.begin(), backup.end(), [&](const QString& t) { return t.startsWith(head); }))
        << backup.join(" | ").toStdString();
    EXPECT_FALSE(backup.contains(LanText(1502))) << "a full disk told as a failure that does not say why";
    shutDown();
}

TEST_F(DamagedFilesTest, ABackupOfADamagedParameterFileIsRefusedWithTheSettingsLeftOpen)
{
    make();
    WizardParaWidget* s = open();
    s->currentPage = 4;
    s->DoChangePage();
    garble("PARAM.db");
    const QByteArray damaged = readFile("PARAM.db");
    s->groupNameEdit->setText("A1");
    EXPECT_TRUE(answering(1, [s] { s->SlotParaGroupBackup(); }).contains(LanText(1647).arg("PARAM.db")));
    EXPECT_TRUE(s->isVisible()) << "the box came over a closed settings window";
    EXPECT_EQ(s->currentPage, 4);
    EXPECT_FALSE(QFileInfo::exists(path("paraGroup/A1")));
    EXPECT_EQ(readFile("PARAM.db"), damaged);
}

TEST_F(DamagedFilesTest, AFullDiskRefusesABackupAndARestoreAndSaysSo)
{
    make();
    WizardParaWidget* s = open();
    // The installation folder's files the groups copy, on a small file
    // system that is then filled: the working folder moves there.
    moldtest::SmallFileSystem fs;
    QString why;
    if (!fs.mount(path("fs"), qint64(4) << 20, &why))
        GTEST_SKIP() << "no small file system of our own: " << why.toStdString();
    const QDir small(fs.dir());
    for (const QString& entry : QDir(path(".")).entryList({"cammer*"}, QDir::Dirs | QDir::NoDotAndDotDot))
        ASSERT_TRUE(moldtest::copyTree(path(entry), small.filePath(entry)));
    ASSERT_TRUE(QFile::copy(path("PARAM.db"), small.filePath("PARAM.db")));
    ASSERT_TRUE(QDir().mkpath(small.filePath("paraGroup/B2")));
    ASSERT_TRUE(QFile::copy(path("PARAM.db"), small.filePath("paraGroup/B2/PARAM.db")));
    ASSERT_TRUE(QDir().mkpath(small.filePath("paraGroup/default")));
    ASSERT_TRUE(fs.fill());
    ASSERT_TRUE(QDir::setCurrent(fs.dir()));
    const QStringList before = small.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    s->currentPage = 4;
    s->DoChangePage();
    s->groupNameEdit->setText("A1");
    const QStringList backup = answering(1, [s] { s->SlotParaGroupBackup(); });
    EXPECT_TRUE(s->isVisible()) << "a refused backup keeps the settings open, as a refused restore does";
    EXPECT_EQ(s->currentPage, 4);
    s->ParaGroupUpdateList();
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
    const QStringList restore = answering(1, [s] { s->SlotParaGroupRestore(); });
    const QStringList after = small.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QDir::setCurrent(path(""));
    fs.unmount();

    // The box names the room needed and free: entry `entry` filled in.
    auto says = [](const QStringList& texts, int entry) {
        const QString pattern = LanText(entry);
        const QString head = pattern.section(QLatin1Char('%'), 0, 0);
        const QString tail = pattern.section(QRegExp(QStringLiteral("%\\d")), -1);
        return !pattern.isEmpty() && std::any_of(texts.begin(), texts.end(), [&](const QString& t) {
            return t.startsWith(head) && t.endsWith(tail) && t.contains(QStringLiteral("0.0"));
        });
    };
    EXPECT_TRUE(says(backup, 1648)) << backup.join(" | ").toStdString();
    EXPECT_FALSE(backup.contains(LanText(1502))) << "a failure that does not say why";
    EXPECT_TRUE(says(restore, 1649)) << restore.join(" | ").toStdString();
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(after, before) << "nothing is prepared on the full disk";
    EXPECT_TRUE(ended_.isEmpty());
    shutDown();
    EXPECT_EQ(count(QStringLiteral("参数组还原为B2"), "operate"), 0);
}

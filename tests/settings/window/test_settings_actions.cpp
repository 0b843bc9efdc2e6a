// The settings window's actions on the real main window: parameter groups,
// records page, counter reset, and the restarting actions (recorded commands
// only; the end of the program is caught). Export and update are in
// test_settings_usb.cpp.

#include "ActionsFixture.h"
#include "Wait.h"
#include "SettingsFixture.h"

#include "../../app/window/WindowTestSupport.h"

#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "records/OperationRecords.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/MessageBoxes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

namespace {

using settingstest::ActionsTest;

TEST(GroupNames, OnlyPlainNamesAreAccepted)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"A1", true},          {"Default", true},   {"模具_2-b.v1", true}, {"金型３", true},
        {"", false},           {".", false},        {"..", false},         {"a b", false},
        {"a/b", false},        {"x;y", false},      {"$(id)", false},      {"a\nb", false},
        {"../up", false},      {"a*", false},       {".hidden", false},    {"v1.", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardParaWidget::validGroupName(QString::fromUtf8(c.name)), c.valid) << c.name;
    EXPECT_TRUE(WizardParaWidget::validGroupName(QString(64, QLatin1Char('x'))));
    EXPECT_FALSE(WizardParaWidget::validGroupName(QString(65, QLatin1Char('x'))));
}

TEST_F(ActionsTest, BackupCopiesTheSetUpAndRefusesBadNames)
{
    cameras(3);
    QString statisticsGroup;
    services::hooks().statisticsSetGroup = [&](const QString& g) { statisticsGroup = g; };
    make();
    ASSERT_EQ(numCamera, 3);
    ASSERT_EQ(gDNum, 2);
    WizardParaWidget* s = open();
    QDir().mkpath(path("paraGroup/default"));
    QDir().mkpath(path("paraGroup/0first"));
    s->ParaGroupUpdateList();

    const QStringList before = QDir(path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    struct Refused {
        const char* name;
        int entry;
    };
    const Refused refused[] = {{"", 282}, {"default", 653}, {"..", 1340}, {"a b", 1340}, {"a/b", 1340},
                               {"x;y", 1340}, {"$(id)", 1340}};
    for (const Refused& r : refused) {
        s->groupNameEdit->setText(QString::fromUtf8(r.name));
        const QStringList texts = answering(1, [s] { s->SlotParaGroupBackup(); });
        EXPECT_EQ(texts, QStringList{LanText(r.entry)}) << r.name;
    }
    EXPECT_EQ(QDir(path(".")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(QDir(path("paraGroup")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"0first", "default"}));

    s->groupNameEdit->setText("A1");
    answering(1, [s] { s->SlotParaGroupBackup(); });
    QStringList expected{"PARAM.db"};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            expected << QStringLiteral("cammer%1%2").arg(i).arg(j);
    expected.sort();
    QStringList copied = QDir(path("paraGroup/A1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    copied.sort();
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(bytes("paraGroup/A1/PARAM.db"), bytes("PARAM.db"));
    // Sorted case-sensitively: 0first, A1, default.
    EXPECT_EQ(bytes("sysadd.txt"), QByteArray("1\n"));
    EXPECT_EQ(statisticsGroup, "A1");
    EXPECT_EQ(gpWParaBak->groupIndex, 1);
    for (int i = 0; i < s->groupCombo->count(); ++i)
        EXPECT_NE(s->groupCombo->itemText(i), "default");

    // An existing name: replaced only on YES.
    writeFile("paraGroup/A1/marker", "x");
    s->groupNameEdit->setText("A1");
    const QStringList texts = answeringBy({LanText(284)}, [s] { s->SlotParaGroupBackup(); });
    EXPECT_TRUE(texts.contains(LanText(284)));
    EXPECT_TRUE(QFileInfo::exists(path("paraGroup/A1/marker")));
    s->groupNameEdit->setText("A1");
    answering(1, [s] { s->SlotParaGroupBackup(); });
    EXPECT_FALSE(QFileInfo::exists(path("paraGroup/A1/marker")));
    EXPECT_TRUE(QFileInfo::exists(path("paraGroup/A1/cammer32")));
}

TEST_F(ActionsTest, RestorePutsTheGroupInPlaceAndRestarts)
{
    // The group's parameters differ from the running ones in one delay.
    const QString liveDelay = dump().value("trigInDelay").value(0);
    store("trigInDelay", 1, 77);
    const QByteArray groupParam = bytes("PARAM.db");
    store("trigInDelay", 1, liveDelay.toInt());
    make();
    WizardParaWidget* s = open();
    QDir().mkpath(path("paraGroup/B2/cammer11"));
    QDir().mkpath(path("paraGroup/Half"));
    writeFile("paraGroup/B2/cammer11/t.bmp", "group template");
    writeFile("paraGroup/B2/PARAM.db", groupParam);
    s->ParaGroupUpdateList();

    // A group without its parameters is refused: nothing moves.
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("Half"));
    const QByteArray param = bytes("PARAM.db");
    const int mark = platform::CommandRunner::loggedCommands().size();
    EXPECT_TRUE(answering(1, [s] { s->SlotParaGroupRestore(); }).contains(LanText(1341)));
    EXPECT_TRUE(QFileInfo(path("cammer11")).isDir());
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_FALSE(logged(commands(mark), "reboot"));

    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
    answering(1, [s] { s->SlotParaGroupRestore(); });
    EXPECT_EQ(ended_, QList<int>{0});
    EXPECT_EQ(bytes("cammer11/t.bmp"), QByteArray("group template"));
    EXPECT_EQ(bytes("PARAM.db"), groupParam);
    EXPECT_NE(param, groupParam);
    EXPECT_FALSE(QFileInfo::exists(path("cammer12")));
    const QStringList log = commands(mark);
    ASSERT_GE(position(log, "reboot"), 0);
    EXPECT_LT(position(log, "sync"), position(log, "reboot"));
    EXPECT_GE(position(log, "sync"), 0);
    window_.reset();
    EXPECT_TRUE(records().contains(qMakePair(QStringLiteral("参数组还原为B2"), QStringLiteral("operate"))));
    EXPECT_EQ(bytes("sysadd.txt"), QByteArray("0\n"));
    // The next start runs the group.
    make();
    EXPECT_EQ(gpWPara->trigInDelay[0], 77);
    EXPECT_EQ(gpWPara->getCurGroupName(), "B2");
}

TEST_F(ActionsTest, DeleteKeepsTheCurrentGroupByName)
{
    QString statisticsGroup;
    services::hooks().statisticsSetGroup = [&](const QString& g) { statisticsGroup = g; };
    for (const char* g : {"a1", "b2", "c3"})
        QDir().mkpath(path(QStringLiteral("paraGroup/%1").arg(g)));
    writeFile("sysadd.txt", "2\n"); // c3
    make();
    WizardParaWidget* s = open();
    ASSERT_EQ(gpWPara->getCurGroupName(), "c3");
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("a1"));
    answering(1, [s] { s->SlotParaGroupDelete(); });
    EXPECT_FALSE(QFileInfo::exists(path("paraGroup/a1")));
    EXPECT_EQ(bytes("sysadd.txt"), QByteArray("1\n"));
    EXPECT_EQ(s->groupCombo->itemData(s->groupCombo->findText("c3")).toInt(), 1);

    s->groupCombo->setCurrentIndex(s->groupCombo->findText("c3"));
    answering(1, [s] { s->SlotParaGroupDelete(); });
    EXPECT_EQ(bytes("sysadd.txt"), QByteArray("-1\n"));
    EXPECT_EQ(statisticsGroup, "default");
    EXPECT_EQ(gpWParaBak->groupIndex, -1);
}

TEST_F(ActionsTest, CounterResetOnlyOnYes)
{
    make();
    WizardParaWidget* s = open();
    for (int answer : {0, 1}) {
        for (int c = 0; c < 8; ++c)
            gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 7;
        gSyncNGNum = gSyncNGCycleNum = 3;
        EXPECT_EQ(answering(answer, [s] { s->ResetTotal(); }), QStringList{LanText(616)});
        EXPECT_EQ(gAllNum[5], answer ? 0 : 7);
        EXPECT_EQ(gFailCycleNum[7], answer ? 0 : 7);
        EXPECT_EQ(gSyncNGCycleNum, answer ? 0 : 3);
    }
    window_.reset();
    counters::flush(); // count.ini is written by a thread of its own
    QSettings ini(path("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    for (const char* key : {"list_allnum", "list_failnum", "list_allcyclenum", "list_failcyclenum"}) {
        const QVariantList values = ini.value(key).toList();
        EXPECT_EQ(values.size(), 8) << key;
        for (const QVariant& v : values)
            EXPECT_EQ(v.toInt(), 0) << key << " " << v.toString().toStdString();
    }
    EXPECT_EQ(ini.value("gSyncNGNum").toInt(), 0);
    EXPECT_EQ(ini.value("gSyncNGcycleNum").toInt(), 0);
    int cleared = 0;
    for (const auto& r : records())
        cleared += r == qMakePair(QStringLiteral("检测计数已被清零"), QStringLiteral("operate"));
    EXPECT_EQ(cleared, 1);
}

TEST_F(ActionsTest, RecordsPageListsDaysAndUpgradesOldArchives)
{
    QDir().mkpath(path("RECORD"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "oldDay");
        db.setDatabaseName(path("RECORD/2026-01-02.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("create table RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)"));
        ASSERT_TRUE(q.exec("insert into RECORD values('2026-01-02 08:00:00','1','old day')"));
    }
    QSqlDatabase::removeDatabase("oldDay");
    writeFile("RECORD/2025-12-31.db", "");
    make();
    WizardParaWidget* s = open();
    s->SlotToRecord();
    EXPECT_EQ(s->currentPage, 5);
    ASSERT_EQ(s->dayList->count(), 3);
    EXPECT_EQ(s->dayList->item(0)->text(), QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_EQ(s->dayList->item(1)->text(), "2026-01-02");
    EXPECT_EQ(s->dayList->item(2)->text(), "2025-12-31");

    s->UpdateRecord(s->dayList->item(1));
    // The day is read off the GUI thread.
    ASSERT_TRUE(moldtest::waitFor([s] { return !s->recordsLoading(); }));
    QAbstractItemModel* model = s->recordTable->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 2).data().toString(), "old day");
    int shown = 0;
    for (int c = 0; c < model->columnCount(); ++c)
        shown += !s->recordTable->isColumnHidden(c);
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "操作时间");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "操作内容");
    EXPECT_EQ(s->recordTable->columnWidth(0), 120);
    // The login-level column is at least as wide as before and wide enough
    // for its longest level text in any language; the operation column
    // gives up what it takes.
    EXPECT_GE(s->recordTable->columnWidth(1), 125);
    EXPECT_EQ(s->recordTable->columnWidth(1) + s->recordTable->columnWidth(2), 125 + 1330);
    QStringList columns;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "oldDay");
        db.setDatabaseName(path("RECORD/2026-01-02.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery info(db);
        ASSERT_TRUE(info.exec("PRAGMA table_info(RECORD)"));
        while (info.next())
            columns << info.value(1).toString();
    }
    QSqlDatabase::removeDatabase("oldDay");
    EXPECT_TRUE(columns.contains("recordtype"));
}

TEST_F(ActionsTest, PowerOffRestartsOrPowersDownByTheSecondAnswer)
{
    make();
    WizardParaWidget* s = open();
    struct Case {
        QStringList no;
        const char* command;
    };
    const Case cases[] = {{{}, "reboot"}, {{LanText(293)}, "init 0"}};
    int expected = 0;
    for (const Case& c : cases) {
        ended_.clear();
        const int mark = platform::CommandRunner::loggedCommands().size();
        answeringBy(c.no, [s] { s->SlotShutDown(); });
        const QStringList log = commands(mark);
        EXPECT_TRUE(logged(log, c.command)) << c.command;
        EXPECT_EQ(logged(log, "reboot"), QString(c.command) == "reboot");
        EXPECT_EQ(ended_, QList<int>{0});
        window_.reset();
        int off = 0;
        for (const auto& r : records())
            off += r == qMakePair(QStringLiteral("手动关闭电源"), QStringLiteral("operate"));
        EXPECT_EQ(off, ++expected);
        make();
        s = open();
    }
    // NO at the first question: nothing.
    const int mark = platform::CommandRunner::loggedCommands().size();
    answering(0, [s] { s->SlotShutDown(); });
    EXPECT_TRUE(commands(mark).isEmpty());
}

// The last good copy of PARAM.db takes only a set that differs from what
// was stored: a power-off or the exit without a change leave it as it is
// (the same file); a language switch (a stored value) writes it. A row an
// older database lacked is filled in memory at start and stored by the
// first save that follows (here the first power-off), and the good copy
// follows that once.
TEST_F(ActionsTest, TheGoodCopyIsWrittenOnlyWhenTheSavedSetDiffers)
{
    make();
    WizardParaWidget* s = open();
    s->delayBox[0]->setValue(15);
    answering(QDialog::Accepted, [s] { s->accept(); });
    ASSERT_TRUE(QFileInfo::exists(path("PARAM.db.good"))) << "a confirmed change keeps a good copy";
    shutDown();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        db.setDatabaseName(path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("delete from sysparam where name='password'")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    make();
    const auto inode = [this] {
        struct stat st {};
        return ::stat(QFile::encodeName(path("PARAM.db.good")).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    struct Case {
        const char* what;
        std::function<void(WizardParaWidget*)> leave;
        bool written;
    };
    const Case cases[] = {
        {"first power-off, storing the row the start filled in", [](WizardParaWidget* w) { w->SlotShutDown(); },
         true},
        {"power-off", [](WizardParaWidget* w) { w->SlotShutDown(); }, false},
        {"exit", [](WizardParaWidget* w) { w->SlotExit(); }, false},
        {"language", [](WizardParaWidget* w) { w->SlotChangeLan(1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shutDown();
        make();
        s = open();
        const ino_t before = inode();
        const QByteArray content = readFile("PARAM.db.good");
        ended_.clear();
        answering(1, [&] { c.leave(s); });
        ASSERT_EQ(ended_, QList<int>{0});
        params::waitSaved();
        EXPECT_EQ(inode() != before, c.written);
        EXPECT_EQ(readFile("PARAM.db.good") != content, c.written);
    }
    gLan = 0;
}

TEST_F(ActionsTest, LanguageExitClockAndCalibration)
{
    cameras(2);
    make();
    WizardParaWidget* s = open();

    // The language in use, or a refused change: nothing.
    int mark = platform::CommandRunner::loggedCommands().size();
    s->SlotChangeLan(0);
    answering(0, [s] { s->SlotChangeLan(1); });
    EXPECT_EQ(gLan, 0);
    EXPECT_TRUE(ended_.isEmpty());
    answering(1, [s] { s->SlotChangeLan(1); });
    EXPECT_EQ(gLan, 1);
    EXPECT_TRUE(logged(commands(mark), "reboot"));
    EXPECT_EQ(dump().value("system2").value(12), "1");
    EXPECT_EQ(ended_, QList<int>{0});
    gLan = 0; // the rest records in Chinese

    // The clock: a failing clock command records nothing and restarts nothing.
    ended_.clear();
    EditDateTime::setCommandFunction([](const QString&, int) {
        platform::CommandResult r;
        r.exitCode = 1;
        return r;
    });
    mark = platform::CommandRunner::loggedCommands().size();
    answering(1, [s] { s->SlotModifyTime(); });
    EditDateTime::setCommandFunction({});
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_FALSE(logged(commands(mark), "reboot"));
    answering(1, [s] { s->SlotModifyTime(); });
    QStringList log = commands(mark);
    EXPECT_EQ(ended_, QList<int>{0});
    int date = -1;
    for (int i = 0; i < log.size(); ++i)
        if (log[i].contains("date -s") && date < 0)
            date = i;
    int hwclock = -1;
    for (int i = 0; i < log.size(); ++i)
        if (log[i].contains("hwclock"))
            hwclock = i;
    EXPECT_GE(date, 0);
    EXPECT_GT(hwclock, date);
    EXPECT_GT(position(log, "reboot"), hwclock);

    // Touch calibration: the tool, then the restart.
    ended_.clear();
    mark = platform::CommandRunner::loggedCommands().size();
    s->SlotCalibration();
    log = commands(mark);
    EXPECT_GE(position(log, "./tsc"), 0);
    EXPECT_GT(position(log, "reboot"), position(log, "./tsc"));

    // Leaving: each camera stopped and closed, status 0.
    ended_.clear();
    const int from = cameraLogLines();
    answering(1, [s] { s->SlotExit(); });
    EXPECT_EQ(ended_, QList<int>{0});
    for (const char* serial : {"SIMACT0001", "SIMACT0002"}) {
        const QStringList calls = cameraCalls(serial, from);
        EXPECT_TRUE(calls.contains("stop")) << serial;
        EXPECT_TRUE(calls.contains("close")) << serial;
    }
    window_.reset();
    QStringList texts;
    for (const auto& r : records())
        if (r.second == "operate")
            texts << r.first;
    EXPECT_TRUE(texts.contains("切换语言并重启"));
    EXPECT_TRUE(texts.contains("修改时间"));
    EXPECT_TRUE(texts.contains("手动退出监视系统"));
}

TEST_F(ActionsTest, FactoryResetPlacesThePackageOrRefuses)
{
    make();
    WizardParaWidget* s = open();
    QFile::remove(path("paraGroup/default/20clearsh.tar.gz"));
    EXPECT_TRUE(answering(1, [s] { s->SlotRestoreFactorySet(); }).contains(LanText(1343)));
    EXPECT_FALSE(QFileInfo::exists(path("newupdate.tar.gz")));
    EXPECT_TRUE(ended_.isEmpty());

    writeFile("paraGroup/default/20clearsh.tar.gz", QByteArray(70000, 'f'));
    const int mark = platform::CommandRunner::loggedCommands().size();
    answering(1, [s] { s->SlotRestoreFactorySet(); });
    EXPECT_EQ(bytes("newupdate.tar.gz"), bytes("paraGroup/default/20clearsh.tar.gz"));
    const QStringList log = commands(mark);
    EXPECT_GE(position(log, "sync"), 0);
    EXPECT_GT(position(log, "reboot"), position(log, "sync"));
    EXPECT_EQ(ended_, QList<int>{0});
}

TEST_F(ActionsTest, ImageStorageValuesReachTheParametersOnConfirm)
{
    struct Case {
        int days;
        int kept;
    };
    QJsonObject given;
    int days = 0;
    services::hooks().imageStorageDialog = [&](QWidget*, QJsonObject& values) {
        given = values;
        values["days"] = days;
        values["lostUpanAlarm"] = 1;
        values["useDiskSaveImage"] = 1;
        return true;
    };
    make();
    WizardParaWidget* s = open();
    const int before = gpWParaBak->days;
    days = -1; // no number entered: the days stay
    s->SlotSaveImageSetting();
    EXPECT_EQ(gpWParaBak->days, before);
    EXPECT_EQ(given.value("days").toInt(), before);
    days = 15;
    s->SlotSaveImageSetting();
    answering(1, [s] { s->accept(); });
    const QStringList row = dump().value("system10");
    EXPECT_EQ(row.value(16), "15");
    EXPECT_EQ(row.value(17), "1");
    EXPECT_EQ(row.value(18), "1");
}

TEST_F(ActionsTest, DialogsOfOtherScreensAndClearingTheRecords)
{
    // The version library: the button comes back however the dialog ends,
    // and an unreachable server is reported.
    bool answered = true;
    int made = 0;
    services::hooks().makeVersionDialog = [&](ZaZoDadada* window, bool* serverAnswered) {
        ++made;
        *serverAnswered = answered;
        return new QDialog(window);
    };
    int accepted = 0;
    QDialog network;
    services::hooks().networkDialog = [&] { return &network; };
    services::hooks().networkDialogAccepted = [&] { ++accepted; };
    ZaZoDadada* w = make();
    WizardParaWidget* s = open();
    for (bool server : {true, false}) {
        answered = server;
        const QStringList texts = answering(0, [s] { s->SlotToVerion(); });
        EXPECT_EQ(texts, server ? QStringList{"QDialog"} : QStringList{"网络异常无法访问"});
        EXPECT_TRUE(s->versionButton->isEnabled());
    }
    EXPECT_EQ(made, 2);
    for (int result : {0, 1})
        answering(result, [s] { s->SlotToNetwork(); });
    EXPECT_EQ(accepted, 1);

    // Clearing today's records: only with the advanced login and a YES.
    w->setLoginLevel(2);
    answering(0, [s] { s->SlotClearRecord(); });
    answering(1, [s] { s->SlotClearRecord(); });
    window_.reset();
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], qMakePair(QStringLiteral("手动清除系统操作记录"), QStringLiteral("operate")));
}


} // namespace

// Parameter groups on the real main window when things go wrong: a restore
// cut short (as by a crash or a power cut) and finished or dropped by the
// next start, and a backup or restore whose copies cannot be made.

#include "SettingsFixture.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/GroupSwitch.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using settingstest::SettingsTest;

class GroupTroubleTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        WizardParaWidget::setEndFunction([this](int status) { ended_ << status; });
    }
    void TearDown() override
    {
        params::GroupSwitch::setStepHook({});
        WizardParaWidget::setEndFunction({});
        SettingsTest::TearDown();
    }
    int count(const QString& text, const QString& type)
    {
        return int(records().count(qMakePair(text, type)));
    }
    bool stagingLeft() const { return QFileInfo::exists(path(".groupswitch")); }

    QList<int> ended_;
};

struct CutShort {
    const char* step;  // where the restore stops as if the power went
    bool takesEffect;  // the next start runs the group
};

class RestoreCutShortTest : public GroupTroubleTest, public ::testing::WithParamInterface<CutShort> {};

} // namespace

TEST_P(RestoreCutShortTest, TheNextStartRunsWhollyTheOldOrTheNewGroup)
{
    const CutShort c = GetParam();
    const int liveDelay = dump().value("trigInDelay").value(0).toInt();
    store("trigInDelay", 1, 77);
    const QByteArray groupParam = readFile("PARAM.db");
    store("trigInDelay", 1, liveDelay);
    make();
    WizardParaWidget* s = open();
    writeFile("cammer11/template1.bmp", "live template");
    writeFile("cammer12/template1.bmp", "live mold template");
    writeFile("paraGroup/B2/PARAM.db", groupParam);
    writeFile("paraGroup/B2/cammer11/template1.bmp", "group template");
    s->ParaGroupUpdateList();
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));

    bool reached = false;
    params::GroupSwitch::setStepHook([&](const QString& step) {
        reached = reached || step == QLatin1String(c.step);
        return step != QLatin1String(c.step);
    });
    answering(1, [s] { s->SlotParaGroupRestore(); });
    params::GroupSwitch::setStepHook({});
    ASSERT_TRUE(reached);
    EXPECT_TRUE(ended_.isEmpty()); // it "died" before the reboot
    shutDown();

    make();
    const QString restored = QStringLiteral("参数组还原为B2");
    EXPECT_EQ(gpWPara->trigInDelay[0], c.takesEffect ? 77 : liveDelay);
    EXPECT_EQ(gpWPara->getCurGroupName(), c.takesEffect ? "B2" : "default");
    EXPECT_EQ(readFile("cammer11/template1.bmp"), c.takesEffect ? "group template" : "live template");
    EXPECT_EQ(readFile("cammer12/template1.bmp"), c.takesEffect ? "" : "live mold template");
    EXPECT_EQ(readFile("sysadd.txt"), c.takesEffect ? "0\n" : "-1");
    EXPECT_FALSE(stagingLeft());
    shutDown();
    EXPECT_EQ(count(restored, "operate"), c.takesEffect ? 1 : 0);
    EXPECT_EQ(count(LanText(1500).arg("B2"), "info"), c.takesEffect ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, RestoreCutShortTest,
                         ::testing::Values(CutShort{"copied:1", false}, CutShort{"prepared", false},
                                           CutShort{"renamed:1", true}, CutShort{"renamed:3", true},
                                           CutShort{"switched", true}),
                         [](const ::testing::TestParamInfo<CutShort>& info) {
                             QString name = QString::fromLatin1(info.param.step);
                             name.remove(QLatin1Char(':'));
                             return name.toStdString();
                         });

TEST_F(GroupTroubleTest, CopiesThatCannotBeMadeLeaveTheOldFilesAndTellTheOperator)
{
    make();
    WizardParaWidget* s = open();
    s->groupNameEdit->setText("A1");
    answering(1, [s] { s->SlotParaGroupBackup(); });
    ASSERT_TRUE(QFileInfo::exists(path("paraGroup/A1/PARAM.db")));
    writeFile("paraGroup/A1/kept", "the earlier copy");
    const QByteArray index = readFile("sysadd.txt");

    // A template that cannot be read (a link to nowhere): the backup fails
    // as on a full disk, and the earlier copy of the group stays whole.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("cammer11/broken.bmp")));
    s->groupNameEdit->setText("A1");
    EXPECT_TRUE(answering(1, [s] { s->SlotParaGroupBackup(); }).contains(LanText(1502)));
    EXPECT_EQ(readFile("paraGroup/A1/kept"), "the earlier copy");
    EXPECT_EQ(readFile("sysadd.txt"), index);
    EXPECT_FALSE(stagingLeft());
    QFile::remove(path("cammer11/broken.bmp"));

    // A group entry that cannot be copied: the restore fails before anything
    // live moves, nothing restarts and the parameters stay writable.
    writeFile("paraGroup/B2/PARAM.db", readFile("PARAM.db"));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("paraGroup/B2/cammer21")));
    writeFile("cammer11/template1.bmp", "live template");
    const QByteArray param = readFile("PARAM.db");
    s->ParaGroupUpdateList();
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
    EXPECT_TRUE(answering(1, [s] { s->SlotParaGroupRestore(); }).contains(LanText(1503)));
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_EQ(readFile("PARAM.db"), param);
    EXPECT_EQ(readFile("cammer11/template1.bmp"), "live template");
    EXPECT_EQ(readFile("sysadd.txt"), index);
    EXPECT_FALSE(stagingLeft());
    EXPECT_TRUE(params::paramDatabase().isOpen());
    shutDown();
    EXPECT_EQ(count(QStringLiteral("参数组还原为B2"), "operate"), 0);
}

TEST_F(GroupTroubleTest, ASwitchThatCanBeNeitherFinishedNorUndoneIsLeftAndReported)
{
    // A marker that cannot be read: the start leaves everything as it is,
    // says so in a record, and no further group switch starts over it.
    writeFile(".groupswitch/switch.json", "{\"format\":1,\"entr");
    writeFile(".groupswitch/old/0", "the only copy of something");
    const QByteArray param = readFile("PARAM.db");
    make();
    EXPECT_EQ(readFile(".groupswitch/old/0"), "the only copy of something");
    EXPECT_EQ(readFile("PARAM.db"), param);
    WizardParaWidget* s = open();
    writeFile("paraGroup/B2/PARAM.db", param);
    s->ParaGroupUpdateList();
    s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
    EXPECT_TRUE(answering(1, [s] { s->SlotParaGroupRestore(); }).contains(LanText(1503)));
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path(".groupswitch/switch.json")));
    shutDown();
    EXPECT_EQ(count(LanText(1504), "info"), 1);
}

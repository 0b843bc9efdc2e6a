// Parameter groups on the real main window when things go wrong: a restore
// cut short (as by a crash or a power cut) and finished or dropped by the
// next start, a backup or restore whose copies cannot be made, and one the
// disk leaves half done.

#include "SettingsFixture.h"
#include "SmallFileSystem.h"
#include "Wait.h"

#include "../../app/window/WindowTestSupport.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/GroupSwitch.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "records/OperationRecords.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using settingstest::SettingsTest;

// The failing-disk case mounts a file system of its own: the mount
// namespace is entered before any test makes a thread.
const bool kOwnMounts = moldtest::SmallFileSystem::enterOwnMountsBeforeTests();

// Copies the tree below `from` into `to`, links as links (the IO board's
// link to its terminal is never opened).
bool copyWithLinks(const QString& from, const QString& to)
{
    bool ok = true;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo e(it.next());
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(e.filePath()));
        if (e.isSymLink())
            ok = QFile::link(e.symLinkTarget(), target) && ok;
        else if (e.isDir())
            ok = QDir().mkpath(target) && ok;
        else
            ok = QFile::copy(e.filePath(), target) && ok;
    }
    return ok;
}

using moldtest::setKept;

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
    // The settings window open on the live set-up, with group B2 chosen: in
    // its PARAM.db camera 1's delay is 77, and camera 1 has a template of
    // the group's own. Returns the window; liveDelay: the live set-up's delay.
    WizardParaWidget* openWithGroupB2(int* liveDelay = nullptr)
    {
        const int live = dump().value("trigInDelay").value(0).toInt();
        if (liveDelay)
            *liveDelay = live;
        store("trigInDelay", 1, 77);
        const QByteArray groupParam = readFile("PARAM.db");
        store("trigInDelay", 1, live);
        make();
        WizardParaWidget* s = open();
        writeFile("cammer11/template1.bmp", "live template");
        writeFile("paraGroup/B2/PARAM.db", groupParam);
        writeFile("paraGroup/B2/cammer11/template1.bmp", "group template");
        s->ParaGroupUpdateList();
        s->groupCombo->setCurrentIndex(s->groupCombo->findText("B2"));
        return s;
    }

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
    int liveDelay = 0;
    WizardParaWidget* s = openWithGroupB2(&liveDelay);
    writeFile("cammer12/template1.bmp", "live mold template");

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

// The installation folder on a small file system of its own, whose entries
// a test can have the disk refuse to move (gone with the file system).
class FailingDiskGroupTest : public GroupTroubleTest {
protected:
    void SetUp() override
    {
        GroupTroubleTest::SetUp();
        QTemporaryDir aside(QDir::tempPath() + "/mold-test-aside-XXXXXX");
        QString why;
        ASSERT_TRUE(aside.isValid());
        ASSERT_TRUE(copyWithLinks(path("."), aside.path()));
        if (!fs_.mount(tempDir_->path(), qint64(64) << 20, &why))
            GTEST_SKIP() << "no file system of our own to fail: " << why.toStdString();
        ASSERT_TRUE(copyWithLinks(aside.path(), path(".")));
        ASSERT_TRUE(QDir::setCurrent(tempDir_->path()));
    }
    void TearDown() override
    {
        shutDown();
        fs_.unmount();
        QDir::setCurrent(tempDir_->path());
        GroupTroubleTest::TearDown();
    }
    // Runs f with the disk refusing to move `entries` from `step` of the
    // switch on; the boxes it showed come back.
    QStringList refusingAt(const char* step, const QStringList& entries, const std::function<void()>& f)
    {
        bool refused = false;
        params::GroupSwitch::setStepHook([&](const QString& s) {
            if (s == QLatin1String(step)) {
                refused = true;
                for (const QString& e : entries)
                    refused = setKept(path(e), true) && refused;
            }
            return true;
        });
        const QStringList boxes = answering(1, f);
        params::GroupSwitch::setStepHook({});
        EXPECT_TRUE(refused) << "the disk did not refuse at " << step;
        return boxes;
    }
    // The disk works again.
    void mend(const QStringList& entries)
    {
        for (const QString& e : entries)
            EXPECT_TRUE(setKept(path(e), false)) << e.toStdString();
    }

    moldtest::SmallFileSystem fs_;
};

TEST_F(FailingDiskGroupTest, ASwitchTheDiskLeftHalfDoneIsToldAndTheNextStartFinishesIt)
{
    WizardParaWidget* s = openWithGroupB2();

    // The restore: the group's PARAM.db is in, the templates cannot follow
    // and it cannot go back.
    const QStringList restoring{"PARAM.db", "cammer11"};
    QStringList boxes = refusingAt("renamed:2", restoring, [s] { s->SlotParaGroupRestore(); });
    EXPECT_TRUE(boxes.contains(LanText(1506).arg("B2"))) << boxes.join(" | ").toStdString();
    EXPECT_FALSE(boxes.contains(LanText(1503)));
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_TRUE(stagingLeft());
    shutDown();
    mend(restoring);
    make();
    EXPECT_EQ(gpWPara->trigInDelay[0], 77);
    EXPECT_EQ(gpWPara->getCurGroupName(), "B2");
    EXPECT_EQ(readFile("cammer11/template1.bmp"), "group template");
    EXPECT_FALSE(stagingLeft());

    // The backup: the group's folder is in, the new current index cannot
    // follow and the old one cannot go back.
    s = open();
    s->groupNameEdit->setText("A1");
    const QStringList saving{".groupswitch/new/1", ".groupswitch/old/1"};
    boxes = refusingAt("renamed:2", saving, [s] { s->SlotParaGroupBackup(); });
    EXPECT_TRUE(boxes.contains(LanText(1507).arg("A1"))) << boxes.join(" | ").toStdString();
    EXPECT_FALSE(boxes.contains(LanText(1502)));
    EXPECT_TRUE(stagingLeft());
    shutDown();
    mend(saving);
    make();
    EXPECT_EQ(gpWPara->getCurGroupName(), "A1");
    EXPECT_EQ(readFile("paraGroup/A1/cammer11/template1.bmp"), "group template");
    EXPECT_FALSE(stagingLeft());
    shutDown();
    EXPECT_EQ(count(QStringLiteral("参数组还原为B2"), "operate"), 1);
}

// A switch the disk left half done, then a start on the disk still failing
// that can neither finish nor undo it ("please contact the supplier!"), then
// a start on the mended disk: that start completes the switch and says so,
// in a box and a record, for a restore and a backup alike.
TEST_F(FailingDiskGroupTest, AStartThatCompletesASwitchAnEarlierStartCouldNotSaysSo)
{
    struct Case {
        const char* name;
        QStringList kept; // what the disk refuses to move from the second rename on
        int leftBox;      // the box of the switch left half done
        int doneBox;      // the box of the start that completes it
        QString group;
    };
    const Case cases[] = {
        {"restore", {"PARAM.db", "cammer11"}, 1506, 1965, "B2"},
        {"backup", {".groupswitch/new/1", ".groupswitch/old/1"}, 1507, 1966, "A1"},
    };
    // Whether a start shows `box` once its window is up (the boxes it shows
    // meanwhile answered and listed in `seen`).
    const auto startShows = [](const QString& box, QString* seen) {
        windowtest::ModalAnswerer answerer(1);
        const bool shown = moldtest::waitFor([&] { return answerer.texts.contains(box); });
        *seen = answerer.texts.join(" | ");
        return shown;
    };
    const QString supplier = OperationRecords::oneLine(LanText(1504));
    int failedStarts = 0;
    WizardParaWidget* s = openWithGroupB2();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString(c.name) == "backup") {
            s = open();
            s->groupNameEdit->setText(c.group);
        }
        const QStringList boxes = refusingAt("renamed:2", c.kept, [s, &c] {
            if (QString(c.name) == "restore")
                s->SlotParaGroupRestore();
            else
                s->SlotParaGroupBackup();
        });
        ASSERT_TRUE(boxes.contains(LanText(c.leftBox).arg(c.group))) << boxes.join(" | ").toStdString();
        shutDown();

        make(); // the disk still refuses
        ++failedStarts;
        QString seen;
        EXPECT_TRUE(startShows(LanText(1504), &seen)) << "no box 1504, only: " << seen.toStdString();
        shutDown();
        ASSERT_EQ(count(supplier, "info"), failedStarts);
        ASSERT_TRUE(stagingLeft());

        mend(c.kept);
        make();
        const QString done = LanText(c.doneBox).arg(c.group);
        EXPECT_TRUE(startShows(done, &seen)) << "the completing start's boxes: " << seen.toStdString();
        EXPECT_EQ(gpWPara->getCurGroupName(), c.group);
        EXPECT_FALSE(stagingLeft());
        shutDown();
        EXPECT_EQ(count(OperationRecords::oneLine(done), "info"), 1);
        make();
    }
    EXPECT_EQ(readFile("paraGroup/A1/cammer11/template1.bmp"), "group template");
}

// The disk stops the restore right after PARAM.db went aside: the group's
// PARAM.db cannot come in, the old one cannot go back. Until the restart no
// PARAM.db is made or written (an empty one would be taken for a damaged
// file by the next start, which then ran the old parameters), a changed
// Confirm is refused before anything is recorded, and the next start
// finishes the restore as box 1506 says.
TEST_F(FailingDiskGroupTest, ARestoreLeftWithoutPARAMdbIsFinishedByTheNextStartAsItsBoxSays)
{
    int liveDelay = 0;
    WizardParaWidget* s = openWithGroupB2(&liveDelay);
    const int recordsBefore = records().size();
    const QStringList stuck{".groupswitch/new/0", ".groupswitch/old/0"};
    const QStringList boxes = refusingAt("renamed:1", stuck, [s] { s->SlotParaGroupRestore(); });
    EXPECT_EQ(boxes.last(), LanText(1506).arg("B2")) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(ended_.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db")));

    // The program runs on; a Confirm with a change, a group deletion.
    WizardParaWidget* again = open();
    again->delayBox[0]->setValue(liveDelay + 3);
    EXPECT_EQ(answering(1, [again] { again->accept(); }), QStringList{LanText(1816)});
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(gpWPara->trigInDelay[0], liveDelay);
    again->groupCombo->setCurrentIndex(again->groupCombo->findText("B2"));
    EXPECT_EQ(answering(1, [again] { again->SlotParaGroupDelete(); }).last(), LanText(1816));
    EXPECT_TRUE(QFileInfo::exists(path("paraGroup/B2/PARAM.db")));
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db")));
    EXPECT_EQ(records().size(), recordsBefore);
    shutDown();
    EXPECT_FALSE(QFileInfo::exists(path("PARAM.db")));

    mend(stuck);
    make();
    EXPECT_EQ(gpWPara->trigInDelay[0], 77);
    EXPECT_EQ(gpWPara->getCurGroupName(), "B2");
    EXPECT_EQ(readFile("cammer11/template1.bmp"), "group template");
    EXPECT_FALSE(stagingLeft());
    EXPECT_TRUE(QDir(path(".")).entryList({"PARAM.db.bad-*"}).isEmpty());
    shutDown();
    EXPECT_EQ(count(QStringLiteral("参数组还原为B2"), "operate"), 1);
    EXPECT_EQ(count(LanText(1500).arg("B2"), "info"), 0);
}

// A Confirm on a full disk says so in the operator's language (the other
// causes are told as the parameter saver's own tests show them), and goes
// through once there is room.
TEST_F(FailingDiskGroupTest, AConfirmOnAFullDiskSaysTheDiskIsFull)
{
    make();
    const int delay = gpWPara->trigInDelay[0] + 1;
    WizardParaWidget* s = open();
    s->delayBox[0]->setValue(delay);
    ASSERT_TRUE(fs_.fill());
    for (int language : {1, 3}) {
        gLan = language;
        const QStringList boxes = answering(1, [s] { s->accept(); });
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.last(), LanText(1782).arg(LanText(1810)));
        EXPECT_TRUE(s->isVisible());
    }
    gLan = 0;
    fs_.release();
    EXPECT_TRUE(answering(1, [s] { s->accept(); }).isEmpty());
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(dump().value("trigInDelay").value(0), QString::number(delay));
}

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
    // A record holds the box's text on one line.
    EXPECT_EQ(count(OperationRecords::oneLine(LanText(1504)), "info"), 1);
}

// Saving region edits from the side panel: the "set" records in RECORD.db
// and the rows in PARAM.db (read with the sqlite3 CLI), declining, a refused
// store, shared parameters and the ignore points.

#include "PanelFixture.h"
#include "SyncHold.h"
#include "Wait.h"

#include "app/window/AppGlobals.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QProcess>

namespace {

using paneltest::PanelTest;

class PanelSaveTest : public PanelTest {
protected:
    // Standard mode, product check on, shared parameters as given.
    ZaZoDadada* makeStandard(bool shared, int cameras = 1)
    {
        ZaZoDadada* w = make(cameras);
        gpWPara->sysFun = SysFunStandard;
        gDNum = 2;
        gpWPara->detectEnable[0] = 1;
        gpWPara->detectEnable[1] = 1;
        gpWPara->isTwoSamePara = shared ? 1 : 0;
        return w;
    }
    // Appends a defect rectangle with A, B, C to detection g of the edit copy.
    void addRect(int c, int g, int a, int b, int cc, QRect box = QRect(50, 50, 51, 51))
    {
        CammerSingleton& m = *view(c)->editModel;
        const int r = m.roiCount[g];
        m.setDefaultRoi(g, r);
        m.rects[g][r].rect = box;
        m.paramA[g][r] = a;
        m.paramB[g][r] = b;
        m.paramC[g][r] = cc;
        m.roiCount[g] = r + 1;
    }
    QByteArray bytes(const QString& file) const { return readFile(file); }
};

TEST_F(PanelSaveTest, AddingDeletingAndChangingRegionsWritesOneSetRecordEach)
{
    ZaZoDadada* w = makeStandard(false);
    openEditor();
    addRect(0, 0, 25, 100, 3);
    addRect(0, 0, 25, 100, 3, QRect(200, 50, 41, 41));
    QStringList asked = endSet(1);
    EXPECT_EQ(asked, QStringList{"是否保存参数的修改？"});
    EXPECT_EQ(setRecords().size(), 2);
    EXPECT_FALSE(!panel()->isHidden());

    openEditor();
    addRect(0, 0, 45, 120, 7, QRect(300, 300, 61, 41));
    endSet(1);
    EXPECT_EQ(setRecords().last(),
              "1号相机成品检测增加了矩形区域3，功能是缺陷检测，灵敏度为45，过滤尺寸为7，报警面积为120");
    EXPECT_TRUE(cameraRows(0).contains("detect0|3 0 0 0 0 0 0 0 0")) << cameraRows(0).toStdString();
    EXPECT_TRUE(*view(0)->liveModel == *view(0)->editModel);

    // The sensitivity of region 1 and the deletion of the last of three.
    openEditor();
    view(0)->editModel->paramA[0][0] = 60;
    view(0)->editModel->roiCount[0] = 2;
    endSet(1);
    const QStringList last = setRecords().mid(3);
    EXPECT_EQ(last, (QStringList{"1号相机成品检测修改了矩形区域1，功能是缺陷检测，灵敏度从25改为60",
                                 "1号相机成品检测删除了矩形区域3，功能是缺陷检测"}));
    EXPECT_TRUE(cameraRows(0).contains("detect0|2 0 0 0 0 0 0 0 0"));

    // A second call finds nothing: no question, no record.
    EXPECT_TRUE(saveData(1).isEmpty());
    EXPECT_EQ(setRecords().size(), 5);
    EXPECT_EQ(w->uiState, 0);
}

TEST_F(PanelSaveTest, DecliningLeavesTheFilesAsTheyWereYetRetrainsAChangedTemplate)
{
    makeStandard(false);
    openEditor();
    addRect(0, 0, 25, 100, 3);
    endSet(1);
    CammerWidget* v = view(0);
    v->ignoreMasks[0][10] = 255;
    v->SaveIgnorePoint(0);
    const QByteArray param = bytes("PARAM.db");
    const QString maskFile = v->ignorePath(0);
    const QByteArray mask = bytes(maskFile);
    ASSERT_FALSE(mask.isEmpty());

    openEditor();
    addRect(0, 0, 30, 100, 3, QRect(400, 400, 31, 31));
    {
        windowtest::ModalAnswerer answer(1); // delete all regions: YES
        panel()->deleteAllRoiButton->click();
    }
    panel()->retrainPending[0] = true; // a template changed meanwhile
    v->engine->detectMask[0] = cv::Mat();
    EXPECT_EQ(endSet(0), QStringList{"是否保存参数的修改？"});
    EXPECT_EQ(bytes("PARAM.db"), param);
    EXPECT_EQ(bytes(maskFile), mask);
    EXPECT_EQ(v->ignoreMasks[0][10], 255);
    EXPECT_EQ(v->liveModel->roiCount[0], 1);
    EXPECT_FALSE(v->engine->detectMask[0].empty()) << "the changed template was retrained";
    EXPECT_EQ(setRecords().size(), 1);
    EXPECT_TRUE(saveData(1).isEmpty()) << "declined edits are not offered again";

    // Deleting all regions clears the ignore points once the edit is saved.
    openEditor();
    {
        windowtest::ModalAnswerer answer(1);
        panel()->deleteAllRoiButton->click();
    }
    EXPECT_EQ(v->ignoreMasks[0][10], 255);
    endSet(1);
    EXPECT_EQ(v->ignoreMasks[0][10], 0);
    EXPECT_NE(bytes(maskFile), mask);
    EXPECT_EQ(v->liveModel->roiCount[0], 0);
}

TEST_F(PanelSaveTest, ARefusedStoreWarnsKeepsTheEditsAndThePanelThenSavesOnceReleased)
{
    ZaZoDadada* w = makeStandard(false);
    openEditor();
    addRect(0, 0, 45, 120, 7);
    const QString before = cameraRows(0);

    QProcess locker;
    locker.start(QStringLiteral("python3"),
                 {"-c", "import sqlite3,sys\n"
                        "c=sqlite3.connect(sys.argv[1],isolation_level=None,timeout=0)\n"
                        "c.execute('BEGIN EXCLUSIVE')\n"
                        "print('locked',flush=True)\n"
                        "sys.stdin.readline()\n",
                  path("PARAM.db")});
    ASSERT_TRUE(locker.waitForReadyRead(10000));
    ASSERT_TRUE(locker.readAll().startsWith("locked"));

    const QStringList texts = endSet(1);
    EXPECT_EQ(texts, (QStringList{"是否保存参数的修改？", "区域参数保存失败，修改没有生效！"}));
    EXPECT_TRUE(setRecords().isEmpty());
    EXPECT_TRUE(!panel()->isHidden());
    EXPECT_EQ(w->uiState, 3);
    EXPECT_EQ(view(0)->liveModel->roiCount[0], 0);
    EXPECT_EQ(view(0)->editModel->roiCount[0], 1);

    locker.write("\n");
    locker.closeWriteChannel();
    ASSERT_TRUE(locker.waitForFinished(10000));
    EXPECT_EQ(cameraRows(0), before);

    endSet(1);
    EXPECT_EQ(setRecords().size(), 1);
    EXPECT_FALSE(!panel()->isHidden());
    EXPECT_TRUE(cameraRows(0).contains("detect0|1 0 0 0 0 0 0 0 0"));
}

TEST_F(PanelSaveTest, SharedParametersMirrorTheEditedDetectionOntoItsPartner)
{
    struct Case {
        int mode;
        int edited;
        int partner;
        const char* what;
    };
    const Case cases[] = {
        {SysFunStandard, 0, 1, "the product detection mirrored onto the mold"},
        {SysFunStandard, 1, 0, "edits of the mold detection kept and taken over by the product"},
        {SysFunTwoColor, 2, 0, "edits of the right product kept and taken over by the left"},
        {SysFunTurntable, 1, 3, "the left mold mirrored onto the right mold"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        makeStandard(true);
        gpWPara->isProductDetect = 1;
        gpWPara->sysFun = k.mode;
        gDNum = k.mode == SysFunStandard ? 2 : 4;
        openEditor();
        addRect(0, k.edited, 33, 150, 5, QRect(120, 80, 61, 61));
        endSet(1);
        const CammerSingleton& live = *view(0)->liveModel;
        for (int g : {k.edited, k.partner}) {
            ASSERT_EQ(live.roiCount[g], 1) << "detection " << g;
            EXPECT_EQ(live.paramA[g][0], 33);
            EXPECT_EQ(live.rects[g][0].rect, QRect(120, 80, 61, 61));
        }
        EXPECT_TRUE(*view(0)->editModel == live);
        const QString rows = cameraRows(0);
        EXPECT_TRUE(rows.contains(QStringLiteral("detect%1|1 ").arg(k.edited))
                    && rows.contains(QStringLiteral("detect%1|1 ").arg(k.partner)))
            << rows.toStdString();
        EXPECT_EQ(setRecords().size(), 1);
        window_.reset();
        TearDown();
        SetUp();
    }

    // Without the product detection nothing is shared in the standard mode.
    makeStandard(true);
    gpWPara->detectEnable[0] = 0;
    openEditor();
    ASSERT_EQ(window_->editDetect, 1);
    addRect(0, 1, 33, 150, 5);
    endSet(1);
    EXPECT_EQ(view(0)->liveModel->roiCount[1], 1);
    EXPECT_EQ(view(0)->liveModel->roiCount[0], 0);
}

} // namespace

namespace {

// A slow card: End Set hands the store to the parameter saver, and the GUI
// thread (the machine cycle's) makes no sync while it waits; the panel stays
// open with the old regions live until the store is on the disk, then
// closes with the new ones live and recorded.
TEST_F(PanelSaveTest, EndSetLeavesTheDiskToTheSaver)
{
    ZaZoDadada* w = makeStandard(false);
    openEditor();
    addRect(0, 0, 45, 120, 7);
    {
        moldtest::SyncHold hold;
        windowtest::ModalAnswerer yes(QDialog::Accepted);
        panel()->SlotReturn();
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0) << "End Set waited for the disk";
        ASSERT_TRUE(moldtest::waitFor([] { return moldtest::SyncHold::blocked() > 0; }))
            << "the store never reached the disk";
        EXPECT_TRUE(panel()->storing());
        EXPECT_FALSE(panel()->isHidden());
        EXPECT_EQ(view(0)->liveModel->roiCount[0], 0);
        // A second End Set meanwhile is the same one.
        panel()->SlotReturn();
        EXPECT_EQ(yes.texts.size(), 1);
        EXPECT_EQ(moldtest::SyncHold::ownSyncs(), 0);
    }
    EXPECT_TRUE(moldtest::waitFor([&] { return !panel()->storing() && panel()->isHidden(); }));
    EXPECT_EQ(w->uiState, 0);
    EXPECT_EQ(view(0)->liveModel->roiCount[0], 1);
    EXPECT_TRUE(cameraRows(0).contains("detect0|1 0 0 0 0 0 0 0 0"));
    EXPECT_EQ(setRecords().size(), 1);
}

} // namespace

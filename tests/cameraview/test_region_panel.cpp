// The region parameter panel: default parameters, sliders with packed
// halves, the function cycle, showing without changing, placement, the move
// modes and copies between detections.
#include "EditFixture.h"

#include "cameraview/ParamSlider.h"
#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <QAbstractSlider>
#include <QLabel>

using viewtest::EditFixture;

class RegionPanelTest : public EditFixture {
protected:
    // Titles and values of the A, B and C sliders.
    QStringList sliders() const
    {
        QStringList out;
        for (QAbstractSlider* s : {view->sensitivitySlider, view->areaSlider, view->minWHSlider})
            out << QStringLiteral("%1=%2").arg(paramSliderTitle(s)).arg(s->value());
        return out;
    }
    // Names of the visible panel widgets.
    QStringList visible() const
    {
        const QList<QPair<const char*, QWidget*>> all = {
            {"A", view->sensitivitySlider}, {"B", view->areaSlider}, {"C", view->minWHSlider},
            {"funcLabel", view->funcLabel}, {"func", view->funcButton}, {"paraShow", view->paraShowButton},
            {"output", view->outputCombo}, {"next", view->nextRoiButton}, {"object", view->objectButton},
            {"add10", view->add10Button}, {"add1", view->add1Button}, {"sub1", view->sub1Button},
            {"sub10", view->sub10Button}, {"sync", view->syncParamButton}, {"toggle", view->moveToggleButton},
            {"up", view->moveUpButton}, {"down", view->moveDownButton}, {"left", view->moveLeftButton},
            {"right", view->moveRightButton}, {"mode", view->moveModeButton}};
        QStringList out;
        for (const auto& w : all)
            if (!w.second->isHidden())
                out << w.first;
        return out;
    }
};

TEST_F(RegionPanelTest, DefaultParametersByFunction)
{
    live->alarmArea = 77;
    live->filterSize = 4;
    struct Case {
        int func, a, b, c;
        bool known;
    };
    const Case cases[] = {
        {0, 45, 77, 4, true},     {1, 80, 500, 12800, true}, {2, 0, 0, 30, true},
        {3, 10, 0, 1, true},      {4, 50, 100, 0, true},     {5, 200, 100, 0, true},
        {6, 80, 0, 0, true},      {7, 128, 6553601, 1, true}, {8, 128, 6553601, 1, true},
        {9, 6553601, 6553601, 6553601, true}, {10, 1, 1, 1, true}, {11, 45, 77, 4, false},
        {-1, 45, 77, 4, false},
    };
    for (const Case& c : cases) {
        int a = 0, b = 0, cc = 0;
        EXPECT_EQ(CammerWidget::GetFuncInitParam(c.func, a, b, cc), c.known) << c.func;
        EXPECT_EQ(QList<int>({a, b, cc}), QList<int>({c.a, c.b, c.c})) << c.func;
    }
}

TEST_F(RegionPanelTest, PackedHalvesShowAndStore)
{
    gLan = 0;
    addRect(0, 0, QRect(QPoint(800, 400), QPoint(1000, 600)), FuncSpot, 80, 500, 12800);
    addRect(0, 1, QRect(QPoint(100, 100), QPoint(300, 300)), FuncWhiteCount, 128, 6553601, 1);
    addRect(0, 2, QRect(QPoint(1200, 100), QPoint(1400, 300)), FuncColorSpot, 0x00640001, 0x00C80002, 0x00FF0003);

    select(0);
    EXPECT_EQ(sliders()[2], "最小灰度=0");
    view->SlotChangeParaShow();
    EXPECT_EQ(sliders()[2], "最大灰度=50");
    view->minWHSlider->setValue(60);
    EXPECT_EQ(edit->paramC[0][0], 15360);
    EXPECT_EQ(edit->paramA[0][0], 80);

    view->DeselectROI();
    select(1);
    EXPECT_EQ(sliders()[1], "最小个数=1");
    view->SlotChangeParaShow();
    EXPECT_EQ(sliders()[1], "最大个数=100");
    view->areaSlider->setValue(40);
    EXPECT_EQ(edit->paramB[0][1], 40 * 65536 + 1);

    view->DeselectROI();
    select(2);
    EXPECT_EQ(sliders(), QStringList({"红色最小=1", "绿色最小=2", "蓝色最小=3"}));
    view->SlotChangeParaShow();
    EXPECT_EQ(sliders(), QStringList({"红色最大=100", "绿色最大=200", "蓝色最大=255"}));
    view->sensitivitySlider->setValue(7);
    EXPECT_EQ(edit->paramA[0][2], 0x00070001);
    EXPECT_EQ(view->funcButton->text(), LanText(1047));
}

TEST_F(RegionPanelTest, ShowingARegionNeverChangesIt)
{
    live->isShowAllPara = 1;
    addRect(0, 0, QRect(QPoint(800, 400), QPoint(1000, 600)), FuncDefect, 250, 5000, 30);
    addRect(0, 1, QRect(QPoint(100, 100), QPoint(300, 300)), FuncWhiteCount, 999, 300 * 65536 + 200, 0);
    addRect(0, 2, QRect(QPoint(1200, 100), QPoint(1400, 300)), FuncAngle, 7, 0, 9);
    const QMap<QString, QString> before = rows();
    for (int r = 0; r < 3; ++r) {
        view->DeselectROI();
        select(r);
        view->SlotChangeParaShow();
        view->SlotChangeParaShow();
        view->SlotChangeObject();
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(edit->paramC[0][0], 30);
    // The slider shows the value within its range all the same.
    view->DeselectROI();
    select(0);
    EXPECT_EQ(view->minWHSlider->value(), 10);
}

TEST_F(RegionPanelTest, FunctionCycleTakesTheDefaults)
{
    live->isSpotDetect = 1;
    addRect(0, 0, QRect(QPoint(800, 400), QPoint(1000, 600)), FuncDefect, 1, 2, 3);
    select(0);
    const QStringList expected = {"12800 80 500 1", "3 45 30 0", "12800 80 500 1"};
    for (const QString& row : expected) {
        view->SlotChangeFunc();
        EXPECT_TRUE(rows().value("ROI0-0").startsWith(row + " ")) << rows().value("ROI0-0").toStdString();
        EXPECT_FALSE(view->showUpper);
    }
    EXPECT_FALSE(view->funcButton->isHidden());

    // Only the current function offered: taken again, with its defaults.
    live->isSpotDetect = 0;
    edit->paramA[0][0] = 5;
    edit->roiFunc[0][0] = FuncDefect;
    view->SlotChangeFunc();
    EXPECT_TRUE(rows().value("ROI0-0").startsWith("3 45 30 0 ")) << rows().value("ROI0-0").toStdString();
    EXPECT_TRUE(view->funcButton->isHidden());
}

TEST_F(RegionPanelTest, PanelPlacementAndButtonRow)
{
    struct Case {
        const char* what;
        QRect screen;
        int lan;
        int sliderTop;  // A slider's top; H = 102 (no B, C), Z = 122
    };
    const Case cases[] = {
        {"above", QRect(QPoint(600, 700), QPoint(800, 900)), 1, 700 - 122},
        {"below", QRect(QPoint(600, 100), QPoint(800, 300)), 1, 300 + 20},
        {"inside, tall", QRect(QPoint(600, 50), QPoint(800, 1000)), 3, 50 + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLan = c.lan;
        edit->roiCount[0] = 0;
        addRect(0, 0, c.screen);
        view->DeselectROI();
        select(0);
        const int e = c.sliderTop;
        EXPECT_EQ(view->sensitivitySlider->geometry(), QRect(QPoint(400, e), QPoint(1384, e + 44)));
        const int rowTop = e + 50;
        if (c.lan == 3) {
            EXPECT_EQ(view->paraShowButton->geometry(), QRect(QPoint(606, rowTop), QPoint(785, rowTop + 44)));
            EXPECT_EQ(view->nextRoiButton->geometry(), QRect(QPoint(857, rowTop), QPoint(1036, rowTop + 44)));
            EXPECT_EQ(view->sub10Button->geometry(), QRect(QPoint(1412, rowTop), QPoint(1501, rowTop + 44)));
        } else {
            EXPECT_EQ(view->paraShowButton->geometry(), QRect(QPoint(606, rowTop), QPoint(725, rowTop + 44)));
            EXPECT_EQ(view->nextRoiButton->geometry(), QRect(QPoint(797, rowTop), QPoint(916, rowTop + 44)));
            EXPECT_EQ(view->sub10Button->geometry(), QRect(QPoint(1292, rowTop), QPoint(1381, rowTop + 44)));
        }
    }
    // Visible B and C sliders take the next bands.
    gLan = 1;
    live->isShowAllPara = 1;
    view->ShowHideROIPara();
    EXPECT_EQ(view->areaSlider->geometry().top(), 120);
    EXPECT_EQ(view->minWHSlider->geometry().top(), 170);
    EXPECT_EQ(view->objectButton->geometry(), QRect(QPoint(920, 220), QPoint(1009, 264)));
}

TEST_F(RegionPanelTest, MoveModesLeaveOnlyTheMoveButtons)
{
    live->ngThimblePulse = 1;
    live->isSpotDetect = 1;
    addRect(0, 0, QRect(QPoint(800, 400), QPoint(1000, 600)), FuncSpot, 1, 2, 3);
    select(0);
    EXPECT_EQ(visible(), QStringList({"A", "B", "C", "funcLabel", "func", "paraShow", "output", "next", "object",
                                      "add10", "add1", "sub1", "sub10", "sync", "toggle"}));
    view->moveToggleButton->setChecked(true);
    EXPECT_EQ(view->moveToggleButton->text(), LanText(359));
    for (int mode : {1, 2}) {
        view->SlotMoveAll();
        ASSERT_EQ(view->moveMode, mode);
        EXPECT_EQ(visible(), QStringList({"toggle", "up", "down", "left", "right", "mode"})) << mode;
    }
    view->SlotMoveAll();
    EXPECT_EQ(view->moveMode, 0);
    EXPECT_EQ(view->moveModeButton->text(), LanText(12));

    view->DeselectROI();
    view->ShowHideROIPara();
    EXPECT_TRUE(visible().isEmpty());
    EXPECT_FALSE(view->moveToggleButton->isChecked());
}

TEST_F(RegionPanelTest, FineAdjustmentAndOutput)
{
    live->ngThimblePulse = 1;
    addRect(0, 0, QRect(QPoint(800, 400), QPoint(1000, 600)));
    select(0);
    EXPECT_EQ(view->objectButton->text(), LanText(30));
    view->SlotSub10();  // top-left x + 1
    view->SlotAdd10();  // top-left y - 1
    view->SlotChangeObject();
    EXPECT_EQ(view->objectButton->text(), LanText(29));
    view->SlotAdd1();   // bottom-right x - 1
    EXPECT_EQ(edit->rects[0][0].rect, QRect(QPoint(801, 399), QPoint(999, 600)));
    EXPECT_EQ(view->editRoiMasks[0][0].cols, edit->rects[0][0].imageRect.width());
    view->SlotChangeObject();
    EXPECT_EQ(view->adjustTarget, 0);

    view->outputCombo->setCurrentIndex(3);
    EXPECT_EQ(edit->roiOutput[0], 3);
    host.edit = 1;
    addRect(1, 0, QRect(QPoint(800, 400), QPoint(1000, 600)));
    view->SlotOutN(1);
    EXPECT_EQ(edit->roiOutput[0], 3);
}

TEST_F(RegionPanelTest, CopyParaFillsTheSharingDetections)
{
    CammerSingleton& m = *view->liveModel;
    m.roiCount[0] = 2;
    m.roiShape[0][0] = ShapeRect;
    m.rects[0][0].rect = QRect(QPoint(100, 100), QPoint(200, 200));
    m.rects[0][0].SetSelected(true);
    const QPoint tri[3] = {{300, 300}, {500, 300}, {400, 450}};
    m.roiShape[0][1] = ShapePolygon;
    m.polygons[0][1] = RePolygon(3, tri);
    m.paramA[0][1] = 9;
    m.roiFunc[0][1] = FuncSpot;
    m.roiOutput[1] = 3;
    m.roiCount[1] = 5;
    view->roiMasks[0][1] = cv::Mat(10, 10, CV_8UC1, cv::Scalar(255));

    live->sysFun = SysFunStandard;
    view->CopyPara();
    *edit = m;
    const QMap<QString, QString> r = rows();
    EXPECT_EQ(m.roiCount[1], 2);
    EXPECT_EQ(r.value("ROI1-0"), r.value("ROI0-0"));
    EXPECT_EQ(r.value("ROI1-1"), r.value("ROI0-1"));
    EXPECT_EQ(view->roiMasks[1][1].data, view->roiMasks[0][1].data);
    EXPECT_FALSE(m.rects[1][0].IsSelected());

    live->sysFun = SysFunMultiDetect;
    m.roiCount[0] = 1;
    view->CopyPara();
    EXPECT_EQ(m.roiCount[1], 2);
}

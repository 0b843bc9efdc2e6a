// Region drawing and editing by touch: dragged rectangles and rings, tap and
// gesture polygons with the double tap, limits, selection and moving, zoom,
// the all-cameras grid, the menu column, the probe, deletion with its pending
// ignore-mask clears, button moves and copies.
#include "EditFixture.h"

#include "cameraview/RegionShapes.h"
#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QApplication>

#include <cstring>

using viewtest::EditFixture;

namespace {

// The defect defaults of a detection's first region: C = filterSize 3,
// A 45, B = alarmArea 30, function 0.
const QString kDefaults = QStringLiteral("3 45 30 0 ");

} // namespace

class RegionTouchTest : public EditFixture {};

TEST_F(RegionTouchTest, DraggedRectanglesAndRings)
{
    struct Case {
        const char* what;
        int mode;
        bool quad;
        QPoint from, to;
        QString row;  // "" = nothing added
    };
    const Case cases[] = {
        {"10 px right and down", 1, false, {100, 100}, {110, 110}, kDefaults + "1 0 0 100 100 110 110"},
        {"9 px wide", 1, false, {100, 100}, {109, 120}, ""},
        {"9 px high", 1, false, {100, 100}, {130, 109}, ""},
        {"to the left", 1, false, {200, 200}, {100, 300}, ""},
        {"upward", 1, false, {200, 200}, {300, 100}, ""},
        {"rectangle as quad", 1, true, {100, 100}, {150, 120}, kDefaults + "2 0 4 100 100 150 100 150 120 100 120 "},
        {"ring", 4, false, {300, 300}, {360, 370}, kDefaults + "4 0 0 330 330 30"},
        {"small ring", 4, false, {300, 300}, {310, 330}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit->roiCount[0] = 0;
        live->isRectToQuad = c.quad ? 1 : 0;
        host.draw = c.mode;
        drag(c.from, c.to);
        EXPECT_EQ(host.draw, 0);
        EXPECT_EQ(view->touchState, 0);
        EXPECT_EQ(rows().value("ROI0-0"), c.row);
        if (!c.row.isEmpty()) {
            EXPECT_EQ(view->selectedRoi, 0);
            EXPECT_TRUE(regionshape::isSelected(*edit, 0, 0));
            EXPECT_FALSE(view->editRoiMasks[0][0].empty());
        }
    }
}

TEST_F(RegionTouchTest, RingInnerRadiusAndLaterRegionsFollowThePreviousOne)
{
    host.draw = 4;
    drag({300, 300}, {360, 360});
    ASSERT_EQ(edit->roiCount[0], 1);
    view->adjustTarget = 0;
    view->SlotAdd10();  // inner radius +10
    EXPECT_EQ(rows().value("ROI0-0"), kDefaults + "4 0 0 330 330 " + QString::number(10 * 65536 + 30));

    edit->paramA[0][0] = 61;
    edit->roiFunc[0][0] = FuncSpot;
    host.draw = 1;
    drag({500, 500}, {600, 600});
    EXPECT_EQ(rows().value("ROI0-1"), "3 61 30 1 1 0 0 500 500 600 600");
}

TEST_F(RegionTouchTest, FirstRegionTakesTheFirstOfferedFunction)
{
    struct Case {
        int WizardPara::*flag;
        QString row;
    };
    const Case cases[] = {
        {nullptr, "3 45 30 0 1 "},
        {&WizardPara::isWhiteArea, "0 200 100 5 1 "},
        {&WizardPara::isSpotDetect, "12800 80 500 1 1 "},
        {&WizardPara::isColorSpot, "6553601 6553601 6553601 9 1 "},
    };
    for (const Case& c : cases) {
        live->isWhiteArea = live->isSpotDetect = live->isColorSpot = 0;
        if (c.flag)
            (*live).*c.flag = 1;
        edit->roiCount[0] = 0;
        host.draw = 1;
        drag({100, 100}, {200, 200});
        EXPECT_TRUE(rows().value("ROI0-0").startsWith(c.row)) << rows().value("ROI0-0").toStdString();
    }
}

TEST_F(RegionTouchTest, GestureStrokesNeedSixPoints)
{
    host.gesture = true;
    for (int points : {5, 6}) {
        SCOPED_TRACE(points);
        host.draw = 2;
        press({100, 100});
        for (int i = 0; i < points; ++i)
            move(QPoint(100 + 30 * i, 100 + (i % 2) * 60));
        release({100, 100});
        EXPECT_EQ(host.draw, 0);
        EXPECT_EQ(view->polygonCount, 0);
    }
    ASSERT_EQ(edit->roiCount[0], 1);
    EXPECT_EQ(rows().value("ROI0-0"),
              kDefaults + "258 0 6 100 100 130 160 160 100 190 160 220 100 250 160 ");
}

TEST_F(RegionTouchTest, DoubleTapClosesTheTappedPolygon)
{
    live->isContinuousDraw = 1;
    host.onPanel = [this](const QString& call) {
        if (call == "SlotDrawPloygn") {
            view->SavePolygon();
            host.draw = 2;  // the panel stays in polygon mode
        }
    };
    struct Case {
        int dt, dx, dy;
        bool closes;
    };
    const Case cases[] = {{799, 19, 0, true}, {800, 0, 0, false}, {0, 20, 0, false}, {0, 0, 20, false},
                          {0, 0, 19, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dt << " ms, " << c.dx << "/" << c.dy << " px");
        edit->roiCount[0] = 0;
        view->polygonCount = 0;
        view->touchState = 0;
        view->polygonActive = false;
        host.draw = 2;
        for (QPoint p : {QPoint(100, 100), QPoint(400, 100), QPoint(400, 400), QPoint(250, 300)})
            tap(p);
        now += c.dt - 1000;  // press() adds 1000
        tap(QPoint(250 + c.dx, 300 + c.dy));
        if (c.closes) {
            ASSERT_EQ(edit->roiCount[0], 1);
            EXPECT_EQ(rows().value("ROI0-0"), kDefaults + "2 0 3 100 100 400 100 400 400 ");
            EXPECT_EQ(view->selectedRoi, 0);
            EXPECT_TRUE(regionshape::isSelected(*edit, 0, 0));
            EXPECT_EQ(view->polygonCount, 0);
        } else {
            EXPECT_EQ(edit->roiCount[0], 0);
            EXPECT_EQ(view->polygonCount, 5);
        }
    }
    // The very first press after start-up is never a second tap, even at the
    // clock's own start.
    CammerWidget::forgetTaps();
    host.calls.clear();
    now = 0;
    view->SlotCheckDoubleClicked(QPoint(0, 0));
    EXPECT_FALSE(host.calls.contains("SlotDrawPloygn"));
}

TEST_F(RegionTouchTest, LimitsOfRegionsAndPolygonPoints)
{
    for (int r = 0; r < 100; ++r)
        addRect(0, r, QRect(10, 10, 20, 20));
    host.draw = 1;
    drag({300, 300}, {400, 400});
    EXPECT_EQ(edit->roiCount[0], 100);
    EXPECT_EQ(boxTexts, QStringList{LanText(36)});
    EXPECT_EQ(view->touchState, 1);  // the refused outline stays drawn

    edit->roiCount[0] = 0;
    boxTexts.clear();
    host.draw = 2;
    view->polygonActive = true;
    view->touchState = 1;
    view->polygonCount = CammerWidget::kMaxPolygonPoints - 1;
    view->polygonPoints[view->polygonCount - 1] = QPoint(7, 8);
    tap({500, 500});
    EXPECT_EQ(boxTexts, QStringList{LanText(35)});
    EXPECT_EQ(view->polygonCount, CammerWidget::kMaxPolygonPoints - 1);
    EXPECT_EQ(view->polygonPoints[view->polygonCount - 1], QPoint(7, 8));
}

TEST_F(RegionTouchTest, TapsSelectMoveAndClear)
{
    addRect(0, 0, QRect(QPoint(100, 100), QPoint(500, 500)));
    addRect(0, 1, QRect(QPoint(800, 500), QPoint(1000, 700)));
    view->setCurRoi(-1);

    press({850, 550});  // selects region 1 and starts moving it
    EXPECT_EQ(view->selectedRoi, 1);
    EXPECT_EQ(view->touchState, 2);
    move({870, 560});
    release({870, 560});
    EXPECT_EQ(edit->rects[0][1].rect, QRect(QPoint(820, 510), QPoint(1020, 710)));
    EXPECT_EQ(edit->rects[0][1].imageRect, QRect(QPoint(410, 255), QPoint(509, 354)));
    EXPECT_EQ(view->editRoiMasks[0][1].cols, 100);

    tap({1500, 900});  // outside: only clears the selection
    EXPECT_EQ(view->selectedRoi, -1);
    EXPECT_EQ(view->lastSelectedRoi, 1);
    EXPECT_FALSE(regionshape::isSelected(*edit, 0, 1));
    EXPECT_EQ(edit->rects[0][1].rect.topLeft(), QPoint(820, 510));

    // Moves below 3 image pixels (6 screen pixels here) both ways are ignored.
    struct Step {
        QPoint by;
        bool moves;
    };
    const Step steps[] = {{{5, 5}, false}, {{-5, 0}, false}, {{6, 0}, true}, {{0, -6}, true}};
    for (const Step& s : steps) {
        const QRect before = edit->rects[0][0].rect;
        press({300, 300});
        move(QPoint(300, 300) + s.by);
        release(QPoint(300, 300) + s.by);
        EXPECT_EQ(view->selectedRoi, 0);
        EXPECT_EQ(edit->rects[0][0].rect, s.moves ? before.translated(s.by) : before);
    }
}

TEST_F(RegionTouchTest, ZoomedTapsAndTheCameraGrid)
{
    host.z = 2.0;
    host.px = 100;
    host.py = 50;
    host.draw = 1;
    drag({500, 250}, {600, 350});
    EXPECT_EQ(rows().value("ROI0-0"), kDefaults + "1 0 0 200 100 250 150");
    // The press on the shown camera: pan start, zoom anchor and probe.
    EXPECT_EQ(host.dragPoint, QPoint(500, 250));
    EXPECT_EQ(host.zoomCentre, QPoint(500, 250));
    EXPECT_EQ(host.probePoint, QPoint(125, 75));  // the last move's
    EXPECT_EQ(host.probe, 100);

    // All cameras shown: the press switches the camera and does nothing else.
    host.cameras = 2;
    host.shownCamera = 2;
    host.draw = 1;
    host.ui = 2;
    host.source = 1;
    host.calls.clear();
    host.dragPoint = QPoint();
    drag({700, 700}, {900, 900});
    EXPECT_EQ(host.shownCamera, 0);
    EXPECT_TRUE(host.calls.contains("ChangeCammer 0"));
    EXPECT_TRUE(host.calls.contains("panel camera 0"));
    EXPECT_EQ(edit->roiCount[0], 1);
    EXPECT_EQ(host.dragPoint, QPoint());
}

TEST_F(RegionTouchTest, PressWakesTheMenuColumn)
{
    struct Case {
        int ui;
        bool visible;
        bool settings;
        QStringList calls;
    };
    const QString timer = "hideTimer 120000";
    const Case cases[] = {
        {0, true, false, {timer, "checkShowHide"}},
        {1, false, false, {timer, "show column, HideUpdate"}},
        {0, false, true, {timer}},
        {2, false, false, {timer}},
        {3, true, false, {timer}},
    };
    for (const Case& c : cases) {
        host.ui = c.ui;
        host.menuVisible = c.visible;
        host.settings = c.settings;
        host.calls.clear();
        tap({1800, 1000});
        EXPECT_EQ(host.calls, c.calls) << c.ui;
    }
}

TEST_F(RegionTouchTest, DeleteShiftsRegionsAndKeepsTheIgnoreClearPending)
{
    addRect(0, 0, QRect(QPoint(100, 100), QPoint(198, 198)), FuncDefect, 1, 2, 3);
    addRect(0, 1, QRect(QPoint(400, 100), QPoint(498, 198)), FuncSpot, 4, 5, 6);
    addRect(0, 2, QRect(QPoint(700, 100), QPoint(798, 198)), FuncDefect, 7, 8, 9);
    view->ngArea[0][1] = 11;
    view->ngArea[0][2] = 22;
    std::memset(view->ignoreMasks[0], 255, size_t(960 * 540));
    const QMap<QString, QString> before = rows();
    const QString ignoreFile = view->ignorePath(0);
    QFile::remove(ignoreFile);
    QDir().mkpath(QFileInfo(ignoreFile).path());

    view->DeleteROI(-1);
    view->DeleteROI(3);
    EXPECT_EQ(rows(), before);

    view->DeleteROI(0);
    const QMap<QString, QString> after = rows();
    EXPECT_EQ(edit->roiCount[0], 2);
    EXPECT_EQ(after.value("ROI0-0"), before.value("ROI0-1"));
    EXPECT_EQ(after.value("ROI0-1"), before.value("ROI0-2"));
    EXPECT_EQ(view->ngArea[0][0], 11);
    EXPECT_EQ(view->ngArea[0][1], 22);
    ASSERT_EQ(view->pendingIgnoreClears(0).size(), 1);
    EXPECT_EQ(view->pendingIgnoreClears(0)[0], QRect(QPoint(50, 50), QPoint(99, 99)));
    EXPECT_EQ(view->ignoreMasks[0][60 * 960 + 60], 255);  // not cleared yet
    EXPECT_FALSE(QFile::exists(ignoreFile));

    view->applyIgnoreClears(0);
    EXPECT_EQ(view->ignoreMasks[0][60 * 960 + 60], 0);
    EXPECT_EQ(view->ignoreMasks[0][100 * 960 + 100], 255);
    EXPECT_TRUE(view->pendingIgnoreClears(0).isEmpty());
    EXPECT_TRUE(QFile::exists(ignoreFile));

    view->DeleteROI(0);
    view->BackMask();  // the editor opened anew: nothing pending
    EXPECT_TRUE(view->pendingIgnoreClears(0).isEmpty());
}

TEST_F(RegionTouchTest, AllRegionsMoveTogetherOrNotAtAll)
{
    addRect(0, 0, QRect(QPoint(500, 500), QPoint(600, 600)));
    const QPoint tri[3] = {{3, 300}, {100, 300}, {50, 400}};
    edit->polygons[0][1] = RePolygon(3, tri);
    edit->roiShape[0][1] = ShapePolygon;
    edit->roiCount[0] = 2;
    select(0);
    view->SlotMoveAll();
    view->SlotMoveAll();
    ASSERT_EQ(view->moveMode, 2);
    EXPECT_EQ(view->moveModeButton->text(), LanText(34));

    view->SlotMoveL();  // the polygon would leave the view
    EXPECT_EQ(edit->rects[0][0].rect.topLeft(), QPoint(500, 500));
    EXPECT_EQ(edit->polygons[0][1].point(0), QPoint(3, 300));
    view->SlotMoveR();
    EXPECT_EQ(edit->rects[0][0].rect.topLeft(), QPoint(501, 500));
    EXPECT_EQ(edit->polygons[0][1].point(0), QPoint(4, 300));
    EXPECT_FALSE(view->editRoiMasks[0][1].empty());
}

TEST_F(RegionTouchTest, CopiesAskAndKeepTheirShape)
{
    const QPoint tri[3] = {{100, 100}, {300, 100}, {200, 250}};
    edit->polygons[0][0] = RePolygon(3, tri);
    edit->polygons[0][0].SetHand(true);
    edit->roiShape[0][0] = ShapePolygon;
    edit->roiFunc[0][0] = FuncSpot;
    edit->roiOutput[0] = 2;
    edit->roiCount[0] = 1;
    select(0);

    answer = 0;
    host.copying = true;
    tap({1800, 1000});
    EXPECT_EQ(boxTexts, QStringList{LanText(38)});
    EXPECT_EQ(edit->roiCount[0], 1);
    EXPECT_FALSE(host.copying);

    // Near the corner the copy is shifted inside whole.
    answer = 1;
    host.copying = true;
    tap({1850, 1000});
    ASSERT_EQ(edit->roiCount[0], 2);
    EXPECT_EQ(rows().value("ROI0-1"), "0 0 0 1 258 2 3 1717 927 1917 927 1817 1077 ");
    EXPECT_EQ(view->selectedRoi, 1);
    EXPECT_FALSE(regionshape::isSelected(*edit, 0, 0));
}

TEST_F(RegionTouchTest, SecondPressOfADoubleClickIsOnePress)
{
    host.draw = 2;
    press({100, 100});
    release({100, 100});
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPoint(100, 100), view->mapToGlobal(QPoint(100, 100)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &dbl);
    release({100, 100});
    EXPECT_EQ(view->polygonCount, 2);
}

TEST_F(RegionTouchTest, RegionSwitchCyclesTheRegionsUnderTheLastHit)
{
    addRect(0, 0, QRect(QPoint(100, 100), QPoint(600, 600)));
    addRect(0, 1, QRect(QPoint(1200, 100), QPoint(1400, 300)));
    addRect(0, 2, QRect(QPoint(300, 300), QPoint(900, 900)));
    view->setCurRoi(-1);
    tap({400, 400});
    ASSERT_EQ(view->selectedRoi, 0);
    for (int expected : {2, 0, 2}) {
        view->SlotNextROI();
        EXPECT_EQ(view->selectedRoi, expected);
        EXPECT_TRUE(regionshape::isSelected(*edit, 0, expected));
        EXPECT_FALSE(regionshape::isSelected(*edit, 0, 2 - expected));
    }
}

TEST_F(RegionTouchTest, LiveMasksComeBackExceptWhereCopiesFillThem)
{
    live->isTwoSamePara = 1;
    live->sysFun = SysFunStandard;
    live->detectEnable[0] = 1;
    const cv::Mat edited(4, 4, CV_8UC1, cv::Scalar(255));
    for (int d = 0; d < 2; ++d)
        view->editRoiMasks[d][0] = edited;
    view->roiMasks[1][0] = cv::Mat();
    view->RestorMask();
    EXPECT_EQ(view->roiMasks[0][0].data, edited.data);
    EXPECT_TRUE(view->roiMasks[1][0].empty());  // CopyPara fills detection 1

    live->detectEnable[0] = 0;
    view->RestorMask();
    EXPECT_EQ(view->roiMasks[1][0].data, edited.data);

    view->roiMasks[0][0] = cv::Mat(2, 2, CV_8UC1);
    view->BackMask();
    EXPECT_EQ(view->editRoiMasks[0][0].data, view->roiMasks[0][0].data);
}

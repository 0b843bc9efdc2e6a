// The side panel in the real main window: the detection it opens on, the
// widgets of each page, the draw buttons' continuous modes, camera and
// detection switches, closing.

#include "PanelFixture.h"

#include "app/window/AppGlobals.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/ServiceHooks.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QSet>

namespace {

using paneltest::PanelTest;

// The panel's widgets that are visible, by name.
QSet<QString> shownWidgets(DrawROIWidget* p)
{
    const QList<QPair<QString, QWidget*>> all = {
        {"showHide", p->showHideButton}, {"source", p->sourceCombo},     {"camera", p->cameraCombo},
        {"detect", p->detectCombo},      {"endSet", p->endSetButton},    {"skipMold", p->skipMoldButton},
        {"addTemp", p->addTempButton},   {"liveTemp", p->liveTempButton}, {"help", p->helpButton},
        {"rect", p->rectButton},         {"circle", p->circleButton},    {"polygon", p->polygonButton},
        {"gesture", p->gestureButton},   {"copy", p->copyButton},        {"deleteRoi", p->deleteRoiButton},
        {"deleteAll", p->deleteAllRoiButton}, {"prev", p->prevButton},   {"next", p->nextButton},
        {"deleteTemp", p->deleteTempButton}, {"showIgnore", p->showIgnoreButton},
        {"ignoreAlarm", p->ignoreAlarmButton}, {"deleteIgnore", p->deleteIgnoreButton},
        {"reDetect", p->reDetectButton}};
    QSet<QString> shown;
    for (const auto& [name, w] : all)
        if (w->isVisibleTo(p))
            shown << name;
    return shown;
}

TEST_F(PanelTest, OpeningPicksTheDetectionByMachineMode)
{
    ZaZoDadada* w = make();
    WizardPara& P = *gpWPara;
    struct Case {
        int mode, detections, moldSide;
        bool first, same;
        int ran, uiState, expected;
    };
    const Case cases[] = {
        {SysFunStandard, 2, 0, false, false, 0, 3, 1},
        {SysFunStandard, 2, 0, true, true, 1, 3, 0},
        {SysFunStandard, 2, 0, true, false, 1, 3, 1},
        {SysFunTwoColor, 4, 1, true, false, 0, 3, 2},
        {SysFunTwoColor, 4, 1, true, false, 1, 3, 2},
        {SysFunTwoColor, 4, 1, true, false, 3, 3, 3},
        {SysFunTwoColor, 4, 1, true, true, 3, 3, 2},
        {SysFunTwoColor, 4, 1, true, true, 1, 3, 2},
        {SysFunTwoColor, 4, 0, true, false, 3, 3, 1},
        {SysFunTurntable, 4, 2, false, false, 0, 3, 1},
        {SysFunTurntable, 4, 2, false, false, 2, 3, 3},
        {SysFunTurntable, 4, 2, true, false, 2, 3, 2},
        {SysFunMultiDetect, 6, 0, false, false, 0, 3, 1},
        {SysFunMultiDetect, 6, 0, true, false, 5, 3, 5},
        // The alarm keeps the detection that alarmed.
        {SysFunTwoColor, 4, 1, true, true, 3, 2, 3},
        {SysFunStandard, 2, 0, false, false, 0, 2, 0},
    };
    for (const Case& k : cases) {
        P.sysFun = k.mode;
        gDNum = k.detections;
        P.moldSide = k.moldSide;
        P.detectEnable[0] = k.first;
        P.isTwoSamePara = k.same;
        w->runDetect = k.ran;
        w->uiState = k.uiState;
        w->editDetect = -1;
        panel()->Reset(false);
        EXPECT_EQ(w->editDetect, k.expected) << "mode " << k.mode << " side " << k.moldSide << " P " << k.first
                                             << " S " << k.same << " ran " << k.ran << " state " << k.uiState;
        EXPECT_EQ(gSource, k.uiState == 2 ? 1 : 0);
    }
}

TEST_F(PanelTest, EachPageShowsItsWidgetsInTheirSizesAndTexts)
{
    ZaZoDadada* w = make(2);
    openEditor();
    DrawROIWidget* p = panel();
    ASSERT_TRUE(!p->isHidden());
    EXPECT_EQ(gSource, 0);
    EXPECT_EQ(p->size(), QSize(240, gShowH));
    EXPECT_EQ(p->pos(), QPoint(gShowW - 240, 0));
    EXPECT_EQ(shownWidgets(p), (QSet<QString>{"showHide", "source", "camera", "detect", "endSet", "rect", "circle",
                                              "polygon", "gesture", "copy", "deleteRoi", "deleteAll", "prev", "next",
                                              "deleteTemp"}));
    // On a low screen the rows get lower so the column fits above its 30 px
    // bottom margin: on 1080 lines the 14 rows of this page (two cameras)
    // need 14 x 76 + 13 + 30 = 1107, so they get (1080 - 43) / 14 = 74.
    ASSERT_LT(gShowH, 1080);
    EXPECT_LE(p->deleteTempButton->geometry().bottom(), gShowH - 30);
    EXPECT_LT(p->rectButton->height(), 76);
    {
        const int savedH = gShowH;
        gShowH = 1080;
        p->setFixedHeight(1080);
        p->SlotChangePage();
        QApplication::sendPostedEvents();
        p->layout()->activate();
        EXPECT_EQ(p->rectButton->size(), QSize(240, 74));
        EXPECT_EQ(p->detectCombo->size(), QSize(240, 74));
        EXPECT_EQ(p->prevButton->size(), QSize(118, 74));
        EXPECT_EQ(p->nextButton->geometry().left() - p->prevButton->geometry().right(), 5); // 4 px apart
        EXPECT_EQ(p->deleteTempButton->geometry().bottom(), 14 * 74 + 13 - 1);
        // The live page's four rows keep the full 76.
        p->setSource(1);
        p->layout()->activate();
        EXPECT_EQ(p->endSetButton->size(), QSize(240, 76));
        p->setSource(0);
        gShowH = savedH;
        p->setFixedHeight(savedH);
        p->SlotChangePage();
    }
    EXPECT_EQ(p->endSetButton->text(), "完成设定");
    EXPECT_EQ(p->prevButton->text(), "上模板");
    EXPECT_EQ(p->nextButton->text(), "下模板");
    EXPECT_EQ(p->cameraCombo->itemText(2), LanText(44));
    EXPECT_EQ(p->detectCombo->itemText(1), "    模腔检测");
    EXPECT_FALSE(w->ioStatusWidget->isVisible());
    EXPECT_FALSE(w->versionLabel->isVisible());
    EXPECT_TRUE(p->reDetectButton->styleSheet().contains("#ff0000"));

    // Side toggle, then back to the right edge with the next page switch.
    p->showHideButton->click();
    EXPECT_EQ(p->pos(), QPoint(0, 0));
    p->setSource(1);
    EXPECT_EQ(p->pos(), QPoint(gShowW - 240, 0));
    EXPECT_EQ(shownWidgets(p), (QSet<QString>{"showHide", "source", "camera", "endSet"}));
    EXPECT_EQ(p->prevButton->text(), "上图片");
    EXPECT_TRUE(w->ioStatusWidget->isVisible());

    // The alarm's live page offers the answers.
    w->uiState = 2;
    p->Reset(false);
    EXPECT_EQ(shownWidgets(p),
              (QSet<QString>{"showHide", "source", "camera", "addTemp", "skipMold", "liveTemp", "reDetect"}));

    // Choosing "All Camera" on the template page shows the last camera.
    w->uiState = 3;
    p->Reset(false);
    p->cameraCombo->setCurrentIndex(2);
    EXPECT_EQ(w->showCamera, 1);
    EXPECT_EQ(p->cameraCombo->currentIndex(), 1);
}

TEST_F(PanelTest, WithOneCameraThereIsNoAllCameraItemAndNoCameraCombo)
{
    make(1);
    openEditor();
    DrawROIWidget* p = panel();
    EXPECT_EQ(p->cameraCombo->count(), 1);
    EXPECT_FALSE(shownWidgets(p).contains("camera"));
    p->setSource(1);
    EXPECT_FALSE(shownWidgets(p).contains("camera"));
}

TEST_F(PanelTest, ContinuousModesLeaveOnlyTheEndingButtonActive)
{
    ZaZoDadada* w = make(1);
    gpWPara->isContinuousDraw = 1;
    gpWPara->isContinuousCopy = 1;
    openEditor();
    DrawROIWidget* p = panel();
    struct Case {
        ColorButton* button;
        QString ending, own;
        int drawMode;
        bool copy;
    };
    const Case cases[] = {
        {p->rectButton, "结束画四边形", "画四边形", 1, false},
        {p->circleButton, "结束画圆形", "画圆形", 4, false},
        {p->gestureButton, "结束手势区域", "画手势区域", 2, false},
        {p->polygonButton, "结束多边形", "画多边形", 2, false},
        {p->copyButton, "结束区域复制", "复制当前区域", 0, true},
    };
    const QList<ColorButton*> group = {p->rectButton, p->circleButton,    p->polygonButton,     p->gestureButton,
                                       p->copyButton, p->deleteRoiButton, p->deleteAllRoiButton};
    for (const Case& k : cases) {
        k.button->click();
        EXPECT_EQ(k.button->text(), k.ending);
        EXPECT_EQ(w->drawMode, k.drawMode) << k.ending.toStdString();
        EXPECT_EQ(w->copyMode, k.copy);
        EXPECT_TRUE(k.button->isChecked());
        for (ColorButton* b : group)
            EXPECT_EQ(b->isEnabled(), b == k.button) << k.ending.toStdString() << " / " << b->text().toStdString();
        k.button->click();
        EXPECT_EQ(k.button->text(), k.own);
        EXPECT_EQ(w->drawMode, 0);
        EXPECT_FALSE(w->copyMode);
        for (ColorButton* b : group)
            EXPECT_TRUE(b->isEnabled());
    }
}

TEST_F(PanelTest, DrawButtonsAndTheViewsCallsReachThePanel)
{
    ZaZoDadada* w = make(1);
    openEditor();
    DrawROIWidget* p = panel();
    ViewHost* host = w->viewHost();

    host->SlotDrawRect();
    EXPECT_EQ(w->drawMode, 1);
    host->SlotDrawCircle();
    EXPECT_EQ(w->drawMode, 4);
    host->SlotDrawHand();
    EXPECT_EQ(w->drawMode, 2);
    EXPECT_TRUE(w->gestureMode);
    host->SlotDrawRect();
    p->polygonButton->click();
    EXPECT_EQ(w->drawMode, 2);
    EXPECT_FALSE(w->gestureMode);
    EXPECT_EQ(p->polygonButton->text(), "结束多边形");
    host->startDrawPloygn();
    EXPECT_EQ(p->polygonButton->text(), LanText(670));

    // Four taps and the polygon button close a polygon into the edit copy.
    CammerWidget* v = view(0);
    const QPoint taps[] = {{100, 100}, {300, 110}, {320, 300}, {90, 280}};
    v->touchState = 1;
    v->polygonCount = 0;
    for (const QPoint& t : taps)
        v->polygonPoints[v->polygonCount++] = t;
    host->SlotDrawPloygn();
    EXPECT_EQ(v->editModel->roiCount[w->editDetect], 1);
    EXPECT_EQ(v->editModel->roiShape[w->editDetect][0], int(ShapePolygon));
    EXPECT_EQ(w->drawMode, 0);
    EXPECT_EQ(p->polygonButton->text(), "画多边形");

    // Nothing while all cameras are shown or on another page.
    w->showCamera = numCamera + 1;
    host->SlotDrawRect();
    EXPECT_EQ(w->drawMode, 0);
}

TEST_F(PanelTest, DeletingAsksAndWarns)
{
    ZaZoDadada* w = make(1);
    openEditor();
    DrawROIWidget* p = panel();
    CammerWidget* v = view(0);
    const int g = w->editDetect;
    for (int r = 0; r < 3; ++r)
        v->editModel->setDefaultRoi(g, r);
    v->editModel->roiCount[g] = 3;

    v->setCurRoi(-1);
    {
        windowtest::ModalAnswerer answer(1);
        p->deleteRoiButton->click();
        EXPECT_EQ(answer.texts, QStringList{"没有选中区域！"});
    }
    v->setCurRoi(1);
    {
        windowtest::ModalAnswerer answer(0);
        p->deleteRoiButton->click();
        EXPECT_EQ(answer.texts, QStringList{"确定要删除选中区域？"});
    }
    EXPECT_EQ(v->editModel->roiCount[g], 3);
    {
        windowtest::ModalAnswerer answer(1);
        p->deleteRoiButton->click();
    }
    EXPECT_EQ(v->editModel->roiCount[g], 2);
    EXPECT_EQ(v->selectedRoi, -1);
    {
        windowtest::ModalAnswerer answer(1);
        p->deleteAllRoiButton->click();
        EXPECT_EQ(answer.texts, QStringList{"确定要删除全部区域？"});
    }
    EXPECT_EQ(v->editModel->roiCount[g], 0);
    // The live model is untouched until the save.
    EXPECT_EQ(v->liveModel->roiCount[g], 0);
}

TEST_F(PanelTest, DetectionSwitchWarnsOfADisabledProductCheckAndNotesSharedParametersOnce)
{
    ZaZoDadada* w = make(1);
    WizardPara& P = *gpWPara;
    P.sysFun = SysFunStandard;
    gDNum = 2;
    P.detectEnable[0] = 1;
    P.isTwoSamePara = 1;
    P.isProductDetect = 1;
    openEditor();
    DrawROIWidget* p = panel();
    ASSERT_EQ(w->editDetect, 0);
    {
        windowtest::ModalAnswerer answer(1);
        p->detectCombo->setCurrentIndex(1);
        EXPECT_EQ(answer.texts, QStringList{LanText(119)});
    }
    EXPECT_EQ(w->editDetect, 1);
    p->detectCombo->setCurrentIndex(0);
    {
        windowtest::ModalAnswerer answer(1);
        p->detectCombo->setCurrentIndex(1);
        EXPECT_TRUE(answer.texts.isEmpty()) << "the note comes once per run";
    }

    P.isProductDetect = 0;
    {
        windowtest::ModalAnswerer answer(1);
        p->detectCombo->setCurrentIndex(0);
        EXPECT_EQ(answer.texts, QStringList{"警告：成品检测没有启用！"});
    }
    EXPECT_EQ(p->detectCombo->currentIndex(), 1);
    EXPECT_EQ(w->editDetect, 1);
}

TEST_F(PanelTest, EndSetClosesOrStaysOnTheAlarmsLivePage)
{
    ZaZoDadada* w = make(2);
    openEditor();
    DrawROIWidget* p = panel();
    EXPECT_TRUE(endSet(1).isEmpty()) << "nothing changed, nothing asked";
    EXPECT_FALSE(!p->isHidden());
    EXPECT_EQ(w->uiState, 0);
    EXPECT_EQ(gSource, -1);
    EXPECT_TRUE(w->versionLabel->isVisible());
    EXPECT_TRUE(w->helpButton->isVisible());

    // Opened from template sampling: End Set returns to detecting.
    w->runState = 3;
    gFromTrain = 1;
    openEditor();
    endSet(1);
    EXPECT_EQ(gFromTrain, 0);
    EXPECT_EQ(w->runState, 1);
    EXPECT_TRUE(gisReTrain);

    w->uiState = 2;
    w->showCamera = numCamera;
    p->Reset(false);
    endSet(1);
    EXPECT_TRUE(!p->isHidden());
    EXPECT_EQ(w->uiState, 2);
    EXPECT_EQ(gSource, 1);
    EXPECT_TRUE(shownWidgets(p).contains("reDetect"));
}

} // namespace

namespace {

// Pictures of the window with the panel open in Chinese and English, for a
// look (set MOLD_PANEL_SHOTS to a folder).
TEST_F(PanelTest, RenderForALook)
{
    const QString out = qEnvironmentVariable("MOLD_PANEL_SHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "set MOLD_PANEL_SHOTS to a folder to render the panel";
    LoadPixmaps();
    for (int language : {0, 1}) {
        ZaZoDadada* w = makeInLanguage(language);
        gpWPara->isContinuousDraw = 1;
        openEditor();
        CammerWidget* v = view(0);
        v->editModel->setDefaultRoi(w->editDetect, 0);
        v->editModel->roiCount[w->editDetect] = 1;
        panel()->rectButton->click();
        QTest::qWait(800);
        w->grab().save(QStringLiteral("%1/panel-template-%2.png").arg(out).arg(language));
        panel()->rectButton->click();
        panel()->setSource(1);
        QTest::qWait(300);
        w->grab().save(QStringLiteral("%1/panel-live-%2.png").arg(out).arg(language));
        window_.reset();
    }
    gLan = 0;
}

} // namespace

// Safety-door and manual triggers, the statistics record of one-sided
// machines, and the delayed re-cut of the multi-detection rows.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "regions/CammerSingleton.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTimer>

#include <opencv2/core.hpp>

#include <cstring>

namespace cycletest {
namespace {

using Triggers = CycleTest;

// Semi-automatic machine with the door trigger: between the product check
// and the ejector-back input, opening the safety door runs the mold check at
// once (no delay) and ends the cycle.
TEST_F(Triggers, SafetyDoorRunsTheMoldCheckAtOnce)
{
    configure([](WizardPara& p) {
        p.isSemiAuto = 1;
        p.isDoorTrigger = 1;
        p.trigInDelay[1] = 20;
    });
    ZaZoDadada* w = start();
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutThimble, true));
    ASSERT_TRUE(waitOut(OutThimble, false));
    ASSERT_TRUE(out(OutClamp));
    const int64_t door = pulse(InSafetyDoor, 60);
    ASSERT_TRUE(waitOut(OutClamp, false, 1000));
    EXPECT_LT(ms(door, firstWord(door, OutClamp, false)), 500.0) << "no 2 s delay";
    EXPECT_EQ(w->runDetect, 1);
    EXPECT_EQ(w->safeDoorRun, 0);
    EXPECT_EQ(events.periodFinish, 1);
}

// A manual trigger evaluates the detection at once and counts nothing; a
// mold NG from it alarms and cuts the clamp.
TEST_F(Triggers, ManualTriggerEvaluatesWithoutCounting)
{
    ZaZoDadada* w = start();
    w->SlotManualTrig(1);
    ASSERT_TRUE(waitFor([&] { return w->uiState == 1; }, 1000));
    EXPECT_EQ(w->runDetect, 1);
    EXPECT_EQ(w->triggerKind, 0);
    EXPECT_EQ(gAllNum[0], 0);
    EXPECT_EQ(events.periodStart, 0);

    setVerdict(-1, 1, false);
    w->SlotManualTrig(1);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_TRUE(out(OutClamp));
    EXPECT_EQ(w->uiState, 2);
    EXPECT_EQ(gAllNum[0], 0);
    EXPECT_EQ(gFailNum[0], 0);
}

// One-sided two-colour machines: the statistics record of the side's mold
// detection is the cycle's last one, on either side.
TEST_F(Triggers, StatisticsLastDetectionOfOneSidedMachines)
{
    struct Case {
        int moldSide;
        int sideInput;
        int moldDetect;
    };
    for (const Case& c : {Case{0, InThimbleBack, 1}, Case{1, InSpare, 3}}) {
        SCOPED_TRACE(c.moldSide);
        window_.reset();
        events = Events();
        configure([&](WizardPara& p) {
            p.sysFunCfg = SysFunTwoColor;
            p.moldSide = c.moldSide;
            p.isProductDetect = 0;
            p.isStatistics = 1;
        });
        ZaZoDadada* w = start();
        QList<QList<QVariant>> sent;
        QObject receiver;
        QObject::connect(w, &ZaZoDadada::sendRecord, &receiver, [&](int d, int, QList<bool> ok, bool last) {
            sent << QList<QVariant>{d, ok.size(), last};
        });
        setInput(InMoldOpen, true);
        ASSERT_TRUE(waitOut(OutClamp, true));
        setInput(c.sideInput, true);
        ASSERT_TRUE(waitFor([&] { return !sent.isEmpty(); }));
        EXPECT_EQ(sent.first(), (QList<QVariant>{c.moldDetect, 2, true}));
        EXPECT_EQ(events.periodFinish, 1);
        setInput(InMoldOpen, false);
        setInput(c.sideInput, false);
    }
}

// "Self delay" and "All delay" rows: after its OK a detection's output is
// released and cut again clampPulse x 100 ms later. The delay is the
// program's: it is measured between the words it published, as the IO link
// and the board add lateness of their own to each word (on busy cores the
// release can reach the board well after the program gave it); the board
// must still get the release and then the new cut.
TEST_F(Triggers, MultiDetectDelayedRecut)
{
    configure([](WizardPara& p) {
        multiDetectRows(p, 2);
        p.rowCutMode[0] = 3;
        p.rowCutMode[1] = 4;
        p.clampPulse = 3;
        p.isSequential = 1;
    });
    start();
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }));
    const int64_t cut1 = firstPublished(edge, 1, true);
    ASSERT_GT(cut1, 0);
    EXPECT_GT(firstPublished(edge, OutClamp, true), cut1) << "Self delay cuts only its own output first";

    struct Row {
        const char* mode;
        int output;
    };
    for (const Row& r : {Row{"Self delay", 1}, Row{"All delay", OutClamp}}) {
        SCOPED_TRACE(r.mode);
        const int64_t cut = firstPublished(edge, r.output, true);
        ASSERT_GT(cut, 0);
        const int64_t freed = firstPublished(cut, r.output, false);
        ASSERT_GT(freed, 0);
        ASSERT_TRUE(waitFor([&] {
            const int64_t cutOnBoard = firstWord(edge, r.output, true);
            const int64_t freeOnBoard = cutOnBoard > 0 ? firstWord(cutOnBoard, r.output, false) : -1;
            return freeOnBoard > 0 && firstWord(freeOnBoard, r.output, true) > 0;
        })) << "the board gets the release, then the new cut";
        const int64_t recut = firstPublished(freed, r.output, true);
        ASSERT_GT(recut, 0);
        // clampPulse 3: 300 ms, less the timer's millisecond rounding and
        // the moment between the release and its publication.
        EXPECT_GT(ms(freed, recut), 290.0);
    }
}

// Template re-sampling of both detections on two cameras: the machine
// cycle samples instead of checking, tells the companion each new template,
// counts nothing, and detection starts again once every camera sampled.
TEST_F(Triggers, ReSamplingTakesTemplatesOnEveryCamera)
{
    ZaZoDadada* w = start();
    QList<QJsonObject> synced;
    services::hooks().syncTemplateList = [&](const QJsonObject& o) { synced << o; };
    for (int c = 0; c < numCamera; ++c)
        for (int d = 0; d < 2; ++d)
            w->cameraWidgets[c]->templateSampling[d] = true;
    w->triggerKind = 1;
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return synced.size() == 4; }));
    settle(100);
    EXPECT_EQ(synced.first(), (QJsonObject{{"camera", 0}, {"detect", 0}}));
    EXPECT_EQ(synced.last(), (QJsonObject{{"camera", 1}, {"detect", 1}}));
    for (int c = 0; c < numCamera; ++c)
        for (int d = 0; d < 2; ++d)
            EXPECT_FALSE(w->cameraWidgets[c]->templateSampling[d]);
    EXPECT_EQ(w->runState, 1);
    EXPECT_EQ(gAllNum[0], 0) << "sampling is not a counted check";
    EXPECT_EQ(events.periodFinish, 0);
    EXPECT_EQ(w->triggerKind, 0);
    services::hooks().syncTemplateList = nullptr;
}

// Region generation: one polygon over the area where the first two
// templates of the shown camera differ.
TEST_F(Triggers, RegionGenerationFromTwoTemplates)
{
    ZaZoDadada* w = start(1);
    CammerWidget* view = w->cameraWidgets[0];
    for (int k = 0; k < 2; ++k) {
        uchar* t = view->templateBuffer(1, k);
        ASSERT_NE(t, nullptr);
        std::memset(t, 60, size_t(view->frameBytes));
        view->templateUsed[1][size_t(k)] = 1;
    }
    cv::Mat second = view->frameMat(view->templates[1][1]);
    second(cv::Rect(150, 60, 100, 80)).setTo(cv::Scalar::all(220));
    w->showCamera = 0;
    const int before = view->liveModel->roiCount[1];
    w->AutogenerationRegion(1);
    ASSERT_EQ(view->liveModel->roiCount[1], before + 1);
    EXPECT_EQ(view->liveModel->roiShape[1][before], ShapePolygon);
    const QRect box = view->liveModel->polygons[1][before].imageBox;
    EXPECT_NEAR(box.center().x(), 200, 6);
    EXPECT_NEAR(box.center().y(), 100, 6);
    EXPECT_GT(cv::countNonZero(view->roiMasks[1][before]), 100 * 80 / 2);
}

} // namespace
} // namespace cycletest

// The two-sided machines (two-colour, turntable) and the multi-detection
// machine with sequential and non-sequential triggers and the row cut modes.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace cycletest {
namespace {

using Modes = CycleTest;

// Two-colour, both molds: input 0 opens the cycle, input 3 (right mold) or
// input 2 (left mold) starts the mold detection of that side. A left-mold NG
// alarms and the spare input (isNoDetectSignalRelease) skips the mold.
TEST_F(Modes, TwoColorSides)
{
    configure([](WizardPara& p) {
        p.sysFunCfg = SysFunTwoColor;
        p.moldSide = 2;
        p.isProductDetect = 0;
        p.isNoDetectSignalRelease = 1;
    });
    ZaZoDadada* w = start();
    ASSERT_EQ(gDNum, 4);

    // Right mold.
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true));
    settle(400);
    EXPECT_FALSE(w->countdownTimers[1]->isActive()) << "the mold check waits for its side's input";
    setInput(InSpare, true);
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(w->runDetect, 3);
    EXPECT_EQ(w->leftSide, 0);
    EXPECT_EQ(events.periodFinish, 1);
    setInput(InMoldOpen, false);
    setInput(InSpare, false);
    settle(60);

    // Left mold, NG on camera 2.
    setVerdict(1, 1, false);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true));
    setInput(InThimbleBack, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_EQ(w->runDetect, 1);
    EXPECT_EQ(w->leftSide, 1);
    EXPECT_EQ(w->uiState, 2);
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({2})});
    EXPECT_EQ(countList("list_failcyclenum"), (QList<int>{0, 1, 0, 0, 0, 0, 0, 0}));

    // The spare input skips this mold: alarm and clamp released, the cycle
    // is not counted again.
    setInput(InSpare, true);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_FALSE(out(OutClamp));
    EXPECT_EQ(events.skipMold, 1);
    EXPECT_EQ(w->uiState == 2, false);
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(events.clearMethods, (QList<QPair<int, int>>{{1, 4}}));
}

// Turntable, both molds: input 0 starts a left cycle, input 3 a right one,
// each with its mold detection.
TEST_F(Modes, TurntableSides)
{
    configure([](WizardPara& p) {
        p.sysFunCfg = SysFunTurntable;
        p.moldSide = 2;
        p.isProductDetect = 1;
        p.trigInDelay[0] = 1;
        p.trigInDelay[1] = 2;
    });
    ZaZoDadada* w = start();
    ASSERT_EQ(gDNum, 4);
    const int64_t left = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }));
    EXPECT_EQ(w->runDetect, 1);
    EXPECT_EQ(w->leftSide, 1);
    EXPECT_GT(firstWord(left, OutThimble, false), firstWord(left, OutThimble, true)) << "left product released";
    setInput(InMoldOpen, false);
    settle(60);

    const int64_t right = setInput(InSpare, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2; }));
    EXPECT_EQ(w->runDetect, 3);
    EXPECT_EQ(w->leftSide, 0);
    EXPECT_GT(firstWord(right, OutClamp, true), 0);
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(countList("list_allnum"), (QList<int>{4, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{2, 2, 0, 0, 0, 0, 0, 0}));
}

// Sequential multi-detection on one trigger input, "Cut All" rows: the rise
// cuts every detection's output, each OK releases its own in order and the
// same rise chains to the next detection; the last one is the clamp and
// ends the cycle.
TEST_F(Modes, MultiDetectSequentialChainCutAll)
{
    configure([](WizardPara& p) {
        multiDetectRows(p, 3);
        for (int& m : p.rowCutMode)
            m = 0;
        p.isSequential = 1;
    });
    ZaZoDadada* w = start();
    ASSERT_EQ(gDNum, 3);
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }));
    settle(50);
    const int64_t cut = firstWord(edge, 1, true);
    ASSERT_GT(cut, 0);
    EXPECT_EQ(firstWord(edge, 3, true), cut);
    EXPECT_EQ(firstWord(edge, OutClamp, true), cut) << "Cut All: every output in one word";
    const int64_t free1 = firstWord(cut, 1, false);
    const int64_t free3 = firstWord(cut, 3, false);
    const int64_t free0 = firstWord(cut, OutClamp, false);
    ASSERT_GT(free1, 0);
    ASSERT_GT(free3, free1);
    ASSERT_GT(free0, free3);
    EXPECT_GT(ms(free1, free3), 60.0) << "each detection waits its own delay";
    EXPECT_EQ(w->curDetect, 2);
    EXPECT_EQ(w->chainInput, -1);
    EXPECT_EQ(countList("list_allnum"), (QList<int>{3, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));

    // The next rise starts the next cycle the same way.
    setInput(InMoldOpen, false);
    settle(60);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2; }));
    ASSERT_TRUE(waitOut(OutClamp, false));
}

// Non-sequential multi-detection with one input per row (the last one
// above the number of detections): "Cut self" cuts only the triggered
// detection's output; "NG cut self" cuts nothing until
// its NG, which alarms; the safety door re-detects and ends the alarm; the
// last detection ends the cycle.
TEST_F(Modes, MultiDetectNonSequentialCutSelfAndNgCutSelf)
{
    configure([](WizardPara& p) {
        multiDetectRows(p, 3);
        for (int& m : p.rowCutMode)
            m = 1;
        // Detection 1 on input 3 (channel 2); the last one on input 7
        // (channel 6, above the number of detections).
        p.rowTrigger[1] = 1;
        p.rowTrigger[2] = 5;
        p.rowCutMode[1] = 5;
        p.isSequential = 0;
    });
    ZaZoDadada* w = start();
    ASSERT_EQ(gDNum, 3);
    ASSERT_EQ(gpWPara->trigInLine[1], 2);
    ASSERT_EQ(gpWPara->trigInLine[2], 6);

    int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(1, true));
    EXPECT_FALSE(out(3));
    EXPECT_FALSE(out(OutClamp));
    ASSERT_TRUE(waitOut(1, false));
    EXPECT_GT(ms(edge, firstWord(firstWord(edge, 1, true), 1, false)), 60.0);

    setVerdict(0, 1, false);
    edge = setInput(InThimbleBack, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    ASSERT_TRUE(waitOut(3, true, 500)) << "NG cut self: cut by the NG";
    EXPECT_GT(ms(edge, firstWord(edge, 3, true)), 60.0);
    EXPECT_EQ(w->uiState, 2);
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({1})});

    setVerdict(-1, -1, true);
    pulse(InSafetyDoor, 60);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_FALSE(out(3));
    EXPECT_EQ(w->runState, 1);

    edge = setInput(6, true);
    ASSERT_TRUE(waitOut(OutClamp, true));
    EXPECT_FALSE(out(1));
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(events.periodFinish, 1);
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_failnum"), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_allnum"), (QList<int>{3, 3, 0, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace cycletest

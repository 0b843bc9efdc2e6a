// Input handling and output options of the standard machine: input filter,
// ejector shielding, input time-out, OK/NG pulses, NG pulses of ejector and
// clamp, ejector pulses, pre-cut clamp, production count.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/ResultSlots.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QImage>
#include <QMutexLocker>
#include <QTimer>

namespace cycletest {
namespace {

using Options = CycleTest;

// With a filter of 0.3 s a short rise starts nothing; a held one starts the
// cycle once the filter time has passed.
TEST_F(Options, InputFilterTakesOnlyAHeldInput)
{
    configure([](WizardPara& p) { p.debounceTime = 3; });
    start();
    const int64_t blip = pulse(InMoldOpen, 80);
    settle(600);
    EXPECT_EQ(firstWord(blip, OutClamp, true), -1);
    EXPECT_EQ(events.periodStart, 0);

    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true));
    const double took = ms(edge, firstWord(edge, OutClamp, true));
    EXPECT_GT(took, 250.0);
    EXPECT_LT(took, 700.0);
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(events.periodFinish, 1);
}

// Semi-automatic machine (mold detection on the ejector-back input) with
// shieldThimble 2: the first two ejector-back rises are ignored, the third
// starts the mold detection; a mold OK re-arms the shield.
TEST_F(Options, EjectorBackRisesAreShielded)
{
    configure([](WizardPara& p) {
        p.isSemiAuto = 1;
        p.shieldThimble = 2;
        p.trigInDelay[1] = 1;
    });
    ZaZoDadada* w = start();
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutThimble, true));
    ASSERT_TRUE(waitOut(OutThimble, false));
    ASSERT_TRUE(out(OutClamp));
    for (int i = 0; i < 2; ++i) {
        pulse(InThimbleBack, 40);
        settle(250);
        EXPECT_TRUE(out(OutClamp)) << "rise " << i + 1 << " is shielded";
    }
    EXPECT_EQ(w->thimbleSkipCount, 2);
    const int64_t third = pulse(InThimbleBack, 40);
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_GT(ms(third, firstWord(third, OutClamp, false)), 60.0);
    EXPECT_EQ(w->thimbleSkipCount, 0) << "the mold OK re-arms the shield";
    EXPECT_EQ(events.periodFinish, 1);
}

// No input for inputTimeout seconds after a cycle start: clamp cut, warning
// and one "info" record; the next cycle start takes the warning away.
TEST_F(Options, InputTimeOutCutsTheClampAndRecordsIt)
{
    configure([](WizardPara& p) { p.inputTimeout = 1; });
    ZaZoDadada* w = start();
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true));
    ASSERT_TRUE(waitOut(OutClamp, false));
    ASSERT_TRUE(waitOut(OutClamp, true, 2500)) << "the time-out cuts the clamp";
    const double after = ms(edge, firstWord(firstWord(edge, OutClamp, false), OutClamp, true));
    EXPECT_GT(after, 900.0);
    EXPECT_LT(after, 2000.0);
    EXPECT_TRUE(w->noInputWarned);
    EXPECT_EQ(recordsOfType("info").filter(LanText(335)).size(), 1);
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(335)});

    setInput(InMoldOpen, false);
    settle(50);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2; }));
    EXPECT_FALSE(w->noInputWarned);
    EXPECT_TRUE(toolkit::Notices::texts().isEmpty()) << "the warning ends with the cycle's start";
}

// isOkNgPulse: OK gives an ejector pulse, NG a clamp and alarm pulse of
// clampPulse x 100 ms; never an alarm stop; nothing is cut at cycle start.
TEST_F(Options, OkNgPulses)
{
    configure([](WizardPara& p) {
        p.isOkNgPulse = 1;
        p.clampPulse = 3;
        p.isProductDetect = 0;
    });
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false));
    int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutThimble, true));
    const int64_t okOn = firstWord(edge, OutThimble, true);
    EXPECT_EQ(firstWord(edge, OutClamp, true), -1) << "no cut at cycle start";
    ASSERT_TRUE(waitOut(OutThimble, false));
    const double okPulse = ms(okOn, firstWord(okOn, OutThimble, false));
    EXPECT_GT(okPulse, 200.0);
    EXPECT_LT(okPulse, 700.0);

    setVerdict(-1, -1, false);
    setInput(InMoldOpen, false);
    settle(50);
    edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_TRUE(out(OutClamp));
    EXPECT_NE(w->uiState, 2);
    EXPECT_EQ(w->runState, 1);
    const int64_t ngOn = firstWord(edge, OutAlarm, true);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_FALSE(out(OutClamp));
    EXPECT_GT(ms(ngOn, firstWord(ngOn, OutAlarm, false)), 200.0);
    EXPECT_EQ(events.alarmStart, 0);
    EXPECT_EQ(w->camDetState[0][1], 0) << "the NG picture was flagged at once";
    QMutexLocker lock(pMutexSaveFail);
    EXPECT_TRUE(gisSaveFail[0][1][0]);
}

// ngThimblePulse with the NG region on output 1: a product NG pulses output
// 4 + 1 and the ejector for thimblePulse x 100 ms, raises no alarm, flags the
// NG picture; the mold check still runs and releases the clamp.
TEST_F(Options, ProductNgPulseOnRegionOutputs)
{
    configure([](WizardPara& p) {
        p.ngThimblePulse = 1;
        p.thimblePulse = 3;
    });
    ZaZoDadada* w = start();
    setRegionOutput(1);
    setVerdict(-1, 0, false);
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(5, true));
    const int64_t on = firstWord(edge, 5, true);
    EXPECT_TRUE(out(OutThimble));
    EXPECT_FALSE(out(4));
    EXPECT_FALSE(out(OutAlarm));
    EXPECT_NE(w->uiState, 2);
    ASSERT_TRUE(waitOut(5, false));
    EXPECT_GT(ms(on, firstWord(on, 5, false)), 200.0);
    EXPECT_FALSE(out(OutThimble));
    ASSERT_TRUE(waitOut(OutClamp, false)) << "mold OK";
    EXPECT_EQ(events.alarmStart, 0);
    EXPECT_EQ(countList("list_failcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    QMutexLocker lock(pMutexSaveFail);
    EXPECT_TRUE(gisSaveFail[0][0][0] && gisSaveFail[1][0][0]);
}

// ngClampPulse: nothing cut at cycle start; a mold NG pulses clamp and
// alarm for clampPulse x 100 ms without stopping detection.
TEST_F(Options, MoldNgClampPulse)
{
    configure([](WizardPara& p) {
        p.ngClampPulse = 1;
        p.clampPulse = 3;
        p.isProductDetect = 0;
    });
    ZaZoDadada* w = start();
    setVerdict(-1, 1, false);
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    const int64_t on = firstWord(edge, OutAlarm, true);
    EXPECT_EQ(firstWord(edge, OutClamp, true), on) << "the clamp is cut only with the NG";
    EXPECT_GT(ms(edge, on), 200.0);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_FALSE(out(OutClamp));
    EXPECT_GT(ms(on, firstWord(on, OutAlarm, false)), 200.0);
    EXPECT_EQ(w->runState, 1);
    EXPECT_EQ(events.alarmStart, 0);
    EXPECT_EQ(countValue("gSyncNGcycleNum"), 1);
}

// preCutClamp 3 with a mold delay of 1.0 s: the cycle start leaves the
// clamp alone; it is cut 0.3 s before the mold detection runs.
TEST_F(Options, PreCutClampBeforeTheMoldDetection)
{
    configure([](WizardPara& p) {
        p.preCutClamp = 3;
        p.isProductDetect = 0;
        p.trigInDelay[1] = 10;
    });
    start();
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true, 3000));
    const double cutAt = ms(edge, firstWord(edge, OutClamp, true));
    EXPECT_GT(cutAt, 550.0);
    EXPECT_LT(cutAt, 1000.0);
    ASSERT_TRUE(waitOut(OutClamp, false, 3000));
    const double freeAt = ms(edge, firstWord(firstWord(edge, OutClamp, true), OutClamp, false));
    EXPECT_GT(freeAt, 900.0);
    EXPECT_GT(freeAt - cutAt, 150.0);
}

// Ejector pulses: isProductNgNoThimble turns a product OK into an ejector
// pulse of thimblePulse x 100 ms; a product NG raises the alarm output for
// the same time without stopping detection.
TEST_F(Options, ProductNgNoThimbleEjectorPulses)
{
    configure([](WizardPara& p) {
        p.isProductNgNoThimble = 1;
        p.thimblePulse = 3;
    });
    ZaZoDadada* w = start();
    int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutThimble, true));
    const int64_t on = firstWord(edge, OutThimble, true);
    EXPECT_GT(ms(edge, on), 150.0) << "not cut at cycle start: the pulse follows the product OK";
    ASSERT_TRUE(waitOut(OutThimble, false));
    EXPECT_GT(ms(on, firstWord(on, OutThimble, false)), 200.0);
    ASSERT_TRUE(waitOut(OutClamp, false));

    setVerdict(-1, 0, false);
    setInput(InMoldOpen, false);
    settle(50);
    edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_NE(w->uiState, 2);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_EQ(events.alarmStart, 0);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2; }));
}

// The end of an output pulse does not silence an alarm raised during it:
// the ejector pulse of a product OK (isProductNgNoThimble) with a mold NG
// soon after; the clamp pulse of a mold NG (ngClampPulse) with the next
// cycle's product NG.
TEST_F(Options, PulseEndKeepsAnAlarmRaisedMeanwhile)
{
    struct Case {
        const char* name;
        std::function<void(WizardPara&)> edit;
        int pulsed;         // output whose pulse ends during the alarm
        bool productNgNext; // the alarm comes from the next cycle's product check
    };
    const Case cases[] = {
        {"ejector pulse, mold NG",
         [](WizardPara& p) {
             p.isProductNgNoThimble = 1;
             p.thimblePulse = 8;
             p.trigInDelay[1] = 2;
         },
         OutThimble, false},
        {"clamp pulse, next product NG",
         [](WizardPara& p) {
             p.ngClampPulse = 1;
             p.clampPulse = 12;
         },
         OutClamp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        events = Events();
        configure([&](WizardPara& p) {
            // The stored set keeps the previous case's options.
            p.isProductNgNoThimble = 0;
            p.ngClampPulse = 0;
            p.trigInDelay[1] = 3;
            c.edit(p);
        });
        ZaZoDadada* w = start();
        setVerdict(-1, 1, false);
        const int64_t edge = setInput(InMoldOpen, true);
        ASSERT_TRUE(waitOut(OutAlarm, true));
        const int64_t pulseOn = firstWord(edge, c.pulsed, true);
        ASSERT_GT(pulseOn, 0);
        if (c.productNgNext) {
            setVerdict(-1, -1, true);
            setVerdict(-1, 0, false);
            setInput(InMoldOpen, false);
            settle(50);
            setInput(InMoldOpen, true);
            ASSERT_TRUE(waitFor([&] { return w->uiState == 2; }, 1500));
        }
        ASSERT_EQ(w->uiState, 2);
        ASSERT_TRUE(out(c.pulsed)) << "the pulse still runs";
        ASSERT_TRUE(waitOut(c.pulsed, false, 2500));
        EXPECT_GT(ms(pulseOn, firstWord(pulseOn, c.pulsed, false)), 700.0);
        settle(150);
        EXPECT_EQ(w->uiState, 2);
        EXPECT_TRUE(out(OutAlarm)) << "the alarm output stays while the alarm is shown";
        setInput(InMoldOpen, false);
    }
}

// cutThimbleAfterProdOk / cutClampAfterMoldOk: the released output is cut
// again thimblePulse / clampPulse x 100 ms after the OK.
TEST_F(Options, OutputsCutAgainAfterTheirOk)
{
    configure([](WizardPara& p) {
        p.cutThimbleAfterProdOk = 1;
        p.cutClampAfterMoldOk = 1;
        p.thimblePulse = 2;
        p.clampPulse = 4;
    });
    start();
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return firstWord(edge, OutClamp, false) > 0; }));
    const int64_t ejectorFree = firstWord(edge, OutThimble, false);
    const int64_t clampFree = firstWord(edge, OutClamp, false);
    ASSERT_TRUE(waitFor([&] { return firstWord(clampFree, OutClamp, true) > 0; }));
    const double clampAgain = ms(clampFree, firstWord(clampFree, OutClamp, true));
    EXPECT_GT(clampAgain, 300.0);
    EXPECT_LT(clampAgain, 900.0);
    const double ejectorAgain = ms(ejectorFree, firstWord(ejectorFree, OutThimble, true));
    EXPECT_GT(ejectorAgain, 100.0);
    EXPECT_LT(ejectorAgain, 700.0);
}

// moldOkCount 2: the second OK mold result sets clamp and alarm and shows
// the production box; further inputs start nothing.
TEST_F(Options, ProductionCountReached)
{
    configure([](WizardPara& p) {
        p.moldOkCount = 2;
        p.isProductDetect = 0;
        p.trigInDelay[1] = 1;
    });
    ZaZoDadada* w = start();
    for (int i = 0; i < 2; ++i) {
        setInput(InMoldOpen, true);
        ASSERT_TRUE(waitFor([&] { return events.periodFinish == i + 1; }));
        setInput(InMoldOpen, false);
        settle(60);
    }
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_TRUE(out(OutClamp));
    EXPECT_EQ(w->moldOkReached, 1);
    ASSERT_TRUE(waitFor([&] { return gpProductAlarmWarnBox->isVisible(); }, 1000));
    setInput(InMoldOpen, true);
    settle(400);
    EXPECT_EQ(events.periodStart, 2);
}

// "Save all as test images": every evaluated frame of a grey camera is
// saved as it came from the camera, an 8-bit image with the grey table.
TEST_F(Options, TestImagesAreTheRawGreyFrames)
{
    ZaZoDadada* w = start(1);
    w->saveTestImages = true;
    w->SlotManualTrig(1);
    ASSERT_TRUE(waitFor([&] { return w->uiState == 1; }, 1000));
    const QString folder = path("originalimage/cammer12");
    const QStringList files = QDir(folder).entryList({"template*.bmp"});
    ASSERT_EQ(files.size(), 1);
    const QImage image(folder + "/" + files.first());
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(image.pixel(110, 110), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(10, 10), qRgb(60, 60, 60));
}

} // namespace
} // namespace cycletest

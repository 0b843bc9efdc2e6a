// Standard machine: OK cycle, product and mold alarms and their answers,
// re-detections, stop and start, a camera lost during a cycle.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "detect/DetectedRoiCache.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QMutexLocker>
#include <QTimer>

namespace cycletest {
namespace {

using Std = CycleTest;

// Product (delay 0.2 s) and mold (0.3 s after the product) both OK: the
// input cuts clamp and ejector at once, the product OK releases the
// ejector, the mold OK the clamp; one cycle counted and written.
TEST_F(Std, OkCycleCutsAtOnceAndReleasesInOrder)
{
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false, 1000)) << "detection start releases the clamp";
    const int64_t edge = setInput(InMoldOpen, true);

    ASSERT_TRUE(waitOut(OutClamp, false, 3000) && waitFor([&] { return firstWord(edge, OutClamp, false) > 0
                                                                      && firstWord(edge, OutClamp, true) > 0; }));
    const int64_t cut = firstWord(edge, OutClamp, true);
    ASSERT_GT(cut, 0);
    EXPECT_LT(ms(edge, cut), 150.0) << "input edge to clamp cut";
    const int64_t ejectorCut = firstWord(edge, OutThimble, true);
    ASSERT_GT(ejectorCut, 0);
    EXPECT_LE(ejectorCut, cut + 1) << "clamp and ejector are cut in the same word";

    ASSERT_TRUE(waitFor([&] { return firstWord(cut, OutClamp, false) > 0; }, 3000));
    const int64_t ejectorFree = firstWord(cut, OutThimble, false);
    const int64_t clampFree = firstWord(cut, OutClamp, false);
    ASSERT_GT(ejectorFree, 0);
    EXPECT_GT(ms(edge, ejectorFree), 150.0);
    EXPECT_LT(ms(edge, ejectorFree), 800.0);
    EXPECT_GT(ms(edge, clampFree), 400.0) << "mold countdown runs after the product countdown";
    EXPECT_LT(ms(edge, clampFree), 1500.0);
    EXPECT_LT(ejectorFree, clampFree);
    EXPECT_FALSE(out(OutAlarm));

    EXPECT_EQ(w->uiState, 1) << "the result shows";
    EXPECT_EQ(events.periodStart, 1);
    EXPECT_EQ(events.periodFinish, 1);
    EXPECT_EQ(countList("list_allnum"), (QList<int>{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_failnum"), (QList<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countValue("gSyncNGcycleNum"), 0);
    {
        // OK pictures of both detections were flagged for the writer.
        QMutexLocker lock(pMutexSaveFail);
        EXPECT_TRUE(gisSaveFail[0][0][1] && gisSaveFail[1][1][1]);
        EXPECT_FALSE(gisSaveFail[0][1][0]);
    }
    EXPECT_EQ(w->camDetState[0][1], 0);

    // A rise while nothing counts down starts the next cycle; one during a
    // countdown belongs to that cycle (the contact dropped while the mold is
    // open) and starts nothing.
    setInput(InMoldOpen, false);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[0]->isActive(); }, 1000));
    setInput(InMoldOpen, false);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2 && !out(OutClamp); }));
    const int passes = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 3; }));
    EXPECT_EQ(events.periodStart, 2) << "the rise during the countdown started nothing";
    EXPECT_EQ(countList("list_allcyclenum").value(0), 2);
}

// Product NG on camera 2: ejector, clamp and alarm at once, detection
// stopped, alarm panel, "run" record. The safety door re-detects (now OK):
// the alarm ends and the mold detection follows with its delay.
TEST_F(Std, ProductNgAlarmAnsweredByTheSafetyDoor)
{
    ZaZoDadada* w = start();
    setVerdict(1, 0, false);
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_TRUE(out(OutClamp));
    EXPECT_TRUE(out(OutThimble));
    EXPECT_GT(ms(edge, firstWord(edge, OutAlarm, true)), 150.0) << "the alarm comes with the product verdict";
    EXPECT_EQ(w->uiState, 2);
    EXPECT_EQ(w->runState, 3);
    EXPECT_EQ(events.alarmStart, 1);
    EXPECT_EQ(events.editorOpened, 1);
    EXPECT_EQ(w->showCamera, numCamera);
    EXPECT_EQ(w->camDetState[1][0], 3);
    EXPECT_EQ(w->camDetState[0][0], 2) << "camera 1's OK picture is flagged with the next saving verdict";
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({2})});
    EXPECT_EQ(gFailNum[1], 1);
    EXPECT_EQ(gAllNum[0], 1);
    EXPECT_EQ(countValue("gSyncNGNum"), -1) << "the cycle did not end: count.ini is not written yet";

    // Inputs start nothing while the alarm is shown.
    setInput(InMoldOpen, false);
    settle(50);
    setInput(InMoldOpen, true);
    settle(300);
    EXPECT_EQ(events.periodStart, 1);

    setVerdict(-1, -1, true);
    const int64_t door = pulse(InSafetyDoor, 60);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_EQ(events.reDetect, 1);
    EXPECT_FALSE(out(OutThimble));
    EXPECT_EQ(events.alarmEndPending, 1);
    EXPECT_EQ(events.editorRestart, 1);
    EXPECT_EQ(w->camDetState[1][0], 0) << "re-detected: NG and OK pictures flagged";
    {
        QMutexLocker lock(pMutexSaveFail);
        EXPECT_TRUE(gisSaveFail[1][0][0]);
        EXPECT_TRUE(gisSaveFail[1][0][1]);
        EXPECT_TRUE(gisSaveFail[0][0][1]);
    }
    // The mold detection runs with its delay and releases the clamp.
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_GT(ms(door, firstWord(door, OutClamp, false)), 200.0);
    EXPECT_EQ(w->runState, 1);
    EXPECT_EQ(events.periodFinish, 1);
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_failcyclenum"), (QList<int>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countValue("gSyncNGcycleNum"), 1);
}

// Mold NG with two re-detections: two automatic re-runs count nothing, the
// third NG alarms once (one "run" record). The timed release skips the mold
// after out4Pulse without counting the cycle again.
TEST_F(Std, MoldReDetectionsThenAlarmAndTimedRelease)
{
    configure([](WizardPara& p) {
        p.reCheckCount = 2;
        p.isMoldNgTimedOutput = 1;
        p.out4Pulse = 4;
    });
    ZaZoDadada* w = start();
    setVerdict(-1, 1, false);
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    EXPECT_EQ(w->cameraWidgets[0]->ngRingCount[1], 1) << "only the final NG enters the history";
    EXPECT_EQ(w->recheckCount[1], 0);
    // Read from the words sent: on a busy machine the timed release may
    // already have come by now.
    const int64_t alarmAt = firstWord(edge, OutAlarm, true);
    const int64_t clampCut = firstWord(edge, OutClamp, true);
    const int64_t reserveOn = firstWord(edge, OutReserve, true);
    EXPECT_GE(clampCut, 0);
    EXPECT_LE(clampCut, alarmAt) << "the clamp is cut when the alarm comes";
    EXPECT_GE(reserveOn, 0) << "words at the board: " << ::testing::PrintToString(wordsSince(edge));
    const int64_t clampFreed = firstWord(alarmAt, OutClamp, false);
    if (clampFreed >= 0) {
        EXPECT_GE(ms(alarmAt, clampFreed), 300.0) << "the clamp stays cut until the timed release";
    }
    EXPECT_EQ(recordsOfType("run"), QStringList{alarmRecordText({1, 2})});
    EXPECT_EQ(countList("list_allnum"), (QList<int>{2, 2, 0, 0, 0, 0, 0, 0})) << "re-detections are not counted";
    EXPECT_EQ(countList("list_failnum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(events.periodFinish, 1);

    // Timed release after 0.4 s: skipped (state 4 -> 9, flagged), no recount.
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_GT(ms(alarmAt, firstWord(alarmAt, OutAlarm, false)), 300.0);
    EXPECT_FALSE(out(OutClamp));
    EXPECT_FALSE(out(OutReserve));
    EXPECT_EQ(w->uiState == 2, false);
    EXPECT_EQ(w->runState, 1);
    EXPECT_EQ(events.clearMethods, (QList<QPair<int, int>>{{0, 4}, {1, 4}}));
    EXPECT_EQ(recordsOfType("run").last(), LanText(103));
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(countList("list_allnum"), (QList<int>{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(events.periodFinish, 1);
}

// Stop and start from the button: records of type "operate", outputs reset
// (the clamp stays cut with isStopNoClamp), no cycle while stopped.
TEST_F(Std, StopAndStartWithRecords)
{
    configure([](WizardPara& p) { p.isStopNoClamp = 1; });
    ZaZoDadada* w = start();
    DetectedRoiCache::instance().insert(param_roi{});
    {
        // YES to "Be sure to stop the detection?"
        QTimer yes;
        QObject::connect(&yes, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(1);
        });
        yes.start(10);
        w->SlotStartStop();
    }
    EXPECT_EQ(w->runState, 3);
    EXPECT_EQ(DetectedRoiCache::instance().size(), 0) << "stopping empties the region-result cache";
    ASSERT_TRUE(waitOut(OutClamp, true));
    setInput(InMoldOpen, true);
    settle(400);
    EXPECT_EQ(events.periodStart, 0);
    EXPECT_FALSE(w->countdownTimers[0]->isActive());

    w->SlotStartStop();
    EXPECT_EQ(w->runState, 1);
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(recordsOfType("operate"), (QStringList{LanText(141), LanText(142)}));
    setInput(InMoldOpen, false);
    settle(50);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }));

    // A NO answer keeps detection running and writes nothing.
    {
        QTimer no;
        QObject::connect(&no, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(0);
        });
        no.start(10);
        w->SlotStartStop();
    }
    EXPECT_EQ(w->runState, 1);
    EXPECT_EQ(recordsOfType("operate").size(), 2);
}

// A camera lost during the mold countdown: the clamp is cut and stays cut,
// the warning shows, the mold check waits (no verdict on a stale frame
// releases the clamp); when the camera is back one "info" record tells so,
// the waiting mold check runs and the next cycle runs normally.
TEST_F(Std, CameraLostDuringACycle)
{
    configure([](WizardPara& p) { p.trigInDelay[1] = 15; });
    ZaZoDadada* w = start();
    const int64_t edge = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutThimble, true, 2000));
    ASSERT_TRUE(waitOut(OutThimble, false, 2000)) << "product OK";
    ASSERT_TRUE(out(OutClamp));
    const int64_t cut = firstWord(edge, OutClamp, true);
    setCameraLost(1, true);
    ASSERT_TRUE(waitFor([&] { return !w->camerasPresent; }, 3000));
    ASSERT_TRUE(w->countdownTimers[1]->isActive()) << "lost before the mold check was due";
    EXPECT_TRUE(out(OutClamp));
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(39)});
    settle(1800);
    EXPECT_TRUE(out(OutClamp)) << "the clamp stays cut while a camera is missing";
    EXPECT_EQ(firstWord(cut, OutClamp, false), -1) << "no release while a camera is missing";
    EXPECT_EQ(events.periodFinish, 0) << "the mold check waits for the camera";
    EXPECT_TRUE(w->countdownTimers[1]->isActive());

    setCameraLost(1, false);
    ASSERT_TRUE(waitFor([&] { return w->camerasPresent; }, 8000));
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }, 2000)) << "the waiting mold check runs";
    ASSERT_TRUE(waitOut(OutClamp, false));
    settle(100);
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(656))).size(), 1);
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(656)}) << "the loss's warning ends with it";

    // The next cycle runs to its end.
    setInput(InMoldOpen, false);
    settle(50);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2; }, 4000));
    ASSERT_TRUE(waitOut(OutClamp, false));
}

// A mold alarm with a timed release that the operator answers first (the
// safety door re-detects, now OK): the release is called off and the timed
// output ends with the alarm, so the next cycle, still running when the
// release would have come, keeps its clamp cut until its own mold check.
TEST_F(Std, TimedReleaseCalledOffWhenTheAlarmEndsFirst)
{
    configure([](WizardPara& p) {
        p.isMoldNgTimedOutput = 1;
        p.out4Pulse = 8;
        p.trigInDelay[1] = 10;
    });
    ZaZoDadada* w = start();
    setVerdict(-1, 1, false);
    const int64_t opened = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    // Read from the words sent: on a busy machine the timed output may
    // already have ended by now.
    const int64_t alarmAt = firstWord(opened, OutAlarm, true);
    EXPECT_GE(firstWord(opened, OutReserve, true), alarmAt)
        << "the timed output comes with the alarm; words at the board: " << ::testing::PrintToString(wordsSince(opened));

    setVerdict(-1, -1, true);
    pulse(InSafetyDoor, 60);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    EXPECT_FALSE(out(OutReserve)) << "the timed output ends with the alarm";
    EXPECT_FALSE(out(OutClamp));
    EXPECT_EQ(w->uiState == 2, false);

    // Product after 0.2 s, mold after 1.2 s; the called-off release was due
    // about 0.6 s into this cycle.
    setInput(InMoldOpen, false);
    settle(50);
    const int64_t next = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2; }, 4000));
    const int64_t cut = firstWord(next, OutClamp, true);
    ASSERT_GT(cut, 0);
    // The cycle ends in the window before the board has the release word.
    ASSERT_TRUE(waitOut(OutClamp, false));
    const int64_t released = firstWord(cut, OutClamp, false);
    ASSERT_GT(released, 0);
    EXPECT_GT(ms(next, released), 1000.0) << "the mold check kept its delay";
    settle(300);
    EXPECT_TRUE(recordsOfType("run").filter(LanText(103)).isEmpty()) << "nothing was released by the timer";
    EXPECT_FALSE(out(OutReserve));
    EXPECT_EQ(countList("list_allcyclenum"), (QList<int>{2, 2, 0, 0, 0, 0, 0, 0}));
}

// Door trigger on: a product alarm ended by the door's re-detection runs
// the mold check at once through the door; the next cycle's mold countdown
// still runs its full delay behind the product countdown.
TEST_F(Std, DoorEndedProductAlarmKeepsTheNextMoldDelay)
{
    configure([](WizardPara& p) {
        p.isDoorTrigger = 1;
        p.trigInDelay[0] = 6;
        p.trigInDelay[1] = 4;
    });
    ZaZoDadada* w = start();
    setVerdict(-1, 0, false);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutAlarm, true));
    setVerdict(-1, -1, true);
    const int64_t door = pulse(InSafetyDoor, 60);
    ASSERT_TRUE(waitOut(OutAlarm, false));
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }, 1000)) << "the mold check ran at once";
    EXPECT_LT(ms(door, firstWord(door, OutClamp, false)), 350.0);
    EXPECT_EQ(w->runState, 1);

    setInput(InMoldOpen, false);
    settle(50);
    const int64_t next = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return firstWord(next, OutClamp, true) > 0; }, 1000));
    const int64_t cut = firstWord(next, OutClamp, true);
    ASSERT_TRUE(waitFor([&] {
        return events.periodFinish == 2 && firstWord(cut, OutThimble, false) > 0
            && firstWord(cut, OutClamp, false) > 0;
    }, 4000));
    const int64_t ejectorFree = firstWord(cut, OutThimble, false);
    const int64_t clampFree = firstWord(cut, OutClamp, false);
    EXPECT_GT(ms(next, clampFree), 800.0) << "product 0.6 s, then mold 0.4 s";
    EXPECT_LT(ejectorFree, clampFree);
}

// Without a cycle record (no remote service keeps one: the HTTP interface
// off), a result picture the next cycle drew over before the writer took
// it is still told with its own cycle: the moment that cycle started.
TEST_F(Std, PictureReplacedBeforeTheWriterTookItIsNamedByItsCycleWithoutARecord)
{
    ZaZoDadada* w = start();
    TakeReplacedPictures();
    const quint64 before = ReplacedPictureCount();
    const QDateTime firstStart = QDateTime::currentDateTime();
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1 && !out(OutClamp) && w->uiState == 1; }, 4000));
    setInput(InMoldOpen, false);
    const QDateTime secondStart = QDateTime::currentDateTime();
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2 && !out(OutClamp) && w->uiState == 1; }, 4000));
    setInput(InMoldOpen, false);

    // No writer runs: the second cycle's OK pictures replaced the first's.
    const QList<ReplacedPicture> replaced = TakeReplacedPictures();
    ASSERT_GE(replaced.size(), 1);
    EXPECT_EQ(ReplacedPictureCount() - before, quint64(replaced.size()));
    for (const ReplacedPicture& r : replaced) {
        const QDateTime named = QDateTime::fromString(r.cycle, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        ASSERT_TRUE(named.isValid()) << r.cycle.toStdString();
        EXPECT_GE(named, firstStart) << r.cycle.toStdString();
        EXPECT_LE(named, secondStart) << r.cycle.toStdString();
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.cycle, replaced.first().cycle) << "all of the first cycle";
    }
}

} // namespace
} // namespace cycletest

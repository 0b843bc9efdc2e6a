// The machine cycle of the main window: the poller.
//
// Run is one pass of the poller (input edges, frames, lost cameras, alarm
// answers by machine inputs, re-detections, the safety-door and manual
// triggers, the trigger scan that starts a cycle and its countdowns). The
// trigger scan and the cycle start are in ZaZoDadadaTrigger.cpp, the
// countdowns and detection runs in ZaZoDadadaRuns.cpp, the verdict in
// ZaZoDadadaVerdict.cpp, the start/stop hooks in ZaZoDadadaStartStop.cpp.
//
// Everything runs in the GUI thread. Outputs change in the output image and
// reach the board with the next IOFlashOut.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/WindowNotices.h"
#include "app/window/ZaZoDadadaInternal.h"
#include "cameraview/CammerWidget.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QTimer>

using window_internal::twoSided;

int ZaZoDadada::detectSlot(int d) const
{
    if (twoSided(*gpWPara))
        return d & 1;
    return qBound(0, d, 7);
}

int ZaZoDadada::lastDetection() const
{
    return gpWPara->sysFun == SysFunMultiDetect ? qMax(0, gDNum - 1) : 1;
}

int ZaZoDadada::multiOutput(int d) const
{
    if (d == gDNum - 1)
        return OutputNo[7] - 1;
    return OutputNo[qBound(0, d, 7)] - 1;
}

// ---------------------------------------------------------------------------
// The poller
// ---------------------------------------------------------------------------

void ZaZoDadada::Run()
{
    if (!gpControlIO || !gpWPara)
        return;
    // A modal box opened from inside a pass (a login asked for by the end of
    // template sampling) runs a nested event loop: a pass started there only
    // keeps the IO thread alive; the inputs wait for the outer pass.
    if (runPassActive) {
        gpControlIO->updateThreadProtectTiming();
        runTimer->start(100);
        return;
    }
    const window_internal::FlagScope scope(runPassActive);
    // However the pass ends, after its last word is published: the rises it
    // took and did not keep are answered, and the IO thread's cut for them
    // gives way to that word (Rises.h, rule 3).
    struct AnswerRises {
        ~AnswerRises()
        {
            if (gpControlIO)
                gpControlIO->answerRises();
        }
    } answerAtEnd;

    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    const bool multi = P.sysFun == SysFunMultiDetect;

    // 1. One white balance 50 passes after start-up or after a camera loss.
    if (++passCount == 50) {
        for (int c = 0; c < numCamera; ++c)
            if (cameraWidgets[c])
                cameraWidgets[c]->SetWB();
    }

    // 2. A countdown is running: a rise belongs to the cycle already running
    // and starts nothing, unless that cycle waits for it (Rises.h, rule 1).
    const RiseCycle cycle = riseCycle();
    const bool busy = cycle.busy;
    if (busy)
        retriggerInput = -1;
    lastDelay = 0;

    // 3. Input edges (all eight every pass, so every edge state stays current).
    // A lost board's inputs are the last it sent before it went quiet: they
    // are not read at all, so no edge is taken from them and the edges state
    // stays as it was until the board answers again.
    const bool boardLost = gpControlIO->boardLost();
    for (int ch = 0; ch < 8 && !boardLost; ++ch) {
        bool rose = gpControlIO->IOInTrigger(ch) != 0;
        if (rose && riserule::fate(cycle, ch) != RiseFate::Take) {
            // Kept: it counts once the countdowns have ended, and its cut
            // holds until then. Dropped: answered with this pass.
            if (riserule::fate(cycle, ch) == RiseFate::Keep)
                gpControlIO->keepRise(ch);
            rose = false;
        }
        if (busy) {
            // A filter time that passed while a countdown runs is kept the
            // same way, only for a rise the running cycle waits for.
            if (!(cycle.waited >> ch & 1))
                filterPassed[ch] = false;
            continue;
        }
        // The countdowns have ended: a kept rise counts now, as if it rose
        // now; if they ended in an alarm it came before the alarm and
        // answers nothing there.
        if (gpControlIO->riseKept(ch)) {
            gpControlIO->releaseRise(ch);
            rose = rose || uiState != 2;
        }
        // An input whose filter time passed with the input active (set by
        // CheckInput between passes) is pending now.
        if (filterPassed[ch])
            pendingInput[ch] = true;
        filterPassed[ch] = false;
        if (!rose)
            continue;
        if (moldOkReached) {
            runTimer->start(100);
            return;
        }
        if (ch == InThimbleBack && P.shieldThimble > 0) {
            const int before = thimbleSkipCount++;
            if (before < P.shieldThimble)
                continue;
        }
        if (P.debounceTime > 0)
            inputFilterTimers[ch]->start(P.debounceTime * 100);
        else
            pendingInput[ch] = true;
    }

    // 4. Frames.
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (view && view->UpdateImage()) {
            ++frameCount[c];
            if (P.sysUsage && uiState != 2)
                trigImageBits |= 1 << c;
        }
    }

    // 5. Lost camera: the clamp is cut and the cycle waits (pending inputs
    // stay, the IO thread's heartbeat is not renewed).
    if (!CameraCheck()) {
        passCount = 0;
        setOut(OutClamp, 1);
        flashOut();
        toolkit::Notices::show(LanText(39), window_notices::kCameraLost);
        noInputTimer->stop();
        runTimer->start(1000);
        camerasPresent = false;
        return;
    }
    if (!camerasPresent) {
        camerasPresent = true;
        if (P.lostCameraBox && gpLostCameraWarnBox)
            gpLostCameraWarnBox->hide();
        toolkit::Notices::withdraw(window_notices::kCameraLost);
        toolkit::Notices::show(LanText(656));
        InsertRecord(LanText(656), QStringLiteral("info"));
    }

    // 5b. Lost IO board (the clamp was cut when the loss was reported): the
    // warning shows on every pass and no cycle starts (pending inputs are
    // dropped). Countdowns already running end as usual: the cameras still
    // see, so their verdicts stand and reach the board on its return. The
    // heartbeat is renewed so that the IO thread goes on reopening the port.
    if (boardLost) {
        toolkit::Notices::show(LanText(1520), window_notices::kBoardLost);
        for (bool& pending : pendingInput)
            pending = false;
        noInputTimer->stop();
        runTimer->start(1000);
        gpControlIO->updateThreadProtectTiming();
        return;
    }

    // 6. Production count reached: nothing starts until the box is accepted.
    if (moldOkReached) {
        if (gpProductAlarmWarnBox && gpProductAlarmWarnBox->isHidden())
            gpProductAlarmWarnBox->show();
        goto endOfPass;
    }

    // 7. Alarm shown: machine inputs answer it; no cycle starts.
    if (uiState == 2) {
        const bool thimbleBack = pendingInput[InThimbleBack];
        if (pendingInput[InSafetyDoor]) {
            pendingInput[InSafetyDoor] = false;
            if (P.isProductNgDoorSkip && runDetect == 0) {
                alarmSkipMold();
                retriggerInput = InThimbleBack;
            } else {
                for (int c = 0; c < numCamera; ++c)
                    if (cameraWidgets[c])
                        for (int d = 0; d < nDet; ++d)
                            cameraWidgets[c]->detectDone[d] = false;
                if (P.sysFun == SysFunTurntable) {
                    const bool in0 = gpControlIO->IOState(0, 0) != 0;
                    const bool in3 = gpControlIO->IOState(0, 3) != 0;
                    if (in0 && !in3)
                        leftSide = 1;
                    else if (!in0 && in3)
                        leftSide = 0;
                }
                alarmReDetect();
            }
        } else if (P.sysFun == SysFunStandard && P.isInputResetReCheck) {
            if ((pendingInput[InMoldOpen] && runDetect == 0) || (pendingInput[InThimbleBack] && runDetect == 1)) {
                for (int c = 0; c < numCamera; ++c)
                    if (cameraWidgets[c] && runDetect >= 0 && runDetect < 8)
                        cameraWidgets[c]->detectDone[runDetect] = false;
                alarmReDetect();
            }
        }
        if (thimbleBack && runDetect == 0)
            retriggerInput = InThimbleBack;
        if (pendingInput[InSpare] && P.isNoDetectSignalRelease)
            alarmSkipMold();
        noInputTimer->stop();
        goto endOfPass;
    }

    // 8. Automatic re-detection, one per pass while counts remain.
    if (recheckPending) {
        const int s = detectSlot(runDetect);
        if (recheckCount[s] > 0) {
            --recheckCount[s];
            ReCheck();
        } else {
            // Nothing left to run: the verdict that follows an exhausted
            // count raises the alarm, so a stale request is dropped.
            recheckPending = 0;
        }
        noInputTimer->stop();
        goto endOfPass;
    }

    // 9. Safety-door trigger: the mold detection at once.
    if (P.isDoorTrigger && runState != 3 && (pendingInput[InSafetyDoor] || retriggerInput == 1)) {
        pendingInput[InSafetyDoor] = false;
        retriggerInput = -1;
        for (int c = 0; c < numCamera; ++c) {
            if (cameraWidgets[c])
                cameraWidgets[c]->detectDone[1] = false;
            camDetState[c][1] = 1;
            if (twoSided(P)) {
                if (cameraWidgets[c])
                    cameraWidgets[c]->detectDone[3] = false;
                camDetState[c][3] = 1;
            }
        }
        // The door runs the mold detection itself: a start of it still asked
        // for (after a product alarm) is spent, so the next cycle's mold
        // countdown keeps its full delay behind the product countdown.
        if (!multi && forceDetect == 1)
            forceDetect = -1;
        doorTriggered = 1;
        safeDoorRun = 1;
        if (multi) {
            curDetect = nDet - 1;
            setOut(OutputNo[7] - 1, 1);
            TimerUp(nDet - 1);
        } else {
            TimerUp(1);
        }
        doorTriggered = 0;
        safeDoorRun = 0;
    }

    // 10. Detection stopped.
    if (runState == 3) {
        if (P.sysFun == SysFunTwoColor) {
            if (pendingInput[InThimbleBack] && P.moldSide != 1)
                leftSide = 1;
            if (pendingInput[InSpare] && P.moldSide != 0)
                leftSide = 0;
        }
        noInputTimer->stop();
        goto endOfPass;
    }

    // 11. Manual trigger.
    if (manualTrigger != gDNum) {
        const int m = manualTrigger;
        manualTrigger = gDNum;
        const bool enabled = m >= 0 && m < 8
                             && (P.detectEnable[m] || (twoSided(P) && m + 2 < 8 && P.detectEnable[m + 2]));
        if (enabled) {
            triggerKind = 2;
            const qint64 now = nowTenths();
            cycleTime = int(now - cycleStartTenths);
            cycleStartTenths = now;
            if (m == 0)
                for (bool& o : ngOutputs)
                    o = false;
            recheckCount[0] = 0;
            recheckCount[1] = 0;
            for (int c = 0; c < numCamera; ++c)
                camDetState[c][m] = 1;
            if (multi) {
                curDetect = m;
                setOut(multiOutput(m), 1);
            }
            TimerUp(m);
            if (uiState == 2) {
                if (!P.isOkNgPulse && !multi) {
                    if (m == 1 && !P.ngClampPulse)
                        setOut(OutClamp, 1);
                    if (m == 0 && !P.isProductNoThimble && !P.ngThimblePulse)
                        setOut(OutThimble, 1);
                }
                goto endOfPass;
            }
        }
    }

    // 12. External-trigger cameras: a frame from every camera acts as a rise
    // of the mold-open input.
    if (P.sysUsage) {
        const int all = numCamera > 0 ? (1 << numCamera) - 1 : 0;
        if ((trigImageBits & all) == all) {
            trigImageBits = 0;
            retriggerInput = InMoldOpen;
        }
    }

    // 13.
    if (busy)
        goto endOfPass;

    // 14. Trigger scan.
    for (int ch = 0; ch < 8; ++ch) {
        if (!(pendingInput[ch] || ch == chainInput || ch == retriggerInput))
            continue;
        pendingInput[ch] = false;
        retriggerInput = -1;
        if (!scanChannel(ch))
            break;
    }

endOfPass:
    // 15.
    gpControlIO->IOFlashOut();
    for (bool& p : pendingInput)
        p = false;
    runTimer->start(100);
    gpControlIO->updateThreadProtectTiming();
}

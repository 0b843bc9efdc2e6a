// The machine cycle of the main window.
//
// Run is one pass of the poller (input edges, frames, lost cameras, alarm
// answers by machine inputs, re-detections, the safety-door and manual
// triggers, the trigger scan that starts a cycle and its countdowns). A
// countdown ends in TimerUp, which runs the detection on every camera
// (RunAlgorithm) and gives the verdict (CheckNG): outputs by machine mode and
// option, alarms, result display, counters and result pictures. The start/
// stop hooks close the file.
//
// Everything runs in the GUI thread. Outputs change in the output image and
// reach the board with the next IOFlashOut.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/IndexButton.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/ServiceHooks.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "detect/DetectedRoiCache.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "Static/imageconvert.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutexLocker>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

bool visible(const QWidget* w) { return w && w->isVisible(); }

bool twoSided(const WizardPara& p) { return p.sysFun == SysFunTwoColor || p.sysFun == SysFunTurntable; }

// Counters are read by the Modbus server and the HTTP interface in their own
// threads: every increment is one atomic read-modify-write.
void bump(int& counter) { __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED); }

int pulseMs(int tenths) { return tenths > 0 ? tenths * 100 : 0; }

} // namespace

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
    struct PassScope {
        bool& active;
        explicit PassScope(bool& a) : active(a) { active = true; }
        ~PassScope() { active = false; }
    } scope(runPassActive);

    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    const bool multi = P.sysFun == SysFunMultiDetect;

    // 1. One white balance 50 passes after start-up or after a camera loss.
    if (++passCount == 50) {
        for (int c = 0; c < numCamera; ++c)
            if (cameraWidgets[c])
                cameraWidgets[c]->SetWB();
    }

    // 2. A countdown is running: rises are only latched.
    bool busy = false;
    for (int d = 0; d < nDet; ++d)
        if (countdownTimers[d] && countdownTimers[d]->isActive())
            busy = true;
    if (busy)
        retriggerInput = -1;
    lastDelay = 0;

    // 3. Input edges (all eight every pass, so every edge state stays current).
    for (int ch = 0; ch < 8; ++ch) {
        if (!gpControlIO->IOInTrigger(ch) || busy)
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
        if (gpWarnBox) {
            gpWarnBox->setText(LanText(39));
            gpWarnBox->show();
        }
        noInputTimer->stop();
        runTimer->start(1000);
        camerasPresent = false;
        return;
    }
    if (!camerasPresent) {
        camerasPresent = true;
        if (P.lostCameraBox && gpLostCameraWarnBox)
            gpLostCameraWarnBox->hide();
        if (gpWarnBox) {
            gpWarnBox->setText(LanText(656));
            gpWarnBox->show();
        }
        InsertRecord(LanText(656), QStringLiteral("info"));
    }

    const services::Hooks& hooks = services::hooks();
    auto skipMold = [&hooks] {
        if (hooks.regionEditorSkipMold)
            hooks.regionEditorSkipMold();
        else
            services::notAvailable("Region editor: skip this mold");
    };
    auto reDetect = [&hooks] {
        if (hooks.regionEditorReDetect)
            hooks.regionEditorReDetect();
        else
            services::notAvailable("Region editor: re-detect");
    };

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
                skipMold();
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
                reDetect();
            }
        } else if (P.sysFun == SysFunStandard && P.isInputResetReCheck) {
            if ((pendingInput[InMoldOpen] && runDetect == 0) || (pendingInput[InThimbleBack] && runDetect == 1)) {
                for (int c = 0; c < numCamera; ++c)
                    if (cameraWidgets[c] && runDetect >= 0 && runDetect < 8)
                        cameraWidgets[c]->detectDone[runDetect] = false;
                reDetect();
            }
        }
        if (thimbleBack && runDetect == 0)
            retriggerInput = InThimbleBack;
        if (pendingInput[InSpare] && P.isNoDetectSignalRelease)
            skipMold();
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

// One taken channel of the trigger scan. False: the pass ends here.
bool ZaZoDadada::scanChannel(int ch)
{
    const WizardPara& P = *gpWPara;
    bool start = false;
    switch (P.sysFun) {
    case SysFunStandard:
        start = ch == InMoldOpen || (ch == InThimbleBack && P.isSeparateSignal);
        break;
    case SysFunTwoColor:
        start = ch == InMoldOpen;
        break;
    case SysFunTurntable:
        start = (ch == 0 && P.moldSide != 1) || (ch == 3 && P.moldSide != 0);
        break;
    case SysFunMultiDetect:
        start = !P.isSequential
                || (ch == 0 && chainInput == -1 && gDNum > 0 && armedCameras[gDNum - 1] == 0);
        break;
    default:
        return true;
    }
    if (start)
        startCycle(ch);
    if (P.sysFun == SysFunMultiDetect)
        return multiDetectStep(ch);
    return startDetectLoop(ch);
}

void ZaZoDadada::startCycle(int ch)
{
    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    const bool multi = P.sysFun == SysFunMultiDetect;

    if (services::hooks().startPeriodRecord)
        services::hooks().startPeriodRecord();
    for (bool& ng : cameraNgInCycle)
        ng = false;
    const qint64 now = nowTenths();
    cycleTime = int(now - cycleStartTenths);
    cycleStartTenths = now;
    if (noInputWarned) {
        noInputWarned = false;
        if (gpWarnBox)
            gpWarnBox->hide();
    } else if (P.inputTimeout > 0) {
        noInputTimer->start(secondsToTimerMs(P.inputTimeout));
    }

    for (int d = 0; d < nDet; ++d)
        armedCameras[d] = 0;
    recheckCount[0] = 0;
    for (bool& o : ngOutputs)
        o = false;
    gisSafeDoorOpen = false;
    recheckCount[1] = (P.isOkNgPulse || P.ngClampPulse) ? 0 : qMax(0, P.reCheckCount);
    if (multi)
        for (int& n : recheckCount)
            n = 0;

    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        for (int d = 0; d < nDet; ++d) {
            if (P.detectEnable[d])
                armedCameras[multi ? d : (d & 1)] |= 1 << c;
            if (view)
                view->detectDone[d] = false;
            camDetState[c][d] = 1;
            detectArmed[d] = 1;
        }
    }

    if (!P.isOkNgPulse && !multi) {
        const bool separate = P.isSeparateSignal && P.sysFun == SysFunStandard;
        if (!(P.preCutClamp || P.isCutClampOnAlarm || P.ngClampPulse) && !(separate && ch == InMoldOpen))
            setOut(OutClamp, 1);
        if (armedCameras[0] != 0) {
            if (P.ngThimblePulse || P.isCutThimbleOnAlarm) {
                setOut(OutThimble, 0);
                for (int o = 4; o <= 7; ++o)
                    setOut(o, 0);
            } else if (!(P.isProductNoThimble || P.isProductNgNoThimble
                         || (ch == InThimbleBack && P.isSeparateSignal))) {
                setOut(OutThimble, 1);
            }
        }
        flashOut();
    }

    if (P.sysFun == SysFunTurntable) {
        if (ch == 0)
            leftSide = 1;
        else if (ch == 3)
            leftSide = 0;
    }
}

// Standard, two-colour and turntable modes: re-arming of the mold slot and
// the detection loop. False: the pass ends here.
bool ZaZoDadada::startDetectLoop(int ch)
{
    const WizardPara& P = *gpWPara;
    const bool sides = twoSided(P);

    bool rearm = false;
    if (ch == InThimbleBack
        && ((P.sysFun == SysFunStandard && P.isSemiAuto) || P.sysFun == SysFunTurntable)) {
        rearm = true;
    } else if (P.sysFun == SysFunTwoColor && ch == InThimbleBack) {
        if (P.moldSide != 1) {
            leftSide = 1;
            rearm = true;
        }
    } else if (P.sysFun == SysFunTwoColor && ch == InSpare && P.moldSide != 0) {
        leftSide = 0;
        rearm = true;
    }
    if (rearm) {
        armedCameras[1] = 0;
        const bool moldEnabled = P.detectEnable[1] || (sides && P.detectEnable[3]);
        for (int c = 0; c < numCamera; ++c) {
            if (cameraWidgets[c])
                for (bool& done : cameraWidgets[c]->detectDone)
                    done = false;
            if (moldEnabled)
                armedCameras[1] |= 1 << c;
        }
        if (!P.isOkNgPulse) {
            if (!(P.isCutClampOnAlarm || P.ngClampPulse || P.preCutClamp))
                setOut(OutClamp, 1);
            flashOut();
        }
    }
    if (armedCameras[1] == 0)
        return true;

    const int n = P.sysFun == SysFunStandard ? qBound(0, gDNum, 8) : 2;
    for (int d = 0; d < n; ++d) {
        const bool enabled = (sides && leftSide == 0) ? P.detectEnable[d + 2] != 0 : P.detectEnable[d] != 0;
        if (!enabled || countdownTimers[d]->isActive())
            continue;
        bool go = false;
        switch (P.sysFun) {
        case SysFunStandard:
            if (forceDetect == d) {
                forceDetect = -1;
                lastDelay = 0;
                go = true;
            } else {
                go = P.trigInLine[d] == ch;
            }
            break;
        case SysFunTwoColor:
            go = P.trigInLine[d] == ch || (P.trigInLine[d] == 255 && (ch == 2 || ch == 3));
            break;
        case SysFunTurntable:
            go = P.trigInLine[d] == ch || (P.trigInLine[d] == 255 && (ch == 0 || ch == 3));
            break;
        default:
            break;
        }
        if (!go)
            continue;
        int delay = P.trigInDelay[d];
        if (P.sysFun == SysFunStandard && d != 0 && !P.isSemiAuto && P.isProductDetect)
            delay += lastDelay;
        lastDelay = delay;
        if (!startCountdown(d, delay))
            return false;
    }
    chainInput = -1;
    update();
    return true;
}

// Delay 0 evaluates at once; false when detection stopped because of it.
bool ZaZoDadada::startCountdown(int d, int delay)
{
    if (delay <= 0) {
        detectCountdown[d] = 0;
        TimerUp(d);
        return runState != 3;
    }
    detectCountdown[d] = float(delay) / 10.0f;
    countdownTimers[d]->start(100);
    cyclePhase = 1;
    return true;
}

// Output cuts of a sequence step towards detection k (multi-detection mode).
void ZaZoDadada::cutMultiOutputs(int k, int ch)
{
    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    const int rowK = P.detectRowLoaded[k];
    const int rowCur = curDetect >= 0 && curDetect < 8 ? P.detectRowLoaded[curDetect] : -1;
    if (P.isSequential && rowK == rowCur && !(ch == 0 && curDetect == nDet - 1))
        return;
    // A detection without an IO row has no cut mode (and does not run): it
    // cuts nothing, or nothing would ever release the cut outputs.
    if (rowK < 0 || rowK > 7)
        return;
    switch (P.rowCutMode[rowK]) {
    case 0: // Cut All
    case 4: // All delay
        for (int l = k; l < nDet; ++l)
            if (P.detectRowLoaded[l] != -1)
                setOut(multiOutput(l), 1);
        break;
    case 1: // Cut self
    case 3: // Self delay
        for (int l = k; l < nDet; ++l)
            if (P.detectRowLoaded[l] == rowK)
                setOut(multiOutput(l), 1);
        break;
    default: // Not Cut, NG cut self
        break;
    }
}

// Multi-detection mode: one step of the sequence. False: the pass ends here.
bool ZaZoDadada::multiDetectStep(int ch)
{
    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    if (nDet == 0)
        return true;

    if (P.isSequential && chainInput == -1) {
        for (int k = curDetect + 1; k < nDet; ++k) {
            if (P.trigInLine[k] != -1) {
                if (P.trigInLine[k] != ch)
                    return false;
                break;
            }
        }
    }
    // Any scanned channel may step the sequence: a row's trigger input is
    // chosen independently of the number of detections.
    if (armedCameras[nDet - 1] == 0)
        return true;

    // The next detection; every search is bounded by the detection count.
    int k = -1;
    if (!P.isSequential) {
        const int from = chainInput != -1 ? curDetect + 1 : 0;
        for (int j = qMax(0, from); j < nDet; ++j) {
            if (P.trigInLine[j] == ch) {
                k = j;
                break;
            }
        }
        if (k < 0)
            return true;
    } else {
        for (int j = qMax(0, curDetect + 1); j < nDet; ++j) {
            if (P.detectRowLoaded[j] != -1) {
                k = j;
                break;
            }
        }
        if (k < 0)
            k = 0;
    }

    cutMultiOutputs(k, ch);
    curDetect = k;
    if (P.detectEnable[k] && armedCameras[k] != 0 && !countdownTimers[k]->isActive()) {
        const int delay = P.trigInDelay[k];
        lastDelay = delay;
        if (delay <= 0) {
            detectCountdown[k] = 0;
            TimerUp(k);
            return false;
        }
        startCountdown(k, delay);
    }
    chainInput = -1;
    update();
    return true;
}

// ---------------------------------------------------------------------------
// Countdowns and runs
// ---------------------------------------------------------------------------

void ZaZoDadada::TimerUp(int d)
{
    if (!gpWPara || d < 0 || d >= 8)
        return;
    const WizardPara& P = *gpWPara;
    const int last = lastDetection();
    const float r = detectCountdown[d];

    // Pre-cut: the clamp is cut preCutClamp tenths before the last detection.
    if (d == last && P.preCutClamp >= 1 && P.preCutClamp <= 99 && r * 10.0f <= P.preCutClamp + 0.01f
        && !P.isOkNgPulse) {
        setOut(OutClamp, 1);
        flashOut();
    }

    if (r <= 0.11f) {
        // A camera is missing: the detection waits, ticking, until every
        // camera is back (the poller sees them present again), so no verdict
        // is given on a stale frame and nothing is released meanwhile.
        if (!camerasPresent || !CameraCheck()) {
            if (!countdownTimers[d]->isActive()) {
                countdownTimers[d]->start(100);
                cyclePhase = 1;
            }
            return;
        }
        countdownTimers[d]->stop();
        for (int c = 0; c < numCamera; ++c)
            RunAlgorithm(c, d);
        bool allOk = true;
        for (int c = 0; c < numCamera; ++c)
            if (cameraWidgets[c] && !cameraWidgets[c]->cameraOk)
                allOk = false;
        CheckNG(false);
        cyclePhase = 2;
        if (uiState != 2 && d == last && allOk && recheckPending == 0 && P.isTemplateAutoUpdate) {
            gisReShape = true;
            for (int c = 0; c < numCamera; ++c)
                if (cameraWidgets[c])
                    cameraWidgets[c]->SaveReTrainImage(1);
        }
        return;
    }

    detectCountdown[d] = r - 0.1f;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        const double w = gShowW > 0 ? double(view->width()) / gShowW : 1.0;
        const double h = gShowH > 0 ? double(view->height()) / gShowH : 1.0;
        view->update(QRect(int(520 * w), int(5 * h), 130, 36));
    }
}

void ZaZoDadada::TimerUp0() { TimerUp(0); }
void ZaZoDadada::TimerUp1() { TimerUp(1); }
void ZaZoDadada::TimerUp2() { TimerUp(2); }
void ZaZoDadada::TimerUp3() { TimerUp(3); }
void ZaZoDadada::TimerUp4() { TimerUp(4); }
void ZaZoDadada::TimerUp5() { TimerUp(5); }
void ZaZoDadada::TimerUp6() { TimerUp(6); }
void ZaZoDadada::TimerUp7() { TimerUp(7); }

void ZaZoDadada::RunAlgorithm(int c, int d)
{
    if (!gpWPara || c < 0 || c >= numCamera || d < 0 || d >= 8)
        return;
    const WizardPara& P = *gpWPara;
    const bool sides = twoSided(P);
    const bool multi = P.sysFun == SysFunMultiDetect;
    CammerWidget* view = cameraWidgets[c];
    if (!view)
        return;

    // 1. The two-sided modes work on the side of the cycle (a manual trigger
    // passes the real detection).
    if (sides && triggerKind != 2) {
        if (d > 1)
            d -= 2;
        if (leftSide == 0)
            d += 2;
    }
    const int slot = sides ? (d & 1) : d;

    // 2.
    runDetect = d;
    armedCameras[slot] &= ~(1 << c);

    // 3. Raw frames for tests of the detection.
    if (saveTestImages && view->rawFrame && view->imageWidth > 0) {
        const QString file = QStringLiteral("./originalimage/cammer%1%2/template%3.bmp")
                                 .arg(c + 1)
                                 .arg(d + 1)
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
        // Colour frames as 32-bit RGB, grey frames as 8-bit indexed images
        // with the grey table.
        const QImage image = FrameToQImage(view->rawFrame, view->imageWidth, view->imageHeight, gisColor ? 4 : 1);
        image.save(file); // a failed save is ignored
    }

    // 4. Template re-sampling.
    if (view->templateSampling[d]) {
        if (P.detectEnable[d]) {
            view->SaveReTrainImage(d);
            if (services::hooks().syncTemplateList)
                services::hooks().syncTemplateList(
                    QJsonObject{{QStringLiteral("camera"), view->cameraNo}, {QStringLiteral("detect"), d}});
        }
        view->templateSampling[d] = false;
        view->cameraOk = true;
        view->detectDone[d] = true;
        bool more = false;
        for (int i = 0; i < numCamera && !more; ++i) {
            CammerWidget* other = cameraWidgets[i];
            if (!other)
                continue;
            for (int k = 0; k < qBound(0, gDNum, 8); ++k) {
                if (P.sysFun == SysFunTurntable && (k >> 1) == leftSide)
                    continue;
                if (P.detectEnable[k] && other->templateSampling[k]) {
                    more = true;
                    break;
                }
            }
        }
        if (more) {
            if (gSource == -1 || gSource == 1)
                view->update();
            return;
        }
        StartDetect();
        if (!P.isOkNgPulse) {
            setOut(OutClamp, 1);
            flashOut();
        }
        CheckArea(false);
        return;
    }

    // 5. The engine: align, position, check every region.
    if (view->engine) {
        view->engine->HomoTransShape(d);
        view->engine->ShapeMatch(d);
        view->engine->Run(d);
    }
    const bool ng = !view->cameraOk;

    // 6. The frame shown.
    const bool simulated = CameraManager::_instance && CameraManager::_instance->isSimulated;
    const bool keepCompared = ng && (gSource == -1 || gSource == 1) && P.isNoRefreshAfterAlarm && !P.isOkNgPulse
                              && ((slot == 0 && !P.ngThimblePulse) || (slot == 1 && !P.ngClampPulse));
    if (view->displayFrame && view->frameBytes > 0) {
        const uchar* src = (simulated || keepCompared) ? view->checkFrame : view->rawFrame;
        if (src)
            std::memcpy(view->displayFrame, src, size_t(view->frameBytes));
    }

    // 7. Immediate outputs of an NG camera.
    if (ng && !P.isOkNgPulse) {
        if (multi) {
            if (!(d == 0 && P.ngThimblePulse))
                setOut(OutAlarm, 1);
        } else if (slot == 0) {
            if (!P.isProductNoThimble && !P.ngThimblePulse && !P.isProductNgNoThimble) {
                setOut(OutThimble, 1);
                if (triggerKind != 2 && !P.preCutClamp && !P.isCutClampOnAlarm && !P.isSeparateSignal
                    && !P.ngClampPulse)
                    setOut(OutClamp, 1);
            }
            if (!P.ngThimblePulse && recheckCount[0] <= 0)
                setOut(OutAlarm, 1);
        } else if (slot == 1) {
            if (!P.ngClampPulse && recheckCount[1] <= 0) {
                setOut(OutClamp, 1);
                setOut(OutAlarm, 1);
            }
        }
    }
    if (ng && P.ngThimblePulse && slot == 0 && view->liveModel) {
        const CammerSingleton& model = *view->liveModel;
        const int rois = qBound(0, model.roiCount[d], CameraViewData::kMaxRois);
        for (int r = 0; r < rois; ++r) {
            if (view->roiOk[d][r])
                continue;
            const int k = model.roiOutput[r];
            if (k >= 0 && k < 4)
                ngOutputs[k] = true;
        }
    }

    // 8. Recent NG frames.
    if (ng && camDetState[c][d] == 1 && recheckCount[slot] <= 0 && view->checkFrame) {
        const int index = view->ngRingCount[d] % CammerWidget::kRingSize;
        if (view->ngRing[d][index]) {
            std::memcpy(view->ngRing[d][index], view->checkFrame, size_t(view->frameBytes));
            view->ngRingTimes[d][index] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
            ++view->ngRingCount[d];
        }
    }

    // 9.
    flashOut();
    if (gSource == -1 || gSource == 1)
        view->update();
}

void ZaZoDadada::ReCheck()
{
    const WizardPara& P = *gpWPara;
    const int slot = detectSlot(runDetect);
    const int last = lastDetection();
    armedCameras[slot] = 0;
    if (slot == last && !(P.preCutClamp && recheckCount[slot] > 0))
        setOut(OutClamp, 1);
    if (slot == 0 && !(P.isProductNoThimble || P.ngThimblePulse))
        setOut(OutThimble, 1);
    flashOut();
    if (runDetect >= 0 && runDetect < 8 && P.detectEnable[runDetect]) {
        for (int c = 0; c < numCamera; ++c)
            armedCameras[slot] |= 1 << c;
        const int d = runDetect;
        for (int c = 0; c < numCamera; ++c)
            RunAlgorithm(c, d);
    }
    CheckNG(false);
}

// ---------------------------------------------------------------------------
// Verdict
// ---------------------------------------------------------------------------

void ZaZoDadada::showResult(bool ngLeds)
{
    if (uiState == 2 || uiState == 3 || visible(wizardParaWidget))
        return;
    uiState = 1;
    showTimer->start(2000);
    lastDetect = runDetect;
    update();
    LEDOnOff(6, ngLeds ? 0 : 1);
    LEDOnOff(7, ngLeds ? 1 : 0);
}

void ZaZoDadada::productNgPulse()
{
    const WizardPara& P = *gpWPara;
    for (int k = 0; k < 4; ++k)
        if (ngOutputs[k])
            setOut(4 + k, 1);
    if (!P.isProductNoThimble)
        setOut(OutThimble, 1);
    flashOut();
    if (P.thimblePulse > 0)
        outNGTimer->start(pulseMs(P.thimblePulse));
    if (P.sysFun == SysFunMultiDetect && curDetect >= 0 && curDetect < 8) {
        const int t = P.trigInLine[curDetect];
        chainInput = -1;
        for (int k = curDetect + 1; k < 8; ++k) {
            if (P.trigInLine[k] != -1) {
                if (P.trigInLine[k] == t)
                    chainInput = t;
                break;
            }
        }
    }
}

void ZaZoDadada::startAlarm(int slot)
{
    const WizardPara& P = *gpWPara;
    const services::Hooks& hooks = services::hooks();
    if (hooks.alarmStart)
        hooks.alarmStart(runDetect);
    if (doorTriggered && P.sysFun != SysFunMultiDetect) {
        setOut(OutClamp, 1);
        flashOut();
    }
    if (screenOff) {
        LCDOnOff(1);
        if (P.screenOffTime > 0)
            lcdTimer->start(secondsToTimerMs(P.screenOffTime));
    }
    SetStopDetect();
    uiState = 2;
    showCamera = numCamera;
    ChangeCammer();
    if (helpWidget)
        helpWidget->hide();
    if (wizardParaWidget)
        wizardParaWidget->hide();
    if (indexButton)
        indexButton->hide();
    if (hooks.openRegionEditor)
        hooks.openRegionEditor();
    else
        services::notAvailable("Region editor panel");
    recheckPending = 0;
    LEDOnOff(6, 0);
    LEDOnOff(7, 1);
    // A timed release still pending from an earlier alarm belongs to that
    // alarm, never to this one.
    clearNGAlarmTimer->stop();
    if (slot == 1 && P.isMoldNgTimedOutput) {
        setOut(OutReserve, 1);
        flashOut();
        clearNGAlarmTimer->start(pulseMs(P.out4Pulse));
    }
    QString text;
    for (int c = 0; c < numCamera; ++c)
        if (cameraWidgets[c] && !cameraWidgets[c]->cameraOk)
            text += LanText(151).arg(c + 1);
    text.chop(1);
    text += LanText(152);
    InsertRecord(text, QStringLiteral("run"));
}

void ZaZoDadada::countDetection(int slot, bool ng)
{
    if (gpWPara->isStatistics)
        AddStatistics();
    for (int c = 0; c < numCamera; ++c) {
        if (cameraWidgets[c] && !cameraWidgets[c]->cameraOk) {
            cameraNgInCycle[c] = true;
            bump(gFailNum[c]);
        }
        bump(gAllNum[c]);
    }
    if (ng)
        bump(gSyncNGNum);
    if (slot != lastDetection())
        return;
    bool any = false;
    for (int c = 0; c < numCamera; ++c) {
        bump(gAllCycleNum[c]);
        if (cameraNgInCycle[c]) {
            bump(gFailCycleNum[c]);
            any = true;
        }
    }
    if (any)
        bump(gSyncNGCycleNum);
    if (services::hooks().finishPeriodRecord)
        services::hooks().finishPeriodRecord();
    CountWrite();
}

void ZaZoDadada::markResultImages(int slot, bool ng)
{
    const WizardPara& P = *gpWPara;
    const int d = runDetect;
    if (d < 0 || d >= 8)
        return;
    // Stage 8: result pictures of this detection.
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        const int s = camDetState[c][d];
        if (s == 1) {
            if (view->cameraOk) {
                if (gPicNumOK == 0) {
                    camDetState[c][d] = 0;
                } else {
                    camDetState[c][d] = 2;
                    view->SaveFailImage(d, 1);
                }
            } else if (gPicNumNG == 0) {
                camDetState[c][d] = 0;
            } else if (recheckCount[slot] <= 0) {
                const bool pulse = (slot == 0 && P.ngThimblePulse) || (slot == 1 && P.ngClampPulse) || P.isOkNgPulse;
                camDetState[c][d] = pulse ? 9 : 3;
                view->SaveFailImage(d, 0);
            }
        } else if (s == 4 || s == 5 || s == 6) {
            if (services::hooks().alarmClearMethod)
                services::hooks().alarmClearMethod(c, s);
            view->UpdateFailImage(d, 0);
        } else if (s == 7) {
            if (view->cameraOk) {
                view->UpdateFailImage(d, 0);
                view->SaveFailImage(d, 1);
                view->UpdateFailImage(d, 1);
            } else {
                camDetState[c][d] = 3;
            }
        }
    }

    // Stage 9: save requests for the writer thread. An image in state 3
    // waits for the operator's answer.
    if (ng && !(P.isOkNgPulse || P.ngThimblePulse || P.ngClampPulse))
        return;
    for (int c = 0; c < numCamera && c < kSlotCameras; ++c) {
        for (int k = 0; k < qBound(0, gDNum, 8); ++k) {
            int& s = camDetState[c][k];
            if (s != 2 && s != 9 && s != 10)
                continue;
            QMutexLocker lock(pMutexSaveFail);
            if (s == 2 || s == 10)
                gisSaveFail[c][k][1] = true;
            if (s == 9 || s == 10)
                gisSaveFail[c][k][0] = true;
            s = 0;
        }
    }
}

void ZaZoDadada::CheckNG(bool again)
{
    if (!gpWPara || !gpControlIO)
        return;
    // Stage 1.
    if (gFromTrain)
        return;
    const WizardPara& P = *gpWPara;
    const bool multi = P.sysFun == SysFunMultiDetect;
    const int slot = detectSlot(runDetect);
    const services::Hooks& hooks = services::hooks();

    bool ng = false;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (view && !view->cameraOk) {
            ng = true;
            if (view->alarmTimer)
                view->alarmTimer->start(1000);
        }
    }
    if (slot == 1 && P.shieldThimble > 0 && !ng)
        thimbleSkipCount = 0;

    // Stage 2: outputs.
    bool stops = false;
    if (P.isOkNgPulse) {
        setOut(OutClamp, ng ? 1 : 0);
        setOut(OutThimble, ng ? 0 : 1);
        setOut(OutAlarm, ng ? 1 : 0);
        flashOut();
        if (P.clampPulse > 0)
            clampPulseTimer->start(pulseMs(P.clampPulse));
    } else if (multi) {
        const int d = qBound(0, curDetect, 7);
        const int o = multiOutput(d);
        const int row = P.detectRowLoaded[d];
        const int mode = row >= 0 && row < 8 ? P.rowCutMode[row] : -1;
        if (ng) {
            if (mode == 5) {
                setOut(o, 1);
                flashOut();
            }
        } else {
            setOut(o, 0);
            if ((mode == 3 || mode == 4) && P.clampPulse != 0) {
                multiOutPending.flag = 1;
                multiOutPending.output = o;
                multiRecutDue[o] = monoMs() + qMax(0, pulseMs(P.clampPulse));
                scheduleMultiRecut();
            }
            const int t = P.trigInLine[d];
            int next = -1;
            for (int k = d + 1; k < 8; ++k) {
                if (P.trigInLine[k] != -1) {
                    next = k;
                    break;
                }
            }
            if (next != -1 && P.trigInLine[next] == t) {
                chainInput = t;
                retriggerInput = -1;
            } else {
                chainInput = -1;
                if (retriggerInput != -1) {
                    chainInput = retriggerInput;
                    retriggerInput = -1;
                }
            }
            recheckPending = 0;
            flashOut();
        }
        stops = ng;
    } else {
        if (ng) {
            if (slot == 0 && P.isProductNgNoThimble)
                outputsOffTimer->start(pulseMs(P.thimblePulse));
        } else {
            if (slot == 1 && !gisReTrain && !P.ngClampPulse)
                setOut(OutClamp, 0);
            if (slot == 0) {
                if (P.isProductNgNoThimble) {
                    setOut(OutThimble, 1);
                    outputsOffTimer->start(pulseMs(P.thimblePulse));
                } else if (!(P.isProductNoThimble || P.ngThimblePulse)) {
                    setOut(OutThimble, 0);
                }
            }
            recheckPending = 0;
            flashOut();
        }
        // Stage 3: which NG stops the machine.
        stops = ng
                && ((slot == 0 && !P.isProductNgNoThimble && !P.ngThimblePulse)
                    || (slot == 1 && !P.ngClampPulse));
    }

    bool count = true;       // stage 6 (still subject to `again` and the trigger kind)
    bool pulseStage = true;  // stage 7
    if (ng) {
        // Stage 4a: alarm decision.
        if (stops && !P.isOkNgPulse && uiState != 2) {
            if (recheckCount[slot] > 0) {
                if (!multi)
                    recheckPending = 1;
            } else {
                startAlarm(slot);
            }
        }
        // Stage 5: NG result.
        const bool shown = P.isOkNgPulse || (slot == 0 && (P.ngThimblePulse || P.isProductNgNoThimble))
                           || (slot == 1 && P.ngClampPulse);
        if (shown)
            showResult(P.isOkNgPulse);
        if (recheckCount[slot] > 0) {
            if (slot == 0 && P.ngThimblePulse) {
                productNgPulse();
            } else if (slot == 1 && P.ngClampPulse) {
                setOut(OutClamp, 1);
                setOut(OutAlarm, 1);
                flashOut();
                if (P.clampPulse > 0)
                    clampPulseTimer->start(pulseMs(P.clampPulse));
            }
            count = false;
            pulseStage = false;
        }
    } else {
        // Stage 4b: OK.
        bool display = true;
        if (!P.isOkNgPulse && uiState == 2) {
            if (P.ngThimblePulse && slot == 0) {
                display = false; // the alarm stays; counted as an OK
            } else {
                if (hooks.alarmEndPending)
                    hooks.alarmEndPending();
                if (hooks.regionEditorRestart)
                    hooks.regionEditorRestart();
                // Ended before its timed release: the release is called off
                // (it would otherwise reset and release the next cycle) and
                // the timed output ends with the alarm.
                if (clearNGAlarmTimer->isActive()) {
                    clearNGAlarmTimer->stop();
                    setOut(OutReserve, 0);
                }
                if (multi) {
                    setOut(OutAlarm, 0);
                    flashOut();
                } else if (slot == 0) {
                    setOut(OutThimble, 0);
                    setOut(OutAlarm, 0);
                    flashOut();
                    uiState = 0;
                    ResetRun();
                    runState = 1;
                    if (P.sysFun == SysFunStandard && !P.isSemiAuto) {
                        retriggerInput = 1;
                        forceDetect = 1;
                    }
                } else {
                    setOut(OutClamp, 0);
                    setOut(OutAlarm, 0);
                    flashOut();
                }
                uiState = 0;
                ResetRun();
                runState = 1;
            }
        }
        if (display) {
            showResult(false);
            if (!multi && slot == 1 && P.detectEnable[0] && P.cutThimbleOnClamp && !P.isProductNoThimble
                && !P.ngThimblePulse) {
                setOut(OutThimble, 1);
                flashOut();
            }
        }
    }

    // Stage 6: counting.
    if (count && !again && triggerKind == 0)
        countDetection(slot, ng);

    // Stage 7: pulses, timed cuts, production count.
    if (pulseStage) {
        if (!(slot == 0 && P.ngThimblePulse)) {
            if (ng) {
                if (slot == 1 && P.ngClampPulse) {
                    setOut(OutClamp, 1);
                    setOut(OutAlarm, 1);
                    flashOut();
                    if (P.clampPulse > 0)
                        clampPulseTimer->start(pulseMs(P.clampPulse));
                }
            } else {
                if (slot == 1 && P.cutClampAfterMoldOk)
                    clampPulseTimer->start(pulseMs(P.clampPulse));
                if (slot == 0 && P.cutThimbleAfterProdOk)
                    thimblePulseTimer->start(pulseMs(P.thimblePulse));
                if (slot == 1 && P.moldOkCount > 0) {
                    if (triggerKind == 1) {
                        moldOkCounter = 0;
                    } else if (triggerKind == 0 && ++moldOkCounter >= P.moldOkCount) {
                        setOut(OutClamp, 1);
                        setOut(OutAlarm, 1);
                        flashOut();
                        moldOkReached = 1;
                    }
                }
            }
        } else if (ng) {
            productNgPulse();
        } else if (P.cutThimbleAfterProdOk) {
            thimblePulseTimer->start(pulseMs(P.thimblePulse));
        }
    }

    // Stages 8 and 9: result pictures and save requests.
    markResultImages(slot, ng);

    // Stage 10. A re-sampling stays one until every camera has sampled every
    // enabled detection, so none of its evaluations counts as a check.
    bool sampling = false;
    if (triggerKind == 1) {
        for (int c = 0; c < numCamera && !sampling; ++c)
            for (int d = 0; d < qBound(0, gDNum, 8); ++d)
                if (cameraWidgets[c] && P.detectEnable[d] && cameraWidgets[c]->templateSampling[d])
                    sampling = true;
    }
    if (!sampling)
        triggerKind = 0;
    if (hooks.alarmFinish)
        hooks.alarmFinish();
}

// ---------------------------------------------------------------------------
// Start, stop and cycle hooks
// ---------------------------------------------------------------------------

void ZaZoDadada::AddStatistics()
{
    QList<bool> ok;
    for (int c = 0; c < numCamera; ++c)
        ok << (cameraWidgets[c] ? cameraWidgets[c]->cameraOk : true);
    // The cycle's last detection of the side in use (the mold detection of
    // either side in the two-sided modes), so one-sided machines end their
    // cycles in the statistics too.
    const bool last = detectSlot(runDetect) == lastDetection();
    emit sendRecord(runDetect, QTime::currentTime().hour(), ok, last);
}

void ZaZoDadada::StopDetect()
{
    if (services::hooks().clearLastDetectInfo)
        services::hooks().clearLastDetectInfo();
    DetectedRoiCache::instance().clear();
    if (gpControlIO) {
        gpControlIO->IOResetAllOut();
        if (gpWPara->isStopNoClamp == 1)
            gpControlIO->IOSetOut(OutClamp, 1);
        gpControlIO->IOFlashOut();
    }
    if (delayOutput3Timer)
        delayOutput3Timer->stop();
    for (int c = 0; c < numCamera; ++c)
        if (cameraWidgets[c])
            for (bool& sampling : cameraWidgets[c]->templateSampling)
                sampling = false;
    for (int i = 0; i < 8; ++i) {
        pendingInput[i] = false;
        if (inputFilterTimers[i])
            inputFilterTimers[i]->stop();
    }
    if (gpWPara->sysFun == SysFunMultiDetect) {
        for (int& armed : armedCameras)
            armed = 0;
        runDetect = gDNum - 1;
        curDetect = gDNum - 1;
    }
    SetStopDetect();
    if (indexButton)
        indexButton->startStopButton->setText(LanText(136));
}

void ZaZoDadada::SlotStartStop()
{
    if (visible(wizardParaWidget) || visible(drawRoiWidget))
        return;
    if (runState == 3) {
        StartDetect();
        InsertRecord(LanText(142), QStringLiteral("operate"));
        LEDOnOff(4, 1);
    } else {
        if (gpWPara->isPswStopDetect && CheckPassword() == 0)
            return;
        if (!gpChooseBox)
            return;
        gpChooseBox->setText(LanText(140));
        const int answer = gpChooseBox->exec();
        if (answer != 1 || visible(wizardParaWidget) || visible(drawRoiWidget))
            return;
        StopDetect();
        InsertRecord(LanText(141), QStringLiteral("operate"));
        LEDOnOff(4, 0);
    }
    update();
}

void ZaZoDadada::BackTrain()
{
    const WizardPara& P = *gpWPara;
    if (!P.isOkNgPulse) {
        setOut(OutClamp, 0);
        if (P.sysFun == SysFunStandard && P.cutThimbleOnClamp && P.detectEnable[0] && !P.isProductNoThimble
            && !P.ngThimblePulse)
            setOut(OutThimble, 1);
    }
    flashOut();
    runState = 1;
    CheckNG(true);
    gisReTrain = true;
}

void ZaZoDadada::SlotClearNGAlarm()
{
    clearNGAlarmTimer->stop();
    // Only the mold alarm that started the timer is released by it.
    if (uiState != 2)
        return;
    if (services::hooks().regionEditorSaveData)
        services::hooks().regionEditorSaveData();
    gSource = -1;
    ResetRun();
    const int d = runDetect;
    if (d >= 0 && d < 8)
        for (int c = 0; c < numCamera; ++c)
            if (camDetState[c][d] == 3)
                camDetState[c][d] = 4;
    // The timed output ends with the release it announced.
    setOut(OutReserve, 0);
    // The detection and its cycle were counted (and the cycle record closed)
    // when the alarm started: the release is a re-evaluation.
    CheckNG(true);
    InsertRecord(LanText(103), QStringLiteral("run"));
}

void ZaZoDadada::AutogenerationRegion(int d)
{
    if (showCamera < 0 || showCamera >= numCamera || d < 0 || d >= 8)
        return;
    CammerWidget* view = cameraWidgets[showCamera];
    if (!view || !view->liveModel || view->templates[d].size() < 2 || view->templateUsed[d].size() < 2)
        return;
    if (!view->templateUsed[d][0] || !view->templateUsed[d][1] || !view->templates[d][0] || !view->templates[d][1])
        return;
    CammerSingleton& model = *view->liveModel;
    try {
        auto grey = [view](uchar* buffer) {
            cv::Mat frame = view->frameMat(buffer);
            if (frame.channels() == 1)
                return frame.clone();
            cv::Mat out;
            cv::cvtColor(frame, out, cv::COLOR_RGBA2GRAY);
            return out;
        };
        const cv::Mat first = grey(view->templates[d][0]);
        const cv::Mat second = grey(view->templates[d][1]);
        cv::Mat diff;
        cv::absdiff(first, second, diff);
        cv::threshold(diff, diff, 50, 255, cv::THRESH_BINARY);
        cv::morphologyEx(diff, diff, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(30, 30)));
        cv::morphologyEx(diff, diff, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(50, 50)));
        cv::dilate(diff, diff, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(diff, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        const float sx = view->fullScaleX > 0 ? view->fullScaleX : 1.0f;
        const float sy = view->fullScaleY > 0 ? view->fullScaleY : 1.0f;
        for (const std::vector<cv::Point>& contour : contours) {
            if (model.roiCount[d] >= CameraViewData::kMaxRois)
                break;
            std::vector<cv::Point> hull, outline;
            cv::convexHull(contour, hull);
            cv::approxPolyDP(hull, outline, 10, true);
            if (outline.size() < 3 || outline.size() >= size_t(RePolygon::kMaxPoints))
                continue;
            std::vector<QPoint> screen;
            for (const cv::Point& p : outline)
                screen.emplace_back(qRound(p.x * sx), qRound(p.y * sy));
            const int r = qMax(0, model.roiCount[d]);
            RePolygon polygon(int(screen.size()), screen.data());
            polygon.setShowA(sx, sy);
            polygon.setImageRect();
            const cv::Mat mask = polygon.UpdateMask();
            if (mask.empty())
                continue;
            model.polygons[d][r] = polygon;
            model.roiShape[d][r] = ShapePolygon;
            view->roiMasks[d][r] = mask;
            view->editRoiMasks[d][r] = mask.clone();
            model.roiCount[d] = r + 1;
            const QRect box = polygon.imageBox;
            const cv::Rect R = cv::Rect(box.x(), box.y(), mask.cols, mask.rows)
                               & cv::Rect(0, 0, first.cols, first.rows);
            double mean = 0.0;
            if (R.width == mask.cols && R.height == mask.rows)
                mean = cv::mean(first(R), mask)[0];
            qInfo("generated region %d of detection %d: area %d, mean %.1f", r + 1, d + 1, cv::countNonZero(mask),
                  mean);
        }
    } catch (const cv::Exception& e) {
        qWarning("region generation failed: %s", e.what());
    }
}

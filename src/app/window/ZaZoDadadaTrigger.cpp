// The machine cycle: the trigger scan of one pass and the start of a cycle
// (re-arming of the mold slot, the detection loop, countdowns, the steps of
// multi-detection mode with their output cuts).

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/WindowNotices.h"
#include "app/window/ZaZoDadadaInternal.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QDateTime>
#include <QTimer>

using window_internal::twoSided;

bool ZaZoDadada::startsCycle(int ch) const
{
    const WizardPara& P = *gpWPara;
    switch (P.sysFun) {
    case SysFunStandard:
        return ch == InMoldOpen || (ch == InThimbleBack && P.isSeparateSignal);
    case SysFunTwoColor:
        return ch == InMoldOpen;
    case SysFunTurntable:
        return (ch == 0 && P.moldSide != 1) || (ch == 3 && P.moldSide != 0);
    case SysFunMultiDetect:
        return !P.isSequential || (ch == 0 && chainInput == -1 && gDNum > 0 && armedCameras[gDNum - 1] == 0);
    default:
        return false;
    }
}

// One taken channel of the trigger scan. False: the pass ends here.
bool ZaZoDadada::scanChannel(int ch)
{
    const WizardPara& P = *gpWPara;
    if (P.sysFun != SysFunStandard && P.sysFun != SysFunTwoColor && P.sysFun != SysFunTurntable
        && P.sysFun != SysFunMultiDetect)
        return true;
    if (startsCycle(ch))
        startCycle(ch);
    if (P.sysFun == SysFunMultiDetect)
        return multiDetectStep(ch);
    return startDetectLoop(ch);
}

ZaZoDadada::StartCuts ZaZoDadada::cycleStartCuts(int ch, bool productArmed) const
{
    const WizardPara& P = *gpWPara;
    StartCuts cuts;
    if (P.isOkNgPulse || P.sysFun == SysFunMultiDetect)
        return cuts;
    const bool separate = P.isSeparateSignal && P.sysFun == SysFunStandard;
    if (!(P.preCutClamp || P.isCutClampOnAlarm || P.ngClampPulse) && !(separate && ch == InMoldOpen))
        cuts.on |= 1 << OutClamp;
    if (productArmed) {
        if (P.ngThimblePulse || P.isCutThimbleOnAlarm) {
            cuts.off |= 1 << OutThimble;
            for (int o = 4; o <= 7; ++o)
                cuts.off |= 1 << o;
        } else if (!(P.isProductNoThimble || P.isProductNgNoThimble || (ch == InThimbleBack && P.isSeparateSignal))) {
            cuts.on |= 1 << OutThimble;
        }
    }
    return cuts;
}

bool ZaZoDadada::rearmsMold(int ch) const
{
    const WizardPara& P = *gpWPara;
    if (ch == InThimbleBack && ((P.sysFun == SysFunStandard && P.isSemiAuto) || P.sysFun == SysFunTurntable))
        return true;
    if (P.sysFun == SysFunTwoColor)
        return (ch == InThimbleBack && P.moldSide != 1) || (ch == InSpare && P.moldSide != 0);
    return false;
}

bool ZaZoDadada::rearmCutsClamp() const
{
    const WizardPara& P = *gpWPara;
    return !P.isOkNgPulse && !(P.isCutClampOnAlarm || P.ngClampPulse || P.preCutClamp);
}

bool ZaZoDadada::countdownRunning() const
{
    for (int d = 0; d < qBound(0, gDNum, 8); ++d)
        if (countdownTimers[d] && countdownTimers[d]->isActive())
            return true;
    return false;
}

bool ZaZoDadada::triggeredBy(int d, int ch) const
{
    const WizardPara& P = *gpWPara;
    if (d < 0 || d >= 8)
        return false;
    switch (P.sysFun) {
    case SysFunStandard:
    case SysFunMultiDetect:
        return P.trigInLine[d] == ch;
    case SysFunTwoColor:
        return P.trigInLine[d] == ch || (P.trigInLine[d] == 255 && (ch == 2 || ch == 3));
    case SysFunTurntable:
        return P.trigInLine[d] == ch || (P.trigInLine[d] == 255 && (ch == 0 || ch == 3));
    default:
        return false;
    }
}

int ZaZoDadada::waitedChannels() const
{
    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    const bool multi = P.sysFun == SysFunMultiDetect;
    const bool sides = twoSided(P);
    // Detections (slots in the two-sided modes) armed for this cycle that
    // have neither started their countdown nor been evaluated.
    auto waiting = [&](int d) {
        const bool enabled = sides ? (P.detectEnable[d] || P.detectEnable[d + 2]) : P.detectEnable[d] != 0;
        const int slot = multi ? d : (d & 1);
        return enabled && armedCameras[slot] != 0 && countdownTimers[d] && !countdownTimers[d]->isActive();
    };
    const int n = (P.sysFun == SysFunStandard || multi) ? nDet : qMin(2, nDet);
    int waited = 0;
    for (int d = 0; d < n; ++d) {
        if (!waiting(d))
            continue;
        for (int ch = 0; ch < RiseCycle::kChannels; ++ch)
            if (triggeredBy(d, ch))
                waited |= 1 << ch;
    }
    // The door trigger runs the mold check (the last detection).
    const int last = multi ? nDet - 1 : 1;
    if (P.isDoorTrigger && runState != 3 && last >= 0 && last < n && waiting(last))
        waited |= 1 << InSafetyDoor;
    return waited;
}

RiseCycle ZaZoDadada::riseCycle()
{
    RiseCycle cycle;
    if (!gpWPara || !gpControlIO)
        return cycle;
    const WizardPara& P = *gpWPara;
    cycle.busy = countdownRunning();
    cycle.waited = cycle.busy ? waitedChannels() : 0;
    cycle.filtered = P.debounceTime > 0;
    // The pass reaches its trigger scan with a rise taken now only when
    // none of these holds (Run, steps 5 to 11).
    cycle.scanRuns = !(gpControlIO->boardLost() || moldOkReached || !camerasPresent || !CameraCheck()
                       || uiState == 2 || recheckPending || runState == 3 || manualTrigger != gDNum);
    if (P.shieldThimble > 0 && thimbleSkipCount < P.shieldThimble)
        cycle.shielded |= 1 << InThimbleBack;
    if (P.sysFun != SysFunStandard && P.sysFun != SysFunTwoColor && P.sysFun != SysFunTurntable)
        return cycle;
    bool productArmed = false;
    for (int d = 0; d < qBound(0, gDNum, 8) && numCamera > 0; d += 2)
        productArmed = productArmed || P.detectEnable[d];
    for (int ch = 0; ch < RiseCycle::kChannels; ++ch) {
        int on = 0;
        if (startsCycle(ch))
            on |= cycleStartCuts(ch, productArmed).on;
        if (rearmsMold(ch) && rearmCutsClamp())
            on |= 1 << OutClamp;
        cycle.cuts[size_t(ch)] = on;
    }
    return cycle;
}

void ZaZoDadada::startCycle(int ch)
{
    const WizardPara& P = *gpWPara;
    const int nDet = qBound(0, gDNum, 8);
    const bool multi = P.sysFun == SysFunMultiDetect;

    if (services::hooks().startPeriodRecord)
        services::hooks().startPeriodRecord();
    // The result pictures taken from now on belong to this cycle (and its
    // record, when one is kept).
    StartResultCycle(services::hooks().cycleRecordId ? services::hooks().cycleRecordId() : QString(),
                     QDateTime::currentDateTime());
    for (bool& ng : cameraNgInCycle)
        ng = false;
    const qint64 now = nowTenths();
    cycleTime = int(now - cycleStartTenths);
    cycleStartTenths = now;
    if (noInputWarned) {
        noInputWarned = false;
        toolkit::Notices::withdraw(window_notices::kNoInput);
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
        // The same cuts the IO thread made at the edge (riseCycle).
        const StartCuts cuts = cycleStartCuts(ch, armedCameras[0] != 0);
        for (int o = 0; o < kIOOutCount; ++o) {
            if (cuts.on >> o & 1)
                setOut(o, 1);
            else if (cuts.off >> o & 1)
                setOut(o, 0);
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

    const bool rearm = rearmsMold(ch);
    if (rearm && P.sysFun == SysFunTwoColor)
        leftSide = ch == InThimbleBack ? 1 : 0;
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
            if (rearmCutsClamp())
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
        if (P.sysFun == SysFunStandard && forceDetect == d) {
            forceDetect = -1;
            lastDelay = 0;
            go = true;
        } else {
            go = triggeredBy(d, ch);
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
    countdownDueMs[d] = monoMs() + qint64(delay) * 100;
    countdownTimers[d]->setTimerType(Qt::PreciseTimer);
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
            if (triggeredBy(j, ch)) {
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

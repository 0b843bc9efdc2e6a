// The machine cycle: the verdict of a detection (CheckNG) with its outputs
// by machine mode and option, alarms, result display, counters and result
// pictures.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/IndexButton.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadadaInternal.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "params/WizardPara.h"

#include <QTimer>

namespace {

// Counters are read by the Modbus server and the HTTP interface in their own
// threads: every increment is one atomic read-modify-write.
void bump(int& counter) { __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED); }

int pulseMs(int tenths) { return tenths > 0 ? tenths * 100 : 0; }

} // namespace

using window_internal::visible;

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

bool ZaZoDadada::ejectorCutWhileClamping() const
{
    const WizardPara& P = *gpWPara;
    return P.detectEnable[0] && P.cutThimbleOnClamp && !P.isProductNoThimble && !P.ngThimblePulse;
}

QString ZaZoDadada::alarmRecordText() const
{
    // The NG cameras, each text ending in its separator, the last separator
    // dropped, then the alarm word after a blank. The English alarm word has
    // no blank of its own: without one the last camera number ran into it.
    // Entry 1540 is entry 151 with a separator that also parts the English
    // camera names ("Camera 1, Camera 3 Alarm"; the Chinese text is 151's).
    QString text;
    for (int c = 0; c < numCamera; ++c)
        if (cameraWidgets[c] && !cameraWidgets[c]->cameraOk)
            text += LanText(1540).arg(c + 1);
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    text.chop(1);
    QString alarm = LanText(152);
    if (!alarm.startsWith(QLatin1Char(' ')) && !text.endsWith(QLatin1Char(' ')))
        alarm.prepend(QLatin1Char(' '));
    return text + alarm;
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
    ++alarmSerial;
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
    InsertRecord(alarmRecordText(), QStringLiteral("run"));
}

void ZaZoDadada::countDetection(int slot, bool ng)
{
    // The counters first: the statistics save that this record queues
    // carries them (count.ini and the statistics count the same cycles).
    for (int c = 0; c < numCamera; ++c) {
        if (cameraWidgets[c] && !cameraWidgets[c]->cameraOk) {
            cameraNgInCycle[c] = true;
            bump(gFailNum[c]);
        }
        bump(gAllNum[c]);
    }
    if (ng)
        bump(gSyncNGNum);
    const bool last = slot == lastDetection();
    if (last) {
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
    }
    if (gpWPara->isStatistics)
        AddStatistics();
    if (!last)
        return;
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
            if (s == 10)
                RequestAlarmPair(c, k);
            else if (s == 2)
                RequestResultPicture(c, k, 1);
            else if (s == 9)
                RequestResultPicture(c, k, 0);
            else
                continue;
            s = 0;
        }
    }
}

void ZaZoDadada::CheckNG(bool again)
{
    lastCheckManual = again;
    skipTempAlarmOnce = false;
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
            if (slot == 1 && !gisReTrain && !P.ngClampPulse) {
                setOut(OutClamp, 0);
                // The ejector cut that goes with the clamp's release is in
                // the same word: the mold never closes with the ejector free.
                if (ejectorCutWhileClamping())
                    setOut(OutThimble, 1);
            }
            if (slot == 0) {
                if (P.isProductNgNoThimble) {
                    setOut(OutThimble, 1);
                    outputsOffTimer->start(pulseMs(P.thimblePulse));
                } else if (!(P.isProductNoThimble || P.ngThimblePulse)) {
                    setOut(OutThimble, 0);
                }
            }
            recheckPending = 0;
            // An OK that ends a shown alarm publishes once, with the alarm
            // off (below): never a word that frees the machine while the
            // alarm is still on.
            const bool endsAlarm = uiState == 2 && !(P.ngThimblePulse && slot == 0);
            if (!endsAlarm)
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
            if (!multi && slot == 1 && ejectorCutWhileClamping()) {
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
                        // Before the word: no rise is to be cut for by the
                        // IO thread from now on (riseCycle).
                        moldOkReached = 1;
                        flashOut();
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

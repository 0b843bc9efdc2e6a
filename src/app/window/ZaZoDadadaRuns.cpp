// The machine cycle: the end of a countdown (TimerUp), the detection run on
// cameras (RunAlgorithm, RunAlgorithms) and the re-detection (ReCheck).

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadadaInternal.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "detect/EngineRuns.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "Static/imageconvert.h"
#include "toolkit/AnswerWait.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTimer>

#include <cstring>

using window_internal::twoSided;

void ZaZoDadada::TimerUp(int d)
{
    if (!gpWPara || d < 0 || d >= 8)
        return;
    const WizardPara& P = *gpWPara;
    const int last = lastDetection();
    // A running countdown ends at its time on the monotonic clock: on a busy
    // panel its 100 ms ticks come late, and counting them would stretch the
    // delay (and the clamp's cut) by every late tick. The last tick is
    // moved onto the time it is due. Called directly (a door trigger, a
    // manual trigger, a delay of 0) it counts whole tenths, the N-th call of
    // N tenths running the detection.
    const bool timed = countdownTimers[d] && countdownTimers[d]->isActive() && countdownDueMs[d] > 0;
    int tenths;
    if (timed) {
        const qint64 left = countdownDueMs[d] - monoMs();
        tenths = left <= 0 ? 0 : int((left + 99) / 100);
        if (left > 0 && left < 100)
            countdownTimers[d]->start(int(left));
    } else {
        tenths = qMax(0, qRound(detectCountdown[d] * 10.0f));
    }

    // Pre-cut: the clamp is cut preCutClamp tenths before the last detection.
    if (d == last && P.preCutClamp >= 1 && P.preCutClamp <= 99 && tenths <= P.preCutClamp && !P.isOkNgPulse) {
        setOut(OutClamp, 1);
        flashOut();
    }

    if (timed ? tenths == 0 : tenths <= 1) {
        // A camera is missing: the detection waits, ticking, until every
        // camera is back (the poller sees them present again), so no verdict
        // is given on a stale frame and nothing is released meanwhile.
        if (!camerasPresent || !CameraCheck()) {
            detectCountdown[d] = 0;
            if (!countdownTimers[d]->isActive() || countdownTimers[d]->interval() != 100) {
                countdownTimers[d]->start(100);
                cyclePhase = 1;
            }
            return;
        }
        countdownTimers[d]->stop();
        countdownDueMs[d] = 0;
        detectCountdown[d] = 0;
        std::vector<int> all;
        for (int c = 0; c < numCamera; ++c)
            all.push_back(c);
        RunAlgorithms(all, d);
        bool allOk = true;
        for (int c = 0; c < numCamera; ++c)
            if (cameraWidgets[c] && !cameraWidgets[c]->cameraOk)
                allOk = false;
        CheckNG(false);
        cyclePhase = 2;
        // The countdown's end changes what a rise would cut (Rises.h), also
        // where the verdict published no word.
        if (gpControlIO)
            gpControlIO->publishEdgeCut();
        if (uiState != 2 && d == last && allOk && recheckPending == 0 && P.isTemplateAutoUpdate) {
            gisReShape = true;
            for (int c = 0; c < numCamera; ++c)
                if (cameraWidgets[c])
                    cameraWidgets[c]->SaveReTrainImage(1);
        }
        return;
    }

    detectCountdown[d] = float(timed ? tenths : tenths - 1) / 10.0f;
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

int ZaZoDadada::runDetection(int d) const
{
    // 1. The two-sided modes work on the side of the cycle (a manual trigger
    // passes the real detection).
    if (gpWPara && twoSided(*gpWPara) && triggerKind != 2) {
        if (d > 1)
            d -= 2;
        if (leftSide == 0)
            d += 2;
    }
    return d;
}

bool ZaZoDadada::runBegin(int c, int& d, int& slot)
{
    if (!gpWPara || c < 0 || c >= numCamera || d < 0 || d >= 8)
        return false;
    const WizardPara& P = *gpWPara;
    CammerWidget* view = cameraWidgets[c];
    if (!view)
        return false;

    d = runDetection(d);
    slot = twoSided(P) ? (d & 1) : d;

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
            return false;
        }
        StartDetect();
        if (!P.isOkNgPulse) {
            setOut(OutClamp, 1);
            flashOut();
        }
        // The login and the editor's opening: after the answer when a box
        // waits for the operator.
        toolkit::afterAnswers(this, [this] { CheckArea(false); }, "sampled templates' editor");
        return false;
    }
    return true;
}


void ZaZoDadada::RunAlgorithm(int c, int d)
{
    RunAlgorithms({c}, d);
}

void ZaZoDadada::RunAlgorithms(const std::vector<int>& cameras, int d)
{
    if (!gpWPara || d < 0 || d >= 8)
        return;
    // Template sampling may start the detection over in the middle of the
    // cameras: then they run strictly one after another.
    const int cd = runDetection(d);
    bool sampling = false;
    for (int c : cameras)
        if (c >= 0 && c < numCamera && cameraWidgets[c] && cameraWidgets[c]->templateSampling[cd])
            sampling = true;
    if (sampling && cameras.size() > 1) {
        for (int c : cameras)
            RunAlgorithms({c}, d);
        return;
    }

    struct Run {
        int camera;
        int detect;
        int slot;
    };
    std::vector<Run> runs;
    std::vector<detect::EngineJob> jobs;
    for (int c : cameras) {
        int dc = d;
        int slot = 0;
        if (!runBegin(c, dc, slot))
            continue;
        runs.push_back({c, dc, slot});
        // 5. The engine: align, position, check every region.
        jobs.push_back({cameraWidgets[c]->engine, dc});
    }
    detect::runEngines(jobs, [&](std::size_t i) { runEnd(runs[i].camera, runs[i].detect, runs[i].slot); });
}

void ZaZoDadada::runEnd(int c, int d, int slot)
{
    const WizardPara& P = *gpWPara;
    const bool multi = P.sysFun == SysFunMultiDetect;
    CammerWidget* view = cameraWidgets[c];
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
        std::vector<int> all;
        for (int c = 0; c < numCamera; ++c)
            all.push_back(c);
        RunAlgorithms(all, runDetect);
    }
    CheckNG(false);
}

// Answers to an NG alarm on the panel's live page (re-detect, skip this mold
// for every camera or for the shown one) and the ignore points of the shown
// NG camera (show, add the current defect pixels, delete all).
//
// Each answer saves the pending edits first, then the window clears the
// results and evaluates the detection again; its verdict ends the alarm (and
// closes the panel) or leaves it standing. The answer states the panel
// writes (4 skipped, 5 template added, 7 re-detected) replace only 3.

#include "settings/regioneditor/DrawROIWidget.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"

#include <cstring>

namespace {

// NG area above which a region's defect pixels are not taken as ignore points.
constexpr int kMaxIgnoredArea = 2000;

const WizardPara& para()
{
    static const WizardPara fallback;
    return gpWPara ? *gpWPara : fallback;
}

} // namespace

void DrawROIWidget::SlotReCheck()
{
    // The re-detection runs on the stored edits.
    const int shown = win_->showCamera;
    SlotSaveData([this, shown](bool) { reDetectAfterSave(shown); });
}

void DrawROIWidget::machineReCheck()
{
    const int shown = win_->showCamera;
    saveForMachine([this, shown](bool) { reDetectAfterSave(shown); });
}

void DrawROIWidget::reDetectAfterSave(int s)
{
    win_->reDetectNow();
    if (s >= 0 && s < numCamera) {
        if (win_->uiState != 2) {
            gSource = -1;
            return;
        }
        if (gSource != 1)
            return;
        // The next camera still NG, going round from the shown one.
        int next = s;
        for (int i = 0; i < numCamera; ++i) {
            const int c = (s + i) % numCamera;
            if (win_->cameraWidgets[c] && !win_->cameraWidgets[c]->cameraOk) {
                next = c;
                break;
            }
        }
        win_->showCamera = next;
        win_->ChangeCammer();
        selectPanelCamera(next);
        return;
    }
    if (win_->uiState != 2)
        gSource = -1;
}

void DrawROIWidget::SlotNoCheckCur()
{
    if (win_->uiState != 2)
        return;
    const WizardPara& P = para();
    if (P.isPswSkipMold && win_->CheckPassword() == 0)
        return;
    if (P.isDoorClearsAlarm && !gisSafeDoorOpen) {
        warn(LanText(195));
        return;
    }
    const int d = win_->runDetect;
    const int c = win_->showCamera;
    // A machine input may answer the alarm while the question waits: the
    // answer then belongs to no alarm.
    const int alarm = win_->alarmSerial;
    auto sameAlarm = [this, alarm] { return win_->uiState == 2 && win_->alarmSerial == alarm; };
    if (c < 0 || c >= numCamera) {
        if (!ask(LanText(102)) || !sameAlarm())
            return;
        SlotSaveData([this](bool) { win_->skipMoldNow(QStringLiteral("operate")); });
        return;
    }
    CammerWidget* view = win_->cameraWidgets[c];
    if (!view || d < 0 || d >= CammerWidget::kDetections)
        return;
    if (view->cameraOk && win_->lastCheckManual) {
        warn(LanText(107));
        return;
    }
    if (!ask(LanText(105).arg(c + 1)) || !sameAlarm())
        return;
    view->detectDone[d] = true;
    if (win_->camDetState[c][d] == 3)
        win_->camDetState[c][d] = 4;
    win_->InsertRecord(LanText(106).arg(c + 1), QStringLiteral("operate"));
    SlotReCheck();
}

void DrawROIWidget::notCheckcur()
{
    if (win_->uiState != 2)
        return;
    saveForMachine([this](bool) { win_->skipMoldNow(QStringLiteral("run")); });
}

CammerWidget* DrawROIWidget::alarmedShownView()
{
    CammerWidget* view = shownView();
    if (!view || view->cameraOk) {
        warn(LanText(107));
        return nullptr;
    }
    return view;
}

void DrawROIWidget::SlotShowHideAlarmPoint()
{
    CammerWidget* view = alarmedShownView();
    if (!view)
        return;
    view->alarmBlink = view->alarmBlink == 2 ? 0 : 2;
    showIgnoreButton->setText(LanText(view->alarmBlink == 2 ? 112 : 64));
    view->update();
}

void DrawROIWidget::SlotIgnoreAlarmPoint()
{
    CammerWidget* view = alarmedShownView();
    if (!view || win_->CheckPassword() == 0 || !ask(LanText(113)))
        return;
    const int d = win_->runDetect;
    if (d < 0 || d >= CammerWidget::kDetections || !view->ignoreMasks[d] || !view->resultMask || !view->liveModel)
        return;
    uchar* mask = view->ignoreMasks[d];
    const uchar* defects = view->resultMask;
    const int w = view->imageWidth;
    const int h = view->imageHeight;
    const int regions = qBound(0, view->liveModel->roiCount[d], CammerWidget::kMaxRois);
    bool added = false;
    for (int r = 0; r < regions; ++r) {
        if (view->roiOk[d][r])
            continue;
        if (view->ngArea[d][r] > kMaxIgnoredArea) {
            warn(LanText(115).arg(kMaxIgnoredArea));
            continue;
        }
        const int boxes = qBound(0, view->defectBoxes[d][r][0][0], CammerWidget::kMaxBoxes - 1);
        for (int i = 1; i <= boxes; ++i) {
            // Boxes end before x2 and y2; kept inside the frame.
            const int* b = view->defectBoxes[d][r][i];
            const int x1 = qMax(0, b[0]);
            const int y1 = qMax(0, b[1]);
            const int x2 = qMin(w, b[2]);
            const int y2 = qMin(h, b[3]);
            for (int y = y1; y < y2; ++y) {
                for (int x = x1; x < x2; ++x) {
                    const int at = x + y * w;
                    if (defects[at]) {
                        mask[at] = 255;
                        added = true;
                    }
                }
            }
        }
    }
    if (!added)
        return;
    win_->InsertRecord(LanText(114).arg(view->cameraNo + 1), QStringLiteral("operate"));
    view->update();
    view->SaveIgnorePoint(d);
    if (view->engine)
        view->engine->VarTrain(d);
}

void DrawROIWidget::SlotDeleteIgnorePoint()
{
    CammerWidget* view = alarmedShownView();
    if (!view || !ask(LanText(116)))
        return;
    const int d = win_->runDetect;
    if (d < 0 || d >= CammerWidget::kDetections || !view->ignoreMasks[d])
        return;
    win_->InsertRecord(LanText(117).arg(view->cameraNo + 1), QStringLiteral("operate"));
    ZeroBuffer::clear(view->ignoreMasks[d], size_t(view->pixelCount));
    view->update();
    view->SaveIgnorePoint(d);
    if (view->engine)
        view->engine->VarTrain(d);
}

// The camera page: live setters that write the edit copy and apply the value
// to the edited camera at once, the camera switch, the camera's defaults,
// simple display, the one-press exposure read-back, and putting the cameras
// back when an edit is dropped.

#include "settings/window/WizardParaWidget.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/ColorButton.h"
#include "toolkit/EditBox.h"
#include "toolkit/MessageBoxes.h"

#include <QJsonObject>
#include <QSignalBlocker>
#include <QTimer>

namespace {

CammerWidget* viewOf(ZaZoDadada* win, int camera)
{
    if (!win || camera < 0 || camera >= 8 || camera >= numCamera)
        return nullptr;
    return win->cameraWidgets[camera];
}

} // namespace

void WizardParaWidget::fillCameraEditors()
{
    const WizardPara& bak = *gpWParaBak;
    const int c = editCamera;
    // The numeric editors report every value they are given: the camera
    // receives its values once more.
    exposeBox->setValue(bak.exposeTime[c]);
    adjustBox->setValue(bak.adjustPlus[c]);
    sharpBox->setValue(bak.sharp[c]);
    contrastBox->setValue(bak.contrast[c]);
    gammaBox->setValue(bak.gamma[c]);
    // The mirror boxes report only the operator's clicks.
    hMirrorCheck->setValue(bak.isHMirror[c]);
    vMirrorCheck->setValue(bak.isVMirror[c]);
}

namespace {

// Writes a live value into the edit copy and has the edited camera's view
// apply it at once.
void applyLive(ZaZoDadada* win, int camera, int& field, int value, void (CammerWidget::*apply)())
{
    field = value;
    if (CammerWidget* view = viewOf(win, camera))
        (view->*apply)();
}

} // namespace

void WizardParaWidget::SetExposeTime(int v)
{
    applyLive(win_, editCamera, gpWParaBak->exposeTime[editCamera], v, &CammerWidget::SetExposeTime);
}

void WizardParaWidget::SetAdjust(int v)
{
    applyLive(win_, editCamera, gpWParaBak->adjustPlus[editCamera], v, &CammerWidget::SetAdjustPlus);
}

void WizardParaWidget::SetSharp(int v)
{
    applyLive(win_, editCamera, gpWParaBak->sharp[editCamera], v, &CammerWidget::SetSharp);
}

void WizardParaWidget::SetContrast(int v)
{
    applyLive(win_, editCamera, gpWParaBak->contrast[editCamera], v, &CammerWidget::SetContrast);
}

void WizardParaWidget::SetGamma(int v)
{
    applyLive(win_, editCamera, gpWParaBak->gamma[editCamera], v, &CammerWidget::SetGamma);
}

void WizardParaWidget::SetHMirror()
{
    applyLive(win_, editCamera, gpWParaBak->isHMirror[editCamera], hMirrorCheck->value(), &CammerWidget::SetHMirror);
}

void WizardParaWidget::SetVMirror()
{
    applyLive(win_, editCamera, gpWParaBak->isVMirror[editCamera], vMirrorCheck->value(), &CammerWidget::SetVMirror);
}

void WizardParaWidget::SetAutoWDR(int v)
{
    gpWParaBak->isWDR = v != 0 ? 1 : 0;
    if (v == 0)
        wdrOffPending = true;
    for (int c = 0; c < numCamera; ++c)
        if (CammerWidget* view = viewOf(win_, c))
            view->SetWDR();
}

void WizardParaWidget::SlotChangeCamera()
{
    if (numCamera <= 1)
        return;
    editCamera = editCamera + 1 >= qMin(numCamera, 8) ? 0 : editCamera + 1;
    if (win_) {
        win_->showCamera = editCamera;
        win_->ChangeCammer();
    }
    fillCameraEditors();
    update();
}

void WizardParaWidget::SlotRestoreDefaultSettings()
{
    if (!gpChooseBox)
        return;
    gpChooseBox->setText(LanText(527));
    if (gpChooseBox->exec() != 1)
        return;
    if (CammerWidget* view = viewOf(win_, editCamera))
        view->RestoreDefaultSettings();
    fillCameraEditors();
    speedBox->setValue(gpWParaBak->speed);
}

void WizardParaWidget::SlotAutoExposeTime()
{
    // The one-press exposure does nothing; its read-back stays available.
}

void WizardParaWidget::SlotAutoExposeTimeTimeout()
{
    autoExposeTimer->stop();
    CammerWidget* view = viewOf(win_, editCamera);
    if (!view || !view->camera)
        return;
    const QJsonObject result = view->camera->getAutoExpose(0);
    if (result.contains(QStringLiteral("ExposureTime"))) {
        // The camera reports microseconds.
        const int ms = int(result.value(QStringLiteral("ExposureTime")).toDouble() / 1000.0);
        gpWParaBak->exposeTime[editCamera] = ms;
        const QSignalBlocker block(exposeBox);
        exposeBox->setValue(ms);
    }
    if (result.contains(QStringLiteral("Gain"))) {
        const int gain = result.value(QStringLiteral("Gain")).toInt();
        gpWParaBak->adjustPlus[editCamera] = gain;
        const QSignalBlocker block(adjustBox);
        adjustBox->setValue(gain);
    }
    update();
}

void WizardParaWidget::SlotChangeShowMode()
{
    showMode = showMode == 0 ? 1 : 0;
    const bool simple = showMode == 1;
    showModeButton->setText(LanText(simple ? 299 : 300));
    showModeButton->fitText();
    for (ColorButton* b : pageButton)
        b->setVisible(!simple);
    confirmButton->setVisible(!simple);
    tuneCameraButton->setVisible(!simple);
    const bool factory = showFactoryCheck->value() != 0;
    for (QWidget* w : cameraFactory)
        w->setVisible(!simple && factory && currentPage == 1);
    update();
}

void WizardParaWidget::restoreCameras(const WizardPara& edited)
{
    const WizardPara& live = *gpWPara;
    const bool wdrChanged = edited.isWDR != live.isWDR;
    for (int c = 0; c < qMin(numCamera, 8); ++c) {
        CammerWidget* view = viewOf(win_, c);
        if (!view)
            continue;
        if (edited.exposeTime[c] != live.exposeTime[c] || wdrOffPending)
            view->SetExposeTime();
        if (edited.adjustPlus[c] != live.adjustPlus[c])
            view->SetAdjustPlus();
        if (edited.sharp[c] != live.sharp[c])
            view->SetSharp();
        if (edited.contrast[c] != live.contrast[c])
            view->SetContrast();
        if (edited.gamma[c] != live.gamma[c])
            view->SetGamma();
        if (edited.isHMirror[c] != live.isHMirror[c])
            view->SetHMirror();
        if (edited.isVMirror[c] != live.isVMirror[c])
            view->SetVMirror();
        if (wdrChanged)
            view->SetWDR();
        if (wdrOffPending || edited.speed != live.speed)
            view->SetSpeed();
    }
}

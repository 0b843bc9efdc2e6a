// Menu and service slots of the main window: settings, region editor,
// re-sampling, manual triggers, login checks, start and stop of detection,
// the lost-camera reaction.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/IndexButton.h"
#include "app/window/WindowNotices.h"
#include "app/window/PasswordBox.h"
#include "app/window/ServiceHooks.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "params/WizardPara.h"
#include "toolkit/ColorButton.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstring>

namespace {

bool visible(const QWidget* w) { return w && w->isVisible(); }

void warnModal(const QString& text)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(text);
    gpWarnBox->exec();
}

} // namespace

bool ZaZoDadada::blockingScreenOpen() const
{
    return visible(wizardParaWidget) || visible(drawRoiWidget) || visible(changeCameraWidget)
           || visible(ioNameWidget);
}

void ZaZoDadada::SlotSystemPara()
{
    if (blockingScreenOpen())
        return;
    if (loginLevel == 2)
        setLoginLevel(gpWPara->isPswUsed ? 1 : 0);
    if (CheckPassword() == 0 || uiState == 2)
        return;
    *gpWParaBak = *gpWPara;
    if (indexButton)
        indexButton->SlotShowHideTimeout();
    if (!wizardParaWidget) {
        services::notAvailable("Settings window");
        return;
    }
    wizardParaWidget->show();
    showhideMscale(false);
}

void ZaZoDadada::SlotAdjustArea()
{
    if (blockingScreenOpen() || uiState == 2 || CheckPassword() == 0)
        return;
    openRegionEditorScreen(-1);
}

bool ZaZoDadada::openRegionEditorScreen(int source)
{
    const services::Hooks& hooks = services::hooks();
    if (!drawRoiWidget || !hooks.openRegionEditor || (source >= 0 && !hooks.regionEditorSetSource)) {
        services::notAvailable("Region editor panel");
        return false;
    }
    uiState = 3;
    if (indexButton)
        indexButton->hide();
    if (ioStatusWidget)
        ioStatusWidget->hide();
    hooks.openRegionEditor();
    if (source >= 0)
        hooks.regionEditorSetSource(source);
    return true;
}

void ZaZoDadada::CheckArea(bool)
{
    if (visible(wizardParaWidget))
        wizardParaWidget->hide();
    if (CheckPassword() != 0 && drawRoiWidget && services::hooks().openRegionEditor) {
        uiState = 3;
        if (indexButton)
            indexButton->hide();
        services::hooks().openRegionEditor();
        gFromTrain = 1;
    } else {
        runState = 1;
    }
}

void ZaZoDadada::SlotReTrain()
{
    if (blockingScreenOpen() || CheckPassword() == 0)
        return;
    gpChooseBox->setText(LanText(137));
    if (gpChooseBox->exec() != 1)
        return;
    if (visible(wizardParaWidget) || visible(drawRoiWidget) || uiState == 2)
        return;
    uiState = 0;
    if (runState == 3) {
        StartDetect();
        LEDOnOff(4, 1);
    }
    if (services::hooks().deleteExtraTemplates)
        services::hooks().deleteExtraTemplates();

    const bool all = !gpWPara->sampleSeparately || showCamera == numCamera;
    for (int i = 0; i < numCamera; ++i) {
        CammerWidget* view = cameraWidgets[i];
        if (!view || !(all || i == showCamera))
            continue;
        view->cameraOk = true;
        for (int d = 0; d < gDNum && d < 8; ++d) {
            if (gpWPara->detectEnable[d])
                view->templateSampling[d] = true;
            if (view->ignoreMasks[d]) {
                ZeroBuffer::clear(view->ignoreMasks[d], size_t(view->pixelCount));
                view->SaveIgnorePoint(d);
            }
            for (bool& ok : view->roiOk[d])
                ok = true;
        }
    }
    if (all)
        InsertRecord(LanText(585) + LanText(139), QStringLiteral("operate"));
    else
        InsertRecord(LanText(586).arg(showCamera + 1) + LanText(139), QStringLiteral("operate"));

    triggerKind = 1;
    if (CameraManager::_instance) {
        CameraManager::_instance->resetCameraSN();
        CameraManager::_instance->saveCameraSN();
    }
    update();
}

void ZaZoDadada::SlotReturn()
{
    if (visible(wizardParaWidget) || visible(drawRoiWidget))
        return;
    if (numCamera > 1) {
        showCamera = numCamera;
        ChangeCammer();
    } else {
        showCamera = 0;
        panX = panY = 0.0;
        zoom = 1.0;
    }
}

void ZaZoDadada::SlotHelp()
{
    if (helpWidget)
        helpWidget->show();
    else
        services::notAvailable("Help screen");
}

void ZaZoDadada::SlotShowStatistics()
{
    if (services::hooks().showStatistics)
        services::hooks().showStatistics();
    else
        services::notAvailable("Statistics screen");
}

void ZaZoDadada::SlotManualTrig(int d)
{
    if (visible(wizardParaWidget) || visible(drawRoiWidget))
        return;
    if (d < 0 || d >= 8)
        return;
    if (!gpWPara->detectEnable[d]) {
        warnModal(QStringLiteral("提示：该次检测没有启用！"));
        return;
    }
    if ((gpWPara->sysFun == SysFunTwoColor || gpWPara->sysFun == SysFunTurntable) && gpControlIO) {
        const bool in0 = gpControlIO->IOState(0, 0) != 0;
        const bool in3 = gpControlIO->IOState(0, 3) != 0;
        const QString refused = QStringLiteral("提示：当前为%1状态,无法抓拍%2！");
        if (!in0 && in3 && (d == 0 || d == 1)) {
            warnModal(refused.arg(QStringLiteral("右模"), QStringLiteral("左模")));
            return;
        }
        if (in0 && !in3 && (d == 2 || d == 3)) {
            warnModal(refused.arg(QStringLiteral("左模"), QStringLiteral("右模")));
            return;
        }
    }
    manualTrigger = d;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        for (int k = 0; k < gDNum && k < 8; ++k)
            view->detectDone[k] = false;
        view->ManualUpdateImage();
    }
}

void ZaZoDadada::SlotManualTrig0() { SlotManualTrig(0); }
void ZaZoDadada::SlotManualTrig1() { SlotManualTrig(1); }
void ZaZoDadada::SlotMuliManualTrig() { SlotManualTrig(indexButton ? indexButton->CurChooseTrig() : 0); }

int ZaZoDadada::CheckPassword()
{
    if (!gpWPara || gpWPara->isPswUsed == 0)
        return 1;
    if (loginLevel != 0)
        return loginLevel;
    if (gpPasswordBox)
        gpPasswordBox->exec();
    return loginLevel;
}

bool ZaZoDadada::CheckRoot()
{
    if (loginLevel == 2)
        return true;
    if (gpPasswordBox)
        gpPasswordBox->exec();
    return loginLevel == 2;
}

void ZaZoDadada::StartDetect()
{
    if (gpControlIO) {
        gpControlIO->IOResetAllOut();
        if (gpWPara->cutThimbleOnClamp)
            gpControlIO->IOSetOut(OutThimble, 1);
        if (clampOut(gpWPara->cutClampAfterMoldOk && gpWPara->clampPulse > 0 ? 1 : 0))
            gpControlIO->IOSetOut(OutClamp, 1);
        if (gpWPara->cutThimbleAfterProdOk && gpWPara->thimblePulse > 0)
            gpControlIO->IOSetOut(OutThimble, 1);
        gpControlIO->IOFlashOut();
    }
    uiState = 0;
    recheckPending = 0;
    for (int& n : recheckCount)
        n = 0;
    ResetRun();
    runState = 1;
    thimbleSkipCount = 0;
    if (indexButton)
        indexButton->startStopButton->setText(LanText(127));
}

void ZaZoDadada::SetStopDetect()
{
    switch (gpWPara->sysFun) {
    case SysFunStandard:
        if (runDetect != 0)
            armedCameras[1] = 0;
        else
            armedCameras[0] = 0;
        break;
    case SysFunTwoColor:
    case SysFunTurntable:
        if (runDetect % 2 != 0)
            armedCameras[1] = 0;
        else
            armedCameras[0] = 0;
        break;
    default:
        break;
    }
    for (int d = 0; d < gDNum && d < 8; ++d) {
        if (countdownTimers[d] && countdownTimers[d]->isActive()) {
            countdownTimers[d]->stop();
            detectCountdown[d] = 0;
        }
    }
    runState = 3;
    // A rise starts nothing now: the IO thread cuts nothing for it.
    if (gpControlIO)
        gpControlIO->publishEdgeCut();
}

void ZaZoDadada::ResetRun()
{
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        view->cameraOk = true;
        for (int d = 0; d < gDNum && d < 8; ++d) {
            detectCountdown[d] = 0;
            for (bool& ok : view->roiOk[d])
                ok = true;
            for (int& area : view->ngArea[d])
                area = 0;
        }
    }
}

void ZaZoDadada::LostCamera()
{
    if (runState != 3) {
        setOut(OutClamp, 1);
        flashOut();
    }
    if (gpWPara && gpWPara->lostCameraBox && gpLostCameraWarnBox) {
        gpLostCameraWarnBox->show();
    } else {
        toolkit::Notices::show(LanText(39), window_notices::kCameraLost);
    }
    update();
    QCoreApplication::processEvents();
}

bool ZaZoDadada::CameraCheck()
{
    for (int c = 0; c < numCamera; ++c)
        if (cameraWidgets[c] && !cameraWidgets[c]->cameraPresent)
            return false;
    return true;
}

void ZaZoDadada::CameraSetSpeed()
{
    for (int c = 0; c < numCamera; ++c)
        if (cameraWidgets[c])
            cameraWidgets[c]->SetSpeed();
}

// Nothing calls it: the camera views reconnect by themselves.
void ZaZoDadada::CameraRestart()
{
    bool all = true;
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (view && !view->cameraPresent && view->camera)
            view->cameraPresent = view->camera->reconnect();
        all = all && (!view || view->cameraPresent);
    }
    if (all) {
        toolkit::Notices::withdraw(window_notices::kCameraLost);
        fpsTimer->start(1000);
    }
}

void ZaZoDadada::SlotNewUser() {}
void ZaZoDadada::SlotNewUserLastStep() {}

// The region editor on the stored NG pictures. No menu button is connected
// to it.
void ZaZoDadada::SlotShowAlarmImgae()
{
    if (blockingScreenOpen() || uiState == 2)
        return;
    openRegionEditorScreen(4);
}

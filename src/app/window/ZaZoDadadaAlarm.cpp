// Answers to a shown NG alarm: re-detect and skip this mold.
//
// The region editor is the alarm panel: its buttons answer the operator and
// the poller presses them for the machine inputs configured to answer. When
// the program runs without the editor, the window answers by itself in the
// same way (the door and the inputs re-detect or skip, a tap on a camera view
// offers to skip this mold), so an alarm never leaves the machine stopped
// with nothing that can release it.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadadaInternal.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

bool ZaZoDadada::alarmPanelPresent() const
{
    // The editor answers alarms only once it offers the skip; a panel that
    // can draw but not answer leaves the tap's question in place.
    return drawRoiWidget && services::hooks().openRegionEditor && services::hooks().regionEditorSkipMold;
}

// The machine inputs' answers come from the poller and do their work at
// once, whatever box waits for the operator (a login, a message, a question
// about something else): an unattended machine must not stand still until
// someone touches the panel. Only the panel's own question whether to save
// the region edits of this NG holds them until it is answered (the check
// must use the regions as answered); the panel sees to that.
void ZaZoDadada::alarmReDetect()
{
    if (uiState != 2)
        return;
    if (services::hooks().regionEditorReDetect)
        services::hooks().regionEditorReDetect(); // next: DrawROIWidget's machine answer
    else
        reDetectNow();
}

void ZaZoDadada::reDetectNow()
{
    if (!gpWPara || uiState != 2)
        return;
    const WizardPara& P = *gpWPara;
    const int d = runDetect;
    if (d < 0 || d >= 8)
        return;
    ResetRun();
    // The machine signal is cut again for the new check.
    const int k = detectSlot(d);
    if (k == lastDetection() && !P.isCutClampOnAlarm && !P.ngClampPulse)
        setOut(OutClamp, 1);
    else if (k == 0 && !P.isProductNoThimble && !P.ngThimblePulse && !P.isCutThimbleOnAlarm)
        setOut(OutThimble, 1);
    flashOut();
    // The cameras without a result for this mold are checked again on their
    // newest frames.
    auto pending = [&](int c) {
        return cameraWidgets[c] && !cameraWidgets[c]->detectDone[d] && P.detectEnable[d];
    };
    armedCameras[k] = 0;
    for (int c = 0; c < numCamera; ++c) {
        if (!pending(c))
            continue;
        armedCameras[k] |= 1 << c;
        if (camDetState[c][d] == 3)
            camDetState[c][d] = 7;
    }
    std::vector<int> again;
    for (int c = 0; c < numCamera; ++c)
        if (pending(c))
            again.push_back(c);
    RunAlgorithms(again, d);
    skipTempAlarmOnce = true;
    CheckNG(true);
}

void ZaZoDadada::alarmSkipMold()
{
    if (uiState != 2)
        return;
    if (services::hooks().regionEditorSkipMold)
        services::hooks().regionEditorSkipMold();
    else
        skipMoldNow(QStringLiteral("run"));
}

void ZaZoDadada::skipMoldNow(const QString& recordType)
{
    if (uiState != 2)
        return;
    const int d = runDetect;
    gSource = -1;
    ResetRun();
    if (d >= 0 && d < 8)
        for (int c = 0; c < numCamera; ++c)
            if (camDetState[c][d] == 3)
                camDetState[c][d] = 4;
    skipTempAlarmOnce = true;
    CheckNG(true);
    InsertRecord(LanText(103), recordType);
}

void ZaZoDadada::askSkipMold()
{
    if (uiState != 2 || alarmPanelPresent() || !gpWPara || askingSkip_)
        return;
    const window_internal::FlagScope asking(askingSkip_);
    if (gpWPara->isPswSkipMold && CheckPassword() == 0)
        return;
    if (gpWPara->isDoorClearsAlarm && !gisSafeDoorOpen) {
        toolkit::Notices::show(LanText(195));
        return;
    }
    if (!gpChooseBox)
        return;
    const int alarm = alarmSerial;
    gpChooseBox->setText(LanText(102));
    if (gpChooseBox->exec() == 0)
        return;
    // A machine input may have answered the alarm meanwhile.
    if (uiState != 2 || alarmSerial != alarm)
        return;
    skipMoldNow(QStringLiteral("operate"));
}

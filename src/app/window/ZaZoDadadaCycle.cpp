// The machine cycle of the main window.
//
// CYCLE: this file is where the machine-cycle work lands: the trigger scan of
// the poller (Run), the detection countdowns (TimerUp), the runs on every
// camera (RunAlgorithm), the verdict with outputs, alarms and counters
// (CheckNG), and the start/stop hooks (StopDetect, SlotStartStop, BackTrain,
// SlotClearNGAlarm, AddStatistics). Until then Run does the idle part of a
// pass only: it latches the inputs, grabs a frame on every camera, watches
// for a lost camera and keeps the IO thread's heartbeat alive; the other
// members are marked below.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "app/lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/IndexButton.h"
#include "app/window/IOStatusWidget.h"
#include "cameraview/CammerWidget.h"
#include "params/WizardPara.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"

#include <QDateTime>
#include <QTimer>

void ZaZoDadada::Run()
{
    if (!gpControlIO || !gpWPara)
        return;
    // Input edges are latched here (the IO strip shows the latched image).
    for (int ch = 0; ch < kIOInCount; ++ch)
        gpControlIO->IOInTrigger(ch);

    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (view && view->UpdateImage())
            ++frameCount[c];
    }

    // CYCLE: trigger scan, manual and safety-door triggers, countdown start.

    camerasPresent = CameraCheck();
    gpControlIO->IOFlashOut();
    runTimer->start(camerasPresent ? 100 : 1000);
    if (camerasPresent)
        gpControlIO->updateThreadProtectTiming();
}

// CYCLE: countdown tick of detection `detect`.
void ZaZoDadada::TimerUp(int detect)
{
    if (detect >= 0 && detect < 8 && countdownTimers[detect])
        countdownTimers[detect]->stop();
}

void ZaZoDadada::TimerUp0() { TimerUp(0); }
void ZaZoDadada::TimerUp1() { TimerUp(1); }
void ZaZoDadada::TimerUp2() { TimerUp(2); }
void ZaZoDadada::TimerUp3() { TimerUp(3); }
void ZaZoDadada::TimerUp4() { TimerUp(4); }
void ZaZoDadada::TimerUp5() { TimerUp(5); }
void ZaZoDadada::TimerUp6() { TimerUp(6); }
void ZaZoDadada::TimerUp7() { TimerUp(7); }

// CYCLE: detection `detect` on camera `camera`.
void ZaZoDadada::RunAlgorithm(int, int) {}

// CYCLE: verdict, outputs, alarms, counters (CountWrite), result pictures.
void ZaZoDadada::CheckNG(bool) {}

// CYCLE: statistics record of the evaluated detection.
void ZaZoDadada::AddStatistics()
{
    QList<bool> ok;
    for (int c = 0; c < numCamera; ++c)
        ok << (cameraWidgets[c] ? cameraWidgets[c]->cameraOk : true);
    emit sendRecord(runDetect, QTime::currentTime().hour(), ok, runDetect == gDNum - 1);
}

// CYCLE: stopping detection (outputs, pending inputs, remote-service cache).
void ZaZoDadada::StopDetect()
{
    if (gpControlIO) {
        gpControlIO->IOResetAllOut();
        if (gpWPara->isStopNoClamp == 1)
            gpControlIO->IOSetOut(OutClamp, 1);
        gpControlIO->IOFlashOut();
    }
    if (delayOutput3Timer)
        delayOutput3Timer->stop();
    for (int i = 0; i < 8; ++i) {
        pendingInput[i] = false;
        if (inputFilterTimers[i])
            inputFilterTimers[i]->stop();
    }
    SetStopDetect();
    if (indexButton)
        indexButton->startStopButton->setText(LanText(136));
}

// CYCLE: the start/stop button (with its records and confirmation).
void ZaZoDadada::SlotStartStop() {}

// CYCLE: end of template sampling from the region editor.
void ZaZoDadada::BackTrain() {}

// CYCLE: timed release of a mold alarm.
void ZaZoDadada::SlotClearNGAlarm() {}

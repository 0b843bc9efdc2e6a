// Timer handlers and notifications of the main window. Each handler that
// stops its own timer acts once per start of that timer.

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/WindowNotices.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "params/WizardPara.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QLabel>
#include <QTimer>

#include <chrono>

void ZaZoDadada::setOut(int channel, int on)
{
    if (channel == OutClamp)
        on = clampOut(on); // factory values in place of damaged parameters guard no mold
    if (gpControlIO)
        gpControlIO->IOSetOut(channel, on);
}

void ZaZoDadada::flashOut()
{
    if (gpControlIO)
        gpControlIO->IOFlashOut();
}

void ZaZoDadada::CheckInput(int i)
{
    if (i < 0 || i >= 8)
        return;
    // Pending at the next pass (Run), which no pass in between may drop
    // (one that ends in a nested event loop of an outer pass, or one that
    // a countdown holds up).
    filterPassed[i] = gpControlIO && gpControlIO->IOState(0, i) != 0;
}

void ZaZoDadada::TimerCheckInput0() { inputFilterTimers[0]->stop(); CheckInput(0); }
void ZaZoDadada::TimerCheckInput1() { inputFilterTimers[1]->stop(); CheckInput(1); }
void ZaZoDadada::TimerCheckInput2() { inputFilterTimers[2]->stop(); CheckInput(2); }
void ZaZoDadada::TimerCheckInput3() { inputFilterTimers[3]->stop(); CheckInput(3); }
void ZaZoDadada::TimerCheckInput4() { inputFilterTimers[4]->stop(); CheckInput(4); }
void ZaZoDadada::TimerCheckInput5() { inputFilterTimers[5]->stop(); CheckInput(5); }
void ZaZoDadada::TimerCheckInput6() { inputFilterTimers[6]->stop(); CheckInput(6); }
void ZaZoDadada::TimerCheckInput7() { inputFilterTimers[7]->stop(); CheckInput(7); }

void ZaZoDadada::TimerLogout()
{
    logoutTimer->stop();
    setLoginLevel(0);
}

void ZaZoDadada::TimerLCD()
{
    lcdTimer->stop();
    LCDOnOff(0);
}

void ZaZoDadada::TimerShow()
{
    showTimer->stop();
    if (uiState == 2) {
        cyclePhase = 3;
    } else {
        LEDOnOff(6, 1);
        LEDOnOff(7, 1);
        const WizardPara& para = *gpWPara;
        // The display moves on only when the result that ended is the one
        // shown; a detection evaluated in the meantime keeps its turn.
        if (recheckPending == 0 && lastDetect == runDetect && gDNum > 0) {
            if (para.sysFun == SysFunMultiDetect) {
                // The next enabled detection in cyclic order; none enabled:
                // the shown detection stays.
                for (int step = 1; step <= gDNum; ++step) {
                    const int r = (runDetect + step) % gDNum;
                    if (para.detectEnable[r]) {
                        runDetect = r;
                        break;
                    }
                }
            } else {
                int r = (runDetect + 1) % gDNum;
                if (r % 2 == 0 && para.isProductDetect == 0)
                    r = (r + 1) % gDNum;
                if (para.sysFun == SysFunTwoColor || para.sysFun == SysFunTurntable) {
                    if (para.moldSide == 0)
                        r = r % 2;
                    else if (para.moldSide == 1)
                        r = r % 2 + 2;
                }
                runDetect = r;
            }
        }
        cyclePhase = 3;
        if (uiState == 1) {
            uiState = 0;
            update();
        }
    }

    if (gisReTrain) {
        gisReTrain = false;
        for (int c = 0; c < numCamera; ++c) {
            CammerWidget* view = cameraWidgets[c];
            if (!view || !view->engine)
                continue;
            for (int d = 0; d < gDNum && d < 8; ++d) {
                if (!gpWPara->detectEnable[d])
                    continue;
                view->engine->CreateShape(d);
                view->engine->CreateHomoShape(d);
                view->engine->VarTrain(d);
            }
        }
    } else if (gisReShape) {
        gisReShape = false;
        for (int c = 0; c < numCamera; ++c) {
            CammerWidget* view = cameraWidgets[c];
            if (!view || !view->engine)
                continue;
            view->engine->CreateShape(1);
            view->engine->CreateHomoShape(1);
            view->engine->VarTrain(1);
        }
    }
}

void ZaZoDadada::InCheck()
{
    setOut(OutClamp, 1);
    flashOut();
    noInputTimer->stop();
    InsertRecord(LanText(335), QStringLiteral("info"));
    toolkit::Notices::show(LanText(335), window_notices::kNoInput);
    noInputWarned = true;
}

void ZaZoDadada::SlotDrawHint()
{
    drawHintTimer->stop();
    gDrawHint = 0;
    update();
}

void ZaZoDadada::OutTimerOutNG()
{
    outNGTimer->stop();
    if (!gpWPara->isProductNoThimble)
        setOut(OutThimble, 0);
    for (int ch = 4; ch <= 7; ++ch)
        setOut(ch, 0);
    flashOut();
}

void ZaZoDadada::OutTimerNotAllowClose()
{
    clampPulseTimer->stop();
    if (gpWPara->isOkNgPulse) {
        setOut(0, 0);
        setOut(1, 0);
        setOut(2, 0);
    } else if (gpWPara->ngClampPulse) {
        setOut(0, 0);
        // An alarm raised during the pulse (the next cycle's product check)
        // keeps its alarm output.
        if (uiState != 2)
            setOut(2, 0);
    } else if (runState != 3) {
        setOut(OutClamp, 1);
    }
    flashOut();
}

void ZaZoDadada::OutTimerNotAllowThimble()
{
    thimblePulseTimer->stop();
    if (gpWPara->isOkNgPulse) {
        setOut(0, 0);
        setOut(1, 0);
    } else if (runState != 3) {
        setOut(OutThimble, 1);
    }
    flashOut();
}

void ZaZoDadada::OutTimerSysFunc4Output()
{
    multiOutTimer->stop();
    if (gpWPara->sysFun == SysFunMultiDetect && multiOutPending.flag) {
        // Every output whose time has come is cut again (not only the one
        // released last, so an earlier detection's re-cut is not lost).
        const qint64 now = monoMs();
        bool any = false;
        for (int o = 0; o < 9; ++o) {
            if (multiRecutDue[o] == 0)
                continue;
            if (multiRecutDue[o] <= now + 1) {
                setOut(o, 1);
                multiRecutDue[o] = 0;
            } else {
                any = true;
            }
        }
        if (any) {
            scheduleMultiRecut();
        } else {
            multiOutPending.flag = 0;
            multiOutPending.output = -1;
        }
    } else {
        for (qint64& due : multiRecutDue)
            due = 0;
    }
    flashOut();
}

qint64 ZaZoDadada::monoMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ZaZoDadada::scheduleMultiRecut()
{
    qint64 earliest = 0;
    for (qint64 due : multiRecutDue)
        if (due != 0 && (earliest == 0 || due < earliest))
            earliest = due;
    if (earliest == 0)
        return;
    const qint64 wait = earliest - monoMs();
    multiOutTimer->start(int(qBound<qint64>(0, wait, kMaxTimerMs)));
}

void ZaZoDadada::outputsOff()
{
    setOut(OutThimble, 0);
    // The end of an ejector pulse does not silence an alarm raised meanwhile
    // (a mold NG soon after the product OK).
    if (uiState != 2)
        setOut(OutAlarm, 0);
    flashOut();
}

void ZaZoDadada::OutTimerReserveOutput()
{
    reserveOutputTimer->stop();
    setOut(OutReserve, 0);
    flashOut();
}

void ZaZoDadada::SlotTimerDelayOutput3()
{
    delayOutput3Timer->stop();
    setOut(4, 1);
    flashOut();
}

void ZaZoDadada::CheckTemp()
{
    if (gisTempAlarm) {
        setOut(OutAlarm, 1);
        resetAlarmTimer->start(1000);
    }
}

void ZaZoDadada::SlotResetAlarm()
{
    if (uiState != 2)
        setOut(OutAlarm, 0);
    resetAlarmTimer->stop();
}

void ZaZoDadada::TimerTempe()
{
    if (tempeCount == 2)
        tempeTimer->start(3600000);
    ++tempeCount;
}

void ZaZoDadada::TimerTempe1() { tempe1Timer->stop(); }

void ZaZoDadada::SlotFPS()
{
    if (runState == 3) {
        LEDOnOff(5, 1);
    } else {
        LEDOnOff(5, fpsBlink);
        fpsBlink = 1 - fpsBlink;
    }
    update();
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::onIOChange()
{
    if (runTimer)
        runTimer->start(1);
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZaZoDadada::onExportStart()
{
    // Text-table entry: the settings' data export running.
    constexpr int kDataExportText = 1953;
    if (statusLabel)
        statusLabel->setText(LanText(kDataExportText));
}

void ZaZoDadada::onExportFinish()
{
    if (statusLabel)
        statusLabel->setText(QString());
}

void ZaZoDadada::onExportProgress(int total, int done)
{
    // Text-table entry: the statistics export's progress in percent.
    constexpr int kExportProgressText = 1913;
    // The export reports a total of 0 when no day lies in the range.
    const int percent = total > 0 ? int(qint64(done) * 100 / total) : 0;
    if (statusLabel)
        statusLabel->setText(LanText(kExportProgressText).arg(percent));
}

void ZaZoDadada::onDiskState(bool present)
{
    // Text-table entries: the stick plugged in (record), pulled out (record
    // and box).
    constexpr int kStickInText = 1840;
    constexpr int kStickOutText = 1841;
    constexpr int kStickOutBox = 1842;
    if (present) {
        InsertRecord(LanText(kStickInText), QStringLiteral("info"));
        return;
    }
    if (gpWPara && gpWPara->lostUpanAlarm)
        toolkit::Notices::show(LanText(kStickOutBox));
    InsertRecord(LanText(kStickOutText), QStringLiteral("info"));
}

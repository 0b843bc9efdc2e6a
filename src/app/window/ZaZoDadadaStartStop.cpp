// The machine cycle: start, stop and cycle hooks (statistics, stop and
// start of detection, back to training, clearing the NG alarm, generation
// of regions from a template).

#include "app/window/ZaZoDadada.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/IndexButton.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadadaInternal.h"
#include "cameraview/CammerWidget.h"
#include "detect/DetectedRoiCache.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"
#include "toolkit/MessageBoxes.h"

#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <vector>

using window_internal::visible;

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
        if (clampOut(gpWPara->isStopNoClamp == 1 ? 1 : 0))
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
        filterPassed[i] = false;
        if (inputFilterTimers[i])
            inputFilterTimers[i]->stop();
    }
    // A rise kept for a countdown belongs to no cycle now: its cut ends with
    // the stop's word.
    if (gpControlIO)
        gpControlIO->dropKeptRises();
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
    // The release is the machine's and comes on time, whatever box waits
    // for the operator; the panel offers its unsaved edits when it can ask
    // (or after the answer to its own question, which is open now).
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

// The pictures the panel's sources show (templates, live alarm image, recent
// NG frames, stored result pictures), stepping through them, and the
// template operations: add the shown picture, delete the shown template,
// delete all but the first.
//
// Template files change only through the view (written in one piece, then
// taken into the slot) and every change is checked: when the disk refuses,
// the operator is warned and the slot stays as it was, so the slots in memory
// and the files agree.

#include "settings/regioneditor/DrawROIWidget.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

// Warnings of a template file the disk refused (write, delete).
constexpr int kTextTemplateWriteFailed = 1120;
constexpr int kTextTemplateDeleteFailed = 1121;

const WizardPara& para()
{
    static const WizardPara fallback;
    return gpWPara ? *gpWPara : fallback;
}

// Slot number of a "template<k>.bmp" file name, -1 for any other name.
int templateSlotOf(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^template(\\d+)\\.bmp$"));
    const QRegularExpressionMatch m = pattern.match(name);
    bool ok = false;
    const int k = m.hasMatch() ? m.captured(1).toInt(&ok) : -1;
    return ok ? k : -1;
}

int slotCount(const CammerWidget* view, int d)
{
    return qMin(gTempNum, int(view->templateUsed[d].size()));
}

} // namespace

void DrawROIWidget::GetTempTIme(int camera, int detection, int slot)
{
    const QFileInfo file(QStringLiteral("./cammer%1%2/template%3.bmp").arg(camera + 1).arg(detection + 1).arg(slot));
    gTempTime = file.exists() ? file.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")) : QString();
}

void DrawROIWidget::showTemplate()
{
    CammerWidget* view = shownView();
    const int d = win_->editDetect;
    if (!view || d < 0 || d >= CammerWidget::kDetections)
        return;
    const int k = view->shownTemplate;
    const bool held = k >= 0 && k < int(view->templates[d].size()) && k < int(view->templateUsed[d].size())
        && view->templateUsed[d][k] && view->templates[d][k];
    // Never sampled: the live picture, not the default pattern, so that the
    // operator sees what a sample would take (the view keeps it live).
    const uchar* picture = view->showsStandIn(d) ? view->rawFrame : held ? view->templates[d][k] : nullptr;
    if (picture && view->displayFrame) {
        std::memcpy(view->displayFrame, picture, size_t(view->frameBytes));
        if (gisColor && view->isColour() && view->planeFrame) {
            const cv::Mat colour(view->imageHeight, view->imageWidth, CV_8UC4, const_cast<uchar*>(picture));
            cv::Mat plane(view->imageHeight, view->imageWidth, CV_8UC1, view->planeFrame);
            if (gisGrayHue) {
                cv::cvtColor(colour, plane, cv::COLOR_RGBA2GRAY);
            } else {
                cv::Mat rgb, hsv;
                cv::cvtColor(colour, rgb, cv::COLOR_RGBA2RGB);
                cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
                cv::extractChannel(hsv, plane, 0);
            }
        }
    }
    GetTempTIme(win_->showCamera, d, k);
    view->update();
}

void DrawROIWidget::showSourcePicture(int s)
{
    CammerWidget* view = shownView();
    const int d = win_->editDetect;
    switch (s) {
    case 1: {
        showIgnoreButton->setText(LanText(64));
        if (win_->uiState != 2)
            break;
        // The alarmed picture stays on screen where the machine is not
        // released by a pulse of the alarmed detection.
        const WizardPara& P = para();
        const int r = win_->runDetect;
        const bool keep = P.isNoRefreshAfterAlarm && !P.isOkNgPulse
            && ((!P.ngThimblePulse && r == 0) || (!P.ngClampPulse && r == 1));
        for (int c = 0; c < numCamera && c < 8; ++c) {
            CammerWidget* v = win_->cameraWidgets[c];
            if (!v)
                continue;
            v->alarmBlink = 0;
            if (keep && v->displayFrame && v->checkFrame)
                std::memcpy(v->displayFrame, v->checkFrame, size_t(v->frameBytes));
        }
        break;
    }
    case 2:
        if (!view || d < 0 || d >= CammerWidget::kDetections)
            break;
        view->shownNgImage = 0;
        if (view->displayFrame && view->ngRing[d][0])
            std::memcpy(view->displayFrame, view->ngRing[d][0], size_t(view->frameBytes));
        view->update();
        break;
    case 3:
    case 4:
        recordIndex = 0;
        recordKindOk = s == 3;
        LoadPic();
        if (view)
            view->update();
        break;
    default:
        break;
    }
}

void DrawROIWidget::LoadPic()
{
    recordCamera = cameraCombo->currentIndex();
    if (recordCamera < 0 || recordCamera >= numCamera || recordCamera >= 8)
        recordCamera = 0;
    recordDetection = detectCombo->currentIndex();
    if (recordDetection < 0 || recordDetection >= gDNum || recordDetection >= 8)
        recordDetection = 0;
    // A new QDir each time: a kept one would answer from its cached listing.
    QDir folder(win_->resultDirs[recordCamera][recordDetection][recordKindOk ? 1 : 0].path());
    const QFileInfoList files
        = folder.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    recordCount = files.size();
    if (files.isEmpty()) {
        recordIndex = 0;
        recordName.clear();
        return;
    }
    recordIndex = qBound(0, recordIndex, recordCount - 1);
    const QFileInfo& file = files[recordIndex];
    recordName = file.completeBaseName();
    recordImage = QImage(file.filePath());
}

void DrawROIWidget::stepPicture(int direction)
{
    CammerWidget* view = shownView();
    const int d = win_->editDetect;
    if (!view || view->shownTemplate < 0 || view->shownTemplate >= gTempNum || d < 0 || d >= gDNum
        || d >= CammerWidget::kDetections)
        return;
    switch (gSource) {
    case 0:
        stepTemplate(direction);
        break;
    case 2:
        stepNgRing(view, direction);
        break;
    case 3:
    case 4:
        if (recordCount <= 0)
            return;
        recordIndex = (recordIndex + direction + recordCount) % recordCount;
        LoadPic();
        break;
    default:
        return;
    }
    view->update();
}

void DrawROIWidget::stepTemplate(int direction)
{
    CammerWidget* view = shownView();
    const int d = win_->editDetect;
    const int count = slotCount(view, d);
    int k = view->shownTemplate;
    if (k < 0 || k >= count)
        return;
    // At most one round: with no other used slot the shown one stays.
    for (int step = 0; step < count; ++step) {
        k = (k + direction + count) % count;
        if (view->templateUsed[d][k])
            break;
    }
    if (view->templateUsed[d][k])
        view->shownTemplate = k;
    showTemplate();
}

void DrawROIWidget::stepNgRing(CammerWidget* view, int direction)
{
    const int d = win_->editDetect;
    const int stored = qMin(view->ngRingCount[d], int(CammerWidget::kRingSize));
    int pos = 0;
    if (stored > 0)
        pos = (qBound(0, view->shownNgImage, stored - 1) + direction + stored) % stored;
    view->shownNgImage = pos;
    if (view->displayFrame && view->ngRing[d][pos])
        std::memcpy(view->displayFrame, view->ngRing[d][pos], size_t(view->frameBytes));
}

void DrawROIWidget::SlotTempLast()
{
    stepPicture(-1);
}

void DrawROIWidget::SlotTempNext()
{
    stepPicture(1);
}

void DrawROIWidget::SlotAddTemp()
{
    const WizardPara& P = para();
    const bool alarm = win_->uiState == 2;
    const bool alarmLive = alarm && gSource == 1;
    if (alarmLive) {
        const CammerWidget* view = shownView();
        if (!P.isAddAllTemplates && (!view || view->cameraOk)) {
            warn(LanText(107));
            return;
        }
        if (P.isDoorClearsAlarm && !gisSafeDoorOpen) {
            warn(LanText(195));
            return;
        }
    }
    if (gTempNum < 2) {
        warn(LanText(258));
        return;
    }
    if (P.isPswAddTemplate && win_->CheckPassword() == 0)
        return;
    const int d = alarmLive ? win_->runDetect : win_->editDetect;
    if (!ask(LanText(108)))
        return;
    const int shown = win_->showCamera;
    if (shown < 0 || shown > numCamera)
        return;
    if (alarm ? !(gSource == 1 || gSource == 2) : gSource != 2)
        return;
    if (shown == numCamera) {
        for (int c = 0; c < numCamera && c < 8; ++c)
            AddTemp(c, d);
    } else {
        AddTemp(shown, d);
    }
    if (gSource == 1)
        SlotReCheck();
}

int DrawROIWidget::newTemplateSlot(CammerWidget* view, int d)
{
    const int count = slotCount(view, d);
    if (count < 2)
        return -1;
    auto firstFree = [&] {
        for (int k = 1; k < count; ++k)
            if (!view->templateUsed[d][k])
                return k;
        return -1;
    };
    if (view->templateCount[d] < gTempNum) {
        const int k = firstFree();
        if (k > 0)
            return k;
        // Every slot is taken although the count says otherwise: the flags
        // hold, and the oldest template makes room.
        int used = 0;
        for (int k2 = 0; k2 < count; ++k2)
            used += view->templateUsed[d][k2] ? 1 : 0;
        view->templateCount[d] = used;
    }
    // The oldest template but the first (template0.bmp) is replaced.
    const QFileInfoList files = QDir(view->detectFolder(d))
                                    .entryInfoList({QStringLiteral("template*.bmp")}, QDir::Files,
                                                   QDir::Time | QDir::Reversed);
    int k = -1;
    QString oldest;
    if (files.size() >= 2) {
        oldest = files[files[0].fileName() == QLatin1String("template0.bmp") ? 1 : 0].filePath();
        k = templateSlotOf(QFileInfo(oldest).fileName());
    }
    if (k < 1) {
        const int free = firstFree();
        return free > 0 ? free : count - 1;
    }
    if (k < count)
        return k;
    // Left from a larger template count: removed, its place is the last slot.
    if (!QFile::remove(oldest))
        qWarning().noquote() << "cannot delete" << oldest;
    return count - 1;
}

void DrawROIWidget::AddTemp(int c, int d)
{
    if (c < 0 || c >= numCamera || c >= 8 || d < 0 || d >= CammerWidget::kDetections)
        return;
    CammerWidget* view = win_->cameraWidgets[c];
    const bool fromNg = gSource == 2;
    if (!view || !(fromNg || !view->cameraOk))
        return;
    const uchar* picture = fromNg ? view->ngRing[d][qBound(0, view->shownNgImage, CammerWidget::kRingSize - 1)]
                                  : view->checkFrame;
    const int k = newTemplateSlot(view, d);
    if (!picture || k < 1)
        return;
    if (!view->saveTemplateFrame(d, k, picture)) {
        warn(LanText(kTextTemplateWriteFailed).arg(view->templatePath(d, k)));
        return;
    }
    if (fromNg) {
        // Trained with the next save of the edits.
        retrainPending[c] = true;
    } else {
        if (view->engine)
            view->engine->VarTrain(win_->runDetect);
        view->detectDone[d] = true;
        if (win_->camDetState[c][d] == 3)
            win_->camDetState[c][d] = 5;
    }
    win_->InsertRecord(LanText(109).arg(c + 1), QStringLiteral("operate"));
}

void DrawROIWidget::SlotTempDeleteCur()
{
    CammerWidget* view = shownView();
    const int d = win_->editDetect;
    if (!view || gSource != 0 || d < 0 || d >= CammerWidget::kDetections)
        return;
    const int k = view->shownTemplate;
    if (k == 0) {
        warn(LanText(68));
        return;
    }
    if (k < 0 || k >= slotCount(view, d) || !ask(LanText(69)))
        return;
    view = shownView();
    if (!view)
        return;
    const QString file = view->templatePath(d, k);
    if (QFileInfo::exists(file) && !QFile::remove(file)) {
        warn(LanText(kTextTemplateDeleteFailed).arg(file));
        return;
    }
    if (view->templateUsed[d][k]) {
        view->templateUsed[d][k] = 0;
        view->templateCount[d] = qMax(0, view->templateCount[d] - 1);
        view->releaseTemplate(d, k);
    }
    retrainPending[view->cameraNo] = true;
    SlotTempNext();
    win_->InsertRecord(LanText(70).arg(view->cameraNo + 1).arg(k + 1), QStringLiteral("operate"));
}

void DrawROIWidget::SlotTempDeleteAll()
{
    const bool everyCamera = !para().sampleSeparately || win_->showCamera >= numCamera;
    QJsonArray cameras;
    QJsonArray detections;
    QString refused;
    for (int c = 0; c < numCamera && c < 8; ++c) {
        CammerWidget* view = win_->cameraWidgets[c];
        if (!view || !(everyCamera || c == win_->showCamera))
            continue;
        for (int j = 0; j < gDNum && j < CammerWidget::kDetections; ++j) {
            view->shownTemplate = 0;
            retrainPending[c] = true;
            const int count = int(view->templateUsed[j].size());
            std::vector<bool> kept(size_t(count), false);
            QDir folder(view->detectFolder(j));
            for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("template*")}, QDir::Files)) {
                if (file.fileName().contains(QLatin1String("template0.bmp")) || QFile::remove(file.filePath()))
                    continue;
                refused = file.filePath();
                const int k = templateSlotOf(file.fileName());
                if (k >= 0 && k < count)
                    kept[size_t(k)] = true;
            }
            int used = 0;
            for (int k = 0; k < count; ++k) {
                if (k > 0 && !kept[size_t(k)] && view->templateUsed[j][k]) {
                    view->templateUsed[j][k] = 0;
                    view->releaseTemplate(j, k);
                }
                used += view->templateUsed[j][k] ? 1 : 0;
            }
            view->templateCount[j] = used;
            cameras.append(view->cameraNo);
            detections.append(j);
        }
    }
    if (!refused.isEmpty())
        warn(LanText(kTextTemplateDeleteFailed).arg(refused));
    const QJsonObject change{{QStringLiteral("camera"), cameras}, {QStringLiteral("detect"), detections}};
    if (services::hooks().syncTemplateList)
        services::hooks().syncTemplateList(change);
    else
        services::notAvailable("Companion link");
    win_->InsertRecord(LanText(71), QStringLiteral("run"));
}

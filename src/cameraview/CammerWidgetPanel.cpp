// The region parameter panel of the camera view: layout and visibility, the
// function cycle with its defaults, the three parameter sliders with their
// packed halves and the preview, the output choice, fine adjustment of the
// selected region, and the copy of region sets between detections.
//
// Showing a region never changes it: the sliders are filled with their
// signals blocked, and A, B and C are written only when the operator moves a
// slider.

#include "cameraview/CammerWidget.h"

#include "cameraview/LiveSet.h"
#include "cameraview/ParamSlider.h"
#include "cameraview/RegionShapes.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"

#include <QAbstractSlider>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

using namespace regionshape;

namespace {

// Text of the move-mode button by move mode: the next mode's action.
constexpr int kMoveModeText[3] = {12, 32, 34};

// Functions offered by the parameter set, indexed by RoiFunc 0..10.
std::vector<bool> offeredFunctions(const WizardPara& p)
{
    return {p.isDefectDetect != 0, p.isSpotDetect != 0,   p.isIgnoreArea != 0, p.isManualLocate != 0,
            p.isBlackArea != 0,    p.isWhiteArea != 0,    p.isSimilarity != 0, p.isWhiteCount != 0,
            p.isBlackCount != 0,   p.isColorSpot != 0,    p.isAngleCorrect != 0};
}

bool hasPreview(int f)
{
    return f == FuncSpot || f == FuncBlackArea || f == FuncWhiteArea || f == FuncWhiteCount
           || f == FuncBlackCount || f == FuncColorSpot;
}

int low16(int v) { return int(uint(v) & 0xffffu); }
int high16(int v) { return int((uint(v) >> 16) & 0xffffu); }
int withLow16(int v, int half) { return int((uint(v) & 0xffff0000u) | (uint(half) & 0xffffu)); }
int withHigh16(int v, int half) { return int((uint(v) & 0xffffu) | ((uint(half) & 0xffffu) << 16)); }

// The button's own font size, made smaller (down to 14 px) where its text
// would not fit its width.
void fitText(ColorButton* b)
{
    int size = ColorButton::fontSizeFor(b->style(), gLan);
    QFont font = b->font();
    const QStringList lines = b->text().split(QLatin1Char('\n'));
    auto widest = [&lines](const QFontMetrics& fm) {
        int w = 0;
        for (const QString& line : lines)
            w = qMax(w, fm.horizontalAdvance(line));
        return w;
    };
    for (; size > 14; --size) {
        font.setPixelSize(size);
        if (widest(QFontMetrics(font)) <= b->width() - 8)
            break;
    }
    if (b->property("fittedSize").toInt() != size) {
        b->setProperty("fittedSize", size);
        b->setStyleSheet(ColorButton::styleSheetFor(size));
    }
}

// x ranges (inclusive) of the button row: gLan != 3, gLan = 3.
struct RowPlace {
    int left[2];
    int right[2];
};

} // namespace

bool CammerWidget::GetFuncInitParam(int func, int& a, int& b, int& c)
{
    const WizardPara& para = viewLiveSet();
    switch (func) {
    case FuncDefect:
        a = 45, b = para.alarmArea, c = para.filterSize;
        return true;
    case FuncSpot:
        a = 80, b = 500, c = 12800;
        return true;
    case FuncIgnore:
        a = 0, b = 0, c = 30;
        return true;
    case FuncLocate:
        a = 10, b = 0, c = 1;
        return true;
    case FuncBlackArea:
        a = 50, b = 100;
        return true;
    case FuncWhiteArea:
        a = 200, b = 100;
        return true;
    case FuncSimilarity:
        a = 80;
        return true;
    case FuncWhiteCount:
    case FuncBlackCount:
        a = 128, b = 6553601, c = 1;
        return true;
    case FuncColorSpot:
        a = b = c = 6553601;
        return true;
    case FuncAngle:
        a = b = c = 1;
        return true;
    default:
        a = 45, b = para.alarmArea, c = para.filterSize;
        return false;
    }
}

// ---------------------------------------------------------------- layout

void CammerWidget::ShowHideROIPara()
{
    previewShown = false;
    QWidget* const params[] = {sensitivitySlider, areaSlider, minWHSlider, funcLabel, funcButton, paraShowButton,
                               objectButton, add10Button, add1Button, sub1Button, sub10Button, nextRoiButton,
                               syncParamButton, outputCombo};
    QWidget* const moves[] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveModeButton};
    const int g = editIndex();
    if (!editModel || !validRoi(selectedRoi)) {
        for (QWidget* w : params)
            w->hide();
        for (QWidget* w : moves)
            w->hide();
        {
            const QSignalBlocker quiet(moveToggleButton);
            moveToggleButton->setChecked(false);
        }
        moveToggleButton->hide();
        moveMode = 0;
        adjustTarget = 0;
        moveModeButton->setText(LanText(kMoveModeText[0]));
        update();
        return;
    }

    const WizardPara& para = viewLiveSet();
    const CammerSingleton& m = *editModel;
    const int r = selectedRoi;
    const int f = m.roiFunc[g][r];
    int visibleSliders = 0;
    if (moveMode != 0) {
        for (QWidget* w : params)
            w->hide();
    } else {
        const bool all = para.isShowAllPara != 0;
        sensitivitySlider->setVisible(f != FuncIgnore && f != FuncLocate);
        const bool showB = !(f == FuncIgnore || f == FuncLocate || f == FuncSimilarity || (f == FuncDefect && !all));
        const bool showC = !((f >= FuncIgnore && f <= FuncSimilarity) || (f == FuncDefect && !all));
        areaSlider->setVisible(showB);
        minWHSlider->setVisible(showC);
        visibleSliders = int(showB) + int(showC);
        const std::vector<bool> offered = offeredFunctions(para);
        const bool choice = std::any_of(offered.begin() + 1, offered.end(), [](bool on) { return on; });
        funcButton->setVisible(choice);
        funcLabel->setVisible(choice);
        for (QWidget* w : {objectButton, add10Button, add1Button, sub1Button, sub10Button, nextRoiButton,
                           syncParamButton})
            w->show();
        if (g == 0 && para.ngThimblePulse != 0) {
            const QSignalBlocker quiet(outputCombo);
            outputCombo->setCurrentIndex(qBound(0, m.roiOutput[r], 3));
            outputCombo->show();
        } else {
            outputCombo->hide();
        }
        paraShowButton->setVisible(f == FuncSpot || f == FuncWhiteCount || f == FuncBlackCount || f == FuncColorSpot);
    }
    placePanel(g, r, visibleSliders);

    showUpper = false;
    fillSliders(f);

    moveToggleButton->show();
    const bool fine = moveToggleButton->isChecked();
    moveToggleButton->setText(LanText(fine ? 359 : 1040));
    for (QWidget* w : moves)
        w->setVisible(fine);

    const int shape = m.roiShape[g][r];
    const bool ringRadius = shape == ShapeCircle && (adjustTarget == 0 || adjustTarget == 1);
    const char* const radiusSteps[4] = {"+10", "+1", "-1", "-10"};
    const char* const pointSteps[4] = {"Y -1", "X -1", "Y +1", "X +1"};
    ColorButton* const steps[4] = {add10Button, add1Button, sub1Button, sub10Button};
    for (int k = 0; k < 4; ++k)
        steps[k]->setText(QString::fromLatin1(ringRadius ? radiusSteps[k] : pointSteps[k]));

    if (shape == ShapeRect)
        objectButton->setText(LanText(adjustTarget == 1 ? 29 : 30));
    else if (shape == ShapeCircle)
        objectButton->setText(LanText(adjustTarget == 1 ? 26 : adjustTarget == 2 ? 27 : 28));
    else
        objectButton->setText(LanText(31).arg(adjustTarget + 1));
    moveModeButton->setText(LanText(kMoveModeText[qBound(0, moveMode, 2)]));
    // Fixed captions too, so the panel follows a change of language.
    funcLabel->setText(LanText(2));
    paraShowButton->setText(LanText(3));
    nextRoiButton->setText(LanText(4));
    syncParamButton->setText(LanText(1048));
    for (ColorButton* b : {funcButton, paraShowButton, nextRoiButton, objectButton, add10Button, add1Button,
                           sub1Button, sub10Button, syncParamButton, moveToggleButton, moveUpButton, moveDownButton,
                           moveLeftButton, moveRightButton, moveModeButton})
        fitText(b);
    update();

    if (moveMode == 0 && hasPreview(f))
        runPreview();
}

void CammerWidget::placePanel(int g, int r, int visibleSliders)
{
    const CammerSingleton& m = *editModel;
    QRect box;
    if (!imageBox(m, g, r, &box))
        box = QRect();
    const int top = int(box.top() * fullScaleY);
    const int bottom = int((box.bottom() + 1) * fullScaleY);
    const int H = 51 * (2 + visibleSliders);
    const int Z = H + 20;
    const int fallback = gShowH - 70 - H;
    int e = 0;
    if (Z < top - 40) {
        e = top - Z;
    } else if (H + bottom + 20 < gShowH - 70) {
        e = bottom + 20;
    } else {
        const int shape = m.roiShape[g][r];
        if (shape == ShapeRect) {
            e = top + 20;
        } else if (shape == ShapeCircle) {
            const Circle& c = m.circles[g][r];
            e = Z < c.radius ? c.center.y() - Z : fallback;
        } else {
            std::vector<int> ys;
            for (const QPoint& v : m.polygons[g][r].points())
                ys.push_back(v.y());
            std::sort(ys.begin(), ys.end());
            e = fallback;
            if (!ys.empty() && Z < ys[0]) {
                e = ys[0] - Z;
            } else {
                for (size_t i = 1; i < ys.size(); ++i)
                    if (ys[i] - ys[i - 1] > Z) {
                        e = ys[i] - Z;
                        break;
                    }
            }
        }
    }

    const int sliderRight = gShowW / 2 + 424;
    sensitivitySlider->setGeometry(QRect(QPoint(400, e), QPoint(sliderRight, e + 44)));
    for (QAbstractSlider* s : {areaSlider, minWHSlider})
        if (!s->isHidden()) {
            e += 50;
            s->setGeometry(QRect(QPoint(400, e), QPoint(sliderRight, e + 44)));
        }

    static const RowPlace row[] = {
        {{400, 400}, {479, 479}},    {{483, 483}, {602, 602}},    {{606, 606}, {725, 785}},
        {{729, 789}, {793, 853}},    {{797, 857}, {916, 1036}},   {{920, 1040}, {1009, 1129}},
        {{1013, 1133}, {1102, 1222}}, {{1106, 1226}, {1195, 1315}}, {{1199, 1319}, {1288, 1408}},
        {{1292, 1412}, {1381, 1501}},
    };
    QWidget* const widgets[] = {funcLabel,     funcButton,  paraShowButton, outputCombo, nextRoiButton,
                                objectButton,  add10Button, add1Button,     sub1Button,  sub10Button};
    const int lan = gLan == 3 ? 1 : 0;
    for (int i = 0; i < 10; ++i)
        widgets[i]->setGeometry(QRect(QPoint(row[i].left[lan], e + 50), QPoint(row[i].right[lan], e + 94)));
}

void CammerWidget::fillSliders(int f)
{
    const CammerSingleton& m = *editModel;
    const int g = editIndex();
    const int r = selectedRoi;
    const int A = m.paramA[g][r], B = m.paramB[g][r], C = m.paramC[g][r];
    const QString reserved = LanText(16);
    int text = 25;
    switch (f) {
    case FuncSpot:
        resetParamSlider(sensitivitySlider, 0, 999999, A, LanText(13));
        resetParamSlider(areaSlider, 0, 999999, B, LanText(14));
        resetParamSlider(minWHSlider, 0, 255, C & 0xff, LanText(10));
        text = 15;
        break;
    case FuncIgnore:
        resetParamSlider(sensitivitySlider, 0, 255, A, reserved);
        resetParamSlider(areaSlider, 0, 255, B, reserved);
        resetParamSlider(minWHSlider, 0, 255, C, reserved);
        text = 17;
        break;
    case FuncLocate:
        resetParamSlider(sensitivitySlider, 0, 100, A, reserved);
        resetParamSlider(areaSlider, 0, 10, B, reserved);
        resetParamSlider(minWHSlider, 0, 10, C, reserved);
        text = 21;
        break;
    case FuncBlackArea:
    case FuncWhiteArea:
    case FuncSimilarity:
        resetParamSlider(sensitivitySlider, 0, f == FuncSimilarity ? 100 : 255, A,
                         LanText(f == FuncBlackArea ? 11 : f == FuncWhiteArea ? 10 : 362));
        resetParamSlider(areaSlider, 0, 50000, B, LanText(24));
        resetParamSlider(minWHSlider, 0, 255, C, reserved);
        text = f == FuncBlackArea ? 392 : f == FuncWhiteArea ? 393 : 398;
        break;
    case FuncWhiteCount:
    case FuncBlackCount:
        resetParamSlider(sensitivitySlider, 0, 255, A, LanText(f == FuncWhiteCount ? 10 : 11));
        resetParamSlider(areaSlider, 0, 100, low16(B), LanText(627));
        resetParamSlider(minWHSlider, 1, 100, C, LanText(22));
        text = f == FuncWhiteCount ? 521 : 626;
        break;
    case FuncColorSpot:
        resetParamSlider(sensitivitySlider, 0, 255, low16(A), LanText(1041));
        resetParamSlider(areaSlider, 0, 255, low16(B), LanText(1042));
        resetParamSlider(minWHSlider, 0, 255, low16(C), LanText(1043));
        text = 1047;
        break;
    case FuncAngle:
        resetParamSlider(sensitivitySlider, 1, 2, A, reserved);
        resetParamSlider(areaSlider, 1, 2, B, reserved);
        resetParamSlider(minWHSlider, 1, 2, C, reserved);
        text = 583;
        break;
    default:
        resetParamSlider(sensitivitySlider, 0, 100, A, LanText(23));
        resetParamSlider(areaSlider, 0, 1000, B, LanText(24));
        resetParamSlider(minWHSlider, 1, 10, C, LanText(22));
        break;
    }
    funcButton->setText(LanText(text));
}

void CammerWidget::runPreview()
{
    if (engine && validRoi(selectedRoi))
        engine->RunTest(editIndex(), selectedRoi);
}

// ---------------------------------------------------------------- function and sliders

void CammerWidget::SlotChangeFunc()
{
    if (!editModel || !validRoi(selectedRoi))
        return;
    const int g = editIndex();
    const int current = editModel->roiFunc[g][selectedRoi];
    const std::vector<bool> offered = offeredFunctions(viewLiveSet());
    const int start = current >= 0 && current <= 10 ? current + 1 : 0;
    int next = current;
    for (int i = 0; i < 11; ++i) {
        const int f = (start + i) % 11;
        if (offered[size_t(f)]) {
            next = f;
            break;
        }
    }
    int a = 0, b = 0, c = 0;
    GetFuncInitParam(next, a, b, c);
    editModel->roiFunc[g][selectedRoi] = next;
    editModel->paramA[g][selectedRoi] = a;
    editModel->paramB[g][selectedRoi] = b;
    editModel->paramC[g][selectedRoi] = c;
    ShowHideROIPara();
    showUpper = false;
}

void CammerWidget::SlotChangeParaShow()
{
    if (!editModel || !validRoi(selectedRoi))
        return;
    showUpper = !showUpper;
    const int g = editIndex();
    const int r = selectedRoi;
    const int A = editModel->paramA[g][r], B = editModel->paramB[g][r], C = editModel->paramC[g][r];
    switch (editModel->roiFunc[g][r]) {
    case FuncSpot:
        resetParamSlider(minWHSlider, 0, 255, showUpper ? (C >> 8) & 0xff : C & 0xff, LanText(showUpper ? 11 : 10));
        break;
    case FuncWhiteCount:
    case FuncBlackCount:
        resetParamSlider(areaSlider, 0, 100, showUpper ? high16(B) : low16(B), LanText(showUpper ? 628 : 627));
        break;
    case FuncColorSpot:
        resetParamSlider(sensitivitySlider, 0, 255, showUpper ? high16(A) : low16(A), LanText(showUpper ? 1044 : 1041));
        resetParamSlider(areaSlider, 0, 255, showUpper ? high16(B) : low16(B), LanText(showUpper ? 1045 : 1042));
        resetParamSlider(minWHSlider, 0, 255, showUpper ? high16(C) : low16(C), LanText(showUpper ? 1046 : 1043));
        break;
    default:
        break;
    }
    update();
}

void CammerWidget::writeSlider(int which, int v)
{
    if (!editModel || !validRoi(selectedRoi))
        return;
    const int g = editIndex();
    const int f = editModel->roiFunc[g][selectedRoi];
    int* const params[3] = {&editModel->paramA[g][selectedRoi], &editModel->paramB[g][selectedRoi],
                            &editModel->paramC[g][selectedRoi]};
    int& p = *params[which];
    // Packed in 16-bit halves: the colour spot's A, B and C, the counts' B.
    const bool halves = f == FuncColorSpot || (which == 1 && (f == FuncWhiteCount || f == FuncBlackCount));
    if (halves)
        p = showUpper ? withHigh16(p, v) : withLow16(p, v);
    else if (which == 2 && f == FuncSpot)  // grey range: low byte minimum, next byte maximum
        p = showUpper ? int((uint(p) & ~0xff00u) | ((uint(v) & 0xffu) << 8)) : int((uint(p) & ~0xffu) | (uint(v) & 0xffu));
    else
        p = v;
    runPreview();
}

void CammerWidget::SlotSensitivity(int v) { writeSlider(0, v); }
void CammerWidget::SlotArea(int v) { writeSlider(1, v); }
void CammerWidget::SlotMinWH(int v) { writeSlider(2, v); }

void CammerWidget::SlotOutN(int n)
{
    if (editModel && editIndex() == 0 && validRoi(selectedRoi))
        editModel->roiOutput[selectedRoi] = n;
}

void CammerWidget::SlotSyncParam()
{
    if (!editModel || !validRoi(selectedRoi))
        return;
    editModel->syncParam(selectedRoi, editIndex());
    update();
}

// ---------------------------------------------------------------- choice and fine adjustment

void CammerWidget::SlotNextROI()
{
    if (!editModel)
        return;
    const int g = editIndex();
    const int count = editCount();
    const int start = validRoi(selectedRoi) ? selectedRoi + 1 : 0;
    for (int i = 0; i < count; ++i) {
        const int r = (start + i) % count;
        if (hit(*editModel, g, r, hitPoint)) {
            DeselectROI();
            setCurRoi(r);
            setSelected(*editModel, g, r, true);
            ShowHideROIPara();
            update();
            return;
        }
    }
}

void CammerWidget::SlotChangeObject()
{
    if (!editModel || !validRoi(selectedRoi))
        return;
    const int g = editIndex();
    const int shape = editModel->roiShape[g][selectedRoi];
    const int targets = shape == ShapeRect ? 2 : shape == ShapeCircle ? 3 : editModel->polygons[g][selectedRoi].count();
    ++adjustTarget;
    if (adjustTarget >= targets)
        adjustTarget = 0;
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotAdd10() { SlotSize(0); }
void CammerWidget::SlotAdd1() { SlotSize(1); }
void CammerWidget::SlotSub1() { SlotSize(2); }
void CammerWidget::SlotSub10() { SlotSize(3); }

void CammerWidget::SlotSize(int k)
{
    if (!editModel || !validRoi(selectedRoi) || k < 0 || k > 3)
        return;
    static const QPoint step[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    static const int radiusStep[4] = {10, 1, -1, -10};
    const int g = editIndex();
    const int r = selectedRoi;
    CammerSingleton& m = *editModel;
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect) {
        QRect& rc = m.rects[g][r].rect;
        if (adjustTarget == 0)
            rc.setTopLeft(rc.topLeft() + step[k]);
        else
            rc.setBottomRight(rc.bottomRight() + step[k]);
        CheckInRange(&rc, false);
    } else if (shape == ShapeCircle) {
        Circle& c = m.circles[g][r];
        if (adjustTarget == 0) {
            c.innerRadius += radiusStep[k];
        } else {
            if (adjustTarget == 1)
                c.radius += radiusStep[k];
            else
                c.center += step[k];
            c.UpdateRect();
        }
        CheckInRange(&c.rect, false);
        c.UpdateAll();
    } else {
        RePolygon& poly = m.polygons[g][r];
        if (adjustTarget >= poly.count())
            return;
        int x = poly.point(adjustTarget).x() + step[k].x();
        int y = poly.point(adjustTarget).y() + step[k].y();
        CheckInRange(&x, 1);
        CheckInRange(&y, 0);
        poly.setPoint(adjustTarget, QPoint(x, y));
    }
    refreshRoi(g, r);
    update();
}

// ---------------------------------------------------------------- copies between detections

void CammerWidget::CopyPara()
{
    if (!liveModel)
        return;
    CammerSingleton& m = *liveModel;
    auto copy = [this, &m](int s, int t) {
        const int count = qBound(0, m.roiCount[s], int(kMaxRois));
        m.roiCount[t] = count;
        for (int i = 0; i < count; ++i) {
            copyShape(m, s, i, t, i);
            setSelected(m, t, i, false);
            roiMasks[t][i] = roiMasks[s][i];
            m.paramC[t][i] = m.paramC[s][i];
            m.paramA[t][i] = m.paramA[s][i];
            m.paramB[t][i] = m.paramB[s][i];
            m.roiFunc[t][i] = m.roiFunc[s][i];
        }
    };
    switch (viewLiveSet().sysFun) {
    case SysFunStandard:
        copy(0, 1);
        break;
    case SysFunTwoColor:
    case SysFunTurntable:
        copy(0, 2);
        copy(1, 3);
        break;
    default:
        break;
    }
}

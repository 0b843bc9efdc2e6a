// Region operations of the camera view's editing: selection and hit tests,
// new regions (dragged shapes, polygons, copies), moving by buttons,
// deletion and the hand-over of region masks between the live model and the
// edit copy.

#include "cameraview/CammerWidget.h"

#include "cameraview/LiveSet.h"
#include "cameraview/RegionShapes.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "toolkit/MessageBoxes.h"

#include <QDebug>

#include <algorithm>

using namespace regionshape;

namespace {

constexpr int kMaxRegions = CammerSingleton::kMaxRois;
constexpr int kPolygonLimit = CammerWidget::kMaxPolygonPoints - 1;

// First function offered for a detection's first region.
int firstFunction(const WizardPara& para)
{
    if (para.isSpotDetect)
        return FuncSpot;
    const std::pair<int, int> offered[] = {
        {para.isBlackArea, FuncBlackArea}, {para.isWhiteArea, FuncWhiteArea},
        {para.isSimilarity, FuncSimilarity}, {para.isWhiteCount, FuncWhiteCount},
        {para.isBlackCount, FuncBlackCount}, {para.isColorSpot, FuncColorSpot},
    };
    for (const auto& f : offered)
        if (f.first)
            return f.second;
    return FuncDefect;
}

} // namespace

void CammerWidget::warnOperator(int entry)
{
    if (gpWarnBox) {
        gpWarnBox->setText(LanText(entry));
        gpWarnBox->exec();
    } else {
        qWarning().noquote() << LanText(entry);
    }
}

bool CammerWidget::roomForRegion()
{
    if (editCount() < kMaxRegions)
        return true;
    warnOperator(36);
    return false;
}

bool CammerWidget::askOperator(int entry)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(LanText(entry));
    return gpChooseBox->exec() == 1;
}

// ---------------------------------------------------------------- selection

void CammerWidget::DeselectROI()
{
    touchState = 0;
    polygonActive = false;
    if (viewLiveSet().isContinuousDraw == 0) {
        if (host_)
            host_->setDrawMode(0);
        polygonCount = 0;
    }
    if (validRoi(selectedRoi)) {
        setSelected(*editModel, editIndex(), selectedRoi, false);
        setCurRoi(-1);
    }
}

bool CammerWidget::GetSelectedRect()
{
    const int g = editIndex();
    for (int r = 0; r < editCount(); ++r)
        if (isSelected(*editModel, g, r)) {
            setCurRoi(r);
            return true;
        }
    return false;
}

bool CammerWidget::PtInRegion(QPoint p)
{
    return validRoi(selectedRoi) && hit(*editModel, editIndex(), selectedRoi, p);
}

bool CammerWidget::PtInRect(QPoint p)
{
    const int count = editCount();
    const int start = validRoi(selectedRoi) ? selectedRoi : 0;
    for (int i = 0; i < count; ++i) {
        const int r = (start + i) % count;
        if (hit(*editModel, editIndex(), r, p)) {
            setCurRoi(r);
            hitPoint = p;
            return true;
        }
    }
    return false;
}

bool CammerWidget::PtInRectMove(QPoint p)
{
    for (int r = 0; r < editCount(); ++r)
        if (hit(*editModel, editIndex(), r, p))
            return true;
    return false;
}

// ---------------------------------------------------------------- new regions

void CammerWidget::initNewRoi(int g, int n)
{
    CammerSingleton& m = *editModel;
    if (n > 0) {
        m.paramA[g][n] = m.paramA[g][n - 1];
        m.paramB[g][n] = m.paramB[g][n - 1];
        m.paramC[g][n] = m.paramC[g][n - 1];
        m.roiFunc[g][n] = m.roiFunc[g][n - 1];
    } else {
        const int f = firstFunction(viewLiveSet());
        int a = 0, b = 0, c = 0;
        GetFuncInitParam(f, a, b, c);
        m.roiFunc[g][n] = f;
        m.paramA[g][n] = a;
        m.paramB[g][n] = b;
        m.paramC[g][n] = c;
    }
    ngArea[g][n] = 0;
    if (g == 0)
        m.roiOutput[n] = 0;
    m.roiCount[g] = n + 1;
    if (validRoi(selectedRoi))
        setSelected(m, g, selectedRoi, false);
    setSelected(m, g, n, true);
    setCurRoi(n);
}

void CammerWidget::addDraggedShape()
{
    const int g = editIndex();
    const int n = editCount();
    CammerSingleton& m = *editModel;
    if (host_->drawMode() == 4) {
        m.circles[g][n] = drawCircle;
        m.roiShape[g][n] = ShapeCircle;
    } else if (viewLiveSet().isRectToQuad != 0) {
        const QRect& rc = drawRect.rect;
        const QPoint quad[4] = {rc.topLeft(), rc.topRight(), rc.bottomRight(), rc.bottomLeft()};
        m.polygons[g][n] = RePolygon(4, quad);
        m.polygons[g][n].SetHand(false);
        m.roiShape[g][n] = ShapePolygon;
    } else {
        m.rects[g][n] = drawRect;
        m.roiShape[g][n] = ShapeRect;
    }
    refreshRoi(g, n);
    initNewRoi(g, n);
}

void CammerWidget::SavePolygon()
{
    if (!host_ || !editModel || touchState != 1 || host_->drawMode() != 2)
        return;
    if (!roomForRegion())
        return;
    const int g = editIndex();
    const int n = editCount();
    if (polygonCount < 3) {
        polygonCount = 0;
        return;
    }
    const bool gesture = host_->gestureMode();
    editModel->polygons[g][n] = RePolygon(qMin(polygonCount, kPolygonLimit), polygonPoints);
    editModel->polygons[g][n].SetHand(gesture);
    editModel->roiShape[g][n] = ShapePolygon;
    refreshRoi(g, n);
    initNewRoi(g, n);

    polygonActive = false;
    touchState = 0;
    if (!(viewLiveSet().isContinuousDraw != 0 && gesture))
        host_->setDrawMode(0);
    polygonCount = 0;
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotCopyArea(QPoint p)
{
    if (!host_ || !editModel || editCount() == 0 || !askOperator(38) || !roomForRegion())
        return;
    const int g = editIndex();
    const int n = editCount();
    int src = n - 1;
    if (validRoi(selectedRoi))
        src = selectedRoi;
    else if (validRoi(lastSelectedRoi))
        src = lastSelectedRoi;
    setCurRoi(src);

    CammerSingleton& m = *editModel;
    copyShape(m, g, src, g, n);
    const int shape = m.roiShape[g][n];
    if (shape == ShapeRect || shape == ShapeCircle) {
        QRect& box = shape == ShapeRect ? m.rects[g][n].rect : m.circles[g][n].rect;
        box.translate(p - QPoint((box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2));
        CheckInRange(&box, true);
        if (shape == ShapeCircle)
            m.circles[g][n].UpdateAll();
    } else {
        // The first vertex lands on p; then the outline is shifted inside the
        // screen whole, so the copy keeps its shape.
        RePolygon& poly = m.polygons[g][n];
        QPoint d = p - poly.point(0);
        if (poly.count() > 0) {
            const auto& pts = poly.points();
            const auto xs = std::minmax_element(pts.begin(), pts.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
            const auto ys = std::minmax_element(pts.begin(), pts.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
            QRect box(QPoint(xs.first->x(), ys.first->y()), QPoint(xs.second->x(), ys.second->y()));
            box.translate(d);
            const QRect moved = box;
            CheckInRange(&box, true);
            d += box.topLeft() - moved.topLeft();
        }
        for (int i = 0; i < poly.count(); ++i) {
            int x = poly.point(i).x() + d.x(), y = poly.point(i).y() + d.y();
            CheckInRange(&x, 1);  // only an outline larger than the screen
            CheckInRange(&y, 0);
            poly.setPoint(i, QPoint(x, y));
        }
    }
    refreshRoi(g, n);
    setSelected(m, g, src, false);
    setSelected(m, g, n, true);
    m.paramA[g][n] = m.paramA[g][src];
    m.paramB[g][n] = m.paramB[g][src];
    m.paramC[g][n] = m.paramC[g][src];
    m.roiFunc[g][n] = m.roiFunc[g][src];
    ngArea[g][n] = 0;
    if (g == 0)
        m.roiOutput[n] = m.roiOutput[src];
    m.roiCount[g] = n + 1;
    setCurRoi(n);
    ShowHideROIPara();
    update();
}

// ---------------------------------------------------------------- moving

bool CammerWidget::polygonFits(int g, int r, int dx, int dy) const
{
    if (!isPolygon(editModel->roiShape[g][r]))
        return true;
    for (const QPoint& v : editModel->polygons[g][r].points()) {
        const int x = v.x() + dx, y = v.y() + dy;
        if (x < 3 || x > width() - 4 || y < 3 || y > height() - 4)
            return false;
    }
    return true;
}

void CammerWidget::shiftRoi(int g, int r, int dx, int dy)
{
    CammerSingleton& m = *editModel;
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect) {
        m.rects[g][r].rect.translate(dx, dy);
        CheckInRange(&m.rects[g][r].rect, true);
    } else if (shape == ShapeCircle) {
        m.circles[g][r].rect.translate(dx, dy);
        CheckInRange(&m.circles[g][r].rect, true);
        m.circles[g][r].UpdateAll();
    } else {
        RePolygon& poly = m.polygons[g][r];
        for (int i = 0; i < poly.count(); ++i)
            poly.setPoint(i, poly.point(i) + QPoint(dx, dy));
    }
    refreshRoi(g, r);
}

void CammerWidget::SlotMove(int dx, int dy)
{
    if (!editModel)
        return;
    const int g = editIndex();
    QVector<int> targets;
    if (moveMode == 2) {
        for (int r = 0; r < editCount(); ++r)
            targets << r;
    } else if (validRoi(selectedRoi)) {
        targets << selectedRoi;
    }
    // All or none: a polygon that would leave the view stops the whole step.
    for (int r : targets)
        if (!polygonFits(g, r, dx, dy))
            return;
    for (int r : targets)
        shiftRoi(g, r, dx, dy);
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotMoveT() { SlotMove(0, -1); }
void CammerWidget::SlotMoveB() { SlotMove(0, 1); }
void CammerWidget::SlotMoveL() { SlotMove(-1, 0); }
void CammerWidget::SlotMoveR() { SlotMove(1, 0); }

void CammerWidget::SlotMoveAll()
{
    // ShowHideROIPara gives the mode button its text.
    if (validRoi(selectedRoi))
        moveMode = (moveMode + 1) % 3;
    ShowHideROIPara();
}

// ---------------------------------------------------------------- deletion and masks

void CammerWidget::DeleteROI(int r)
{
    if (!editModel || !validRoi(r))
        return;
    const int g = editIndex();
    const int count = editCount();
    CammerSingleton& m = *editModel;
    QRect box;
    if (imageBox(m, g, r, &box)) {
        box = box.intersected(QRect(0, 0, imageWidth, imageHeight));
        if (!box.isEmpty())
            ignoreClears_[g].append(box);
    }
    const bool wasSelected = selectedRoi == r;
    for (int i = r; i + 1 < count; ++i) {
        copyShape(m, g, i + 1, g, i);
        editRoiMasks[g][i] = editRoiMasks[g][i + 1];
        m.paramC[g][i] = m.paramC[g][i + 1];
        m.paramA[g][i] = m.paramA[g][i + 1];
        m.paramB[g][i] = m.paramB[g][i + 1];
        m.roiFunc[g][i] = m.roiFunc[g][i + 1];
        ngArea[g][i] = ngArea[g][i + 1];
        if (g == 0)
            m.roiOutput[i] = m.roiOutput[i + 1];
    }
    setSelected(m, g, count - 1, false);
    m.roiCount[g] = count - 1;
    if (wasSelected)
        setCurRoi(-1);
    else if (selectedRoi > r)
        setCurRoi(selectedRoi - 1);
}

const QVector<QRect>& CammerWidget::pendingIgnoreClears(int g) const
{
    static const QVector<QRect> none;
    return g >= 0 && g < kDetections ? ignoreClears_[g] : none;
}

void CammerWidget::applyIgnoreClears(int g)
{
    if (g < 0 || g >= kDetections || ignoreClears_[g].isEmpty())
        return;
    if (uchar* mask = ignoreMasks[g]) {
        for (const QRect& box : ignoreClears_[g])
            for (int y = box.top(); y <= box.bottom(); ++y)
                std::fill(mask + y * imageWidth + box.left(), mask + y * imageWidth + box.right() + 1, uchar(0));
    }
    ignoreClears_[g].clear();
    SaveIgnorePoint(g);
}

void CammerWidget::BackMask()
{
    for (int d = 0; d < gDNum && d < kDetections; ++d) {
        for (int r = 0; r < kMaxRois; ++r)
            editRoiMasks[d][r] = roiMasks[d][r];
    }
    for (QVector<QRect>& clears : ignoreClears_)
        clears.clear();
}

void CammerWidget::RestorMask()
{
    const WizardPara& para = viewLiveSet();
    for (int d = 0; d < gDNum && d < kDetections; ++d) {
        if (para.isTwoSamePara != 0) {
            if ((para.sysFun == SysFunTwoColor || para.sysFun == SysFunTurntable) && d >= 2)
                continue;
            if (para.sysFun == SysFunStandard && para.detectEnable[0] != 0 && d % 2 == 1)
                continue;
        }
        for (int r = 0; r < kMaxRois; ++r)
            roiMasks[d][r] = editRoiMasks[d][r];
    }
}

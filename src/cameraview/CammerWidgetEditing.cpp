// Region drawing and editing by touch on the camera view: press, move and
// release, the double-tap detector, selection and hit tests, new rectangles,
// rings and polygons, copying, moving by buttons, deletion, the hand-over of
// the region masks between the live model and the edit copy, and the probe.
//
// Shapes are edited in full-screen coordinates; a region's mask is rebuilt
// once per touch, at release (or once per button step), never per move.

#include "cameraview/CammerWidget.h"

#include "cameraview/LiveSet.h"
#include "cameraview/RegionShapes.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"

#include <QDateTime>
#include <QDebug>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

using namespace regionshape;

namespace {

constexpr int kMaxRegions = CammerSingleton::kMaxRois;
// Points a polygon may hold; the buffer keeps one spare slot.
constexpr int kPolygonLimit = CammerWidget::kMaxPolygonPoints - 1;

// The double-tap detector: one for all views.
struct TapState {
    std::function<qint64()> clock;
    bool seen = false;
    qint64 time = 0;
    QPoint point;
};

TapState& taps()
{
    static TapState state;
    return state;
}

} // namespace

// ---------------------------------------------------------------- basics

int CammerWidget::editIndex() const
{
    return qBound(0, host_ ? host_->editDetect() : 0, int(kDetections) - 1);
}

int CammerWidget::editCount() const
{
    return editModel ? qBound(0, editModel->roiCount[editIndex()], int(kMaxRegions)) : 0;
}

bool CammerWidget::validRoi(int r) const
{
    return r >= 0 && r < editCount();
}

QPoint CammerWidget::touchPoint(QPoint viewPos) const
{
    const double px = host_ ? host_->panX() : 0.0;
    const double py = host_ ? host_->panY() : 0.0;
    const double z = host_ && host_->zoom() > 0.0 ? host_->zoom() : 1.0;
    return QPoint(int((viewPos.x() - px) / z), int((viewPos.y() - py) / z));
}

void CammerWidget::refreshRoi(int g, int r)
{
    editRoiMasks[g][r] = refresh(*editModel, g, r, fullScaleX, fullScaleY);
}

void CammerWidget::setTapClock(std::function<qint64()> clock)
{
    taps().clock = std::move(clock);
}

void CammerWidget::forgetTaps()
{
    const std::function<qint64()> clock = taps().clock;
    taps() = TapState();
    taps().clock = clock;
}

// ---------------------------------------------------------------- probe

void CammerWidget::MUpdateXYV(int x, int y)
{
    if (!host_ || gShowW <= 0 || gShowH <= 0)
        return;
    const double z = host_->zoom() > 0.0 ? host_->zoom() : 1.0;
    const int px = int(float(x - host_->panX()) * imageWidth / (gShowW * z));
    const int py = int(float(y - host_->panY()) * imageHeight / (gShowH * z));
    host_->setProbePoint(px, py);
    if (!displayFrame || px < 0 || py < 0 || px >= imageWidth || py >= imageHeight)
        return;
    const int i = py * imageWidth + px;
    if (gisColor != 0) {
        const uchar* pixel = displayFrame + 4 * i;
        host_->setProbeValue((pixel[0] << 16) | (pixel[1] << 8) | pixel[2]);
    } else {
        host_->setProbeValue(displayFrame[i]);
    }
}

// ---------------------------------------------------------------- events

void CammerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click already reached mousePressEvent.
    QWidget::mouseDoubleClickEvent(event);
}

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    emit clicked(pos);
    if (host_) {
        const int cameras = host_->cameraCount();
        if (host_->showCamera() == cameraNo) {
            host_->setDragPoint(pos);
            host_->setZoomCentre(pos);
            MUpdateXYV(pos.x(), pos.y());
        }
        host_->restartMenuTimer();
        if (host_->uiState() <= 1) {
            if (host_->menuColumnVisible())
                host_->checkMenuColumn();
            else if (!host_->settingsVisible())
                host_->showMenuColumn();
        }
        if (cameraNo < cameras) {
            if (host_->showCamera() == cameras) {
                host_->showCameraView(cameraNo);
                if (host_->uiState() == 2 && host_->imageSource() == 1)
                    host_->setPanelCamera(cameraNo);
            } else if (host_->imageSource() != 0) {
                setCursor(Qt::ArrowCursor);
            } else if (editModel) {
                pressEditing(touchPoint(pos));
            }
        }
    }
    QWidget::mousePressEvent(event);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    const bool left = (event->buttons() & Qt::LeftButton) != 0;
    if (host_) {
        if (host_->showCamera() == cameraNo)
            MUpdateXYV(pos.x(), pos.y());
        if (cameraNo < host_->cameraCount()) {
            if (host_->imageSource() != 0) {
                if (left)
                    host_->updateMScale(pos.x(), pos.y());
            } else if (editModel) {
                moveEditing(touchPoint(pos), pos, left);
            }
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (host_ && editModel && cameraNo < host_->cameraCount() && host_->imageSource() == 0)
        releaseEditing();
    QWidget::mouseReleaseEvent(event);
}

void CammerWidget::SlotCheckDoubleClicked(QPoint q)
{
    TapState& t = taps();
    const qint64 now = t.clock ? t.clock() : QDateTime::currentMSecsSinceEpoch();
    const bool second = t.seen && now - t.time <= 799 && now >= t.time && std::abs(q.x() - t.point.x()) < 20
                        && std::abs(q.y() - t.point.y()) < 20;
    t.seen = true;
    t.time = now;
    t.point = q;
    doubleTapSaved_ = false;
    if (!second || !host_ || viewLiveSet().isContinuousDraw == 0 || host_->imageSource() != 0)
        return;
    switch (host_->drawMode()) {
    case 2:
        if (host_->gestureMode()) {
            host_->SlotDrawHand();
        } else {
            // The first tap of the pair added a point that is no vertex.
            if (lastTapAdded_ && polygonCount > 0)
                --polygonCount;
            clickPending = true;
            const int before = editCount();
            host_->SlotDrawPloygn();
            doubleTapSaved_ = editCount() > before;
        }
        break;
    case 4:
        host_->SlotDrawCircle();
        break;
    case 1:
        host_->SlotDrawRect();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- press

void CammerWidget::pressEditing(QPoint p)
{
    const WizardPara& para = viewLiveSet();
    const int g = editIndex();
    touchState = 0;
    touchDown = true;
    lastTapAdded_ = false;

    if (host_->copyMode()) {
        if (para.isContinuousCopy == 0)
            host_->setCopyMode(false);
        SlotCopyArea(p);
        return;
    }

    const int mode = host_->drawMode();
    if (mode != 0) {
        if (para.isContinuousDraw != 0)
            DeselectROI();
        setCursor(Qt::CrossCursor);
        curPoint = prevPoint = p;
        if (mode == 1) {
            drawRect.rect = QRect(p, p);
            touchState = 5;
            boxGesture = true;
        } else if (mode == 4) {
            drawCircle.rect = QRect(p, p);
            drawCircle.UpdateAll();
            touchState = 5;
            boxGesture = true;
        } else if (mode == 2) {
            if (clickPending) {
                clickPending = false;
                if (doubleTapSaved_ && editCount() > 0) {
                    setCurRoi(editCount() - 1);
                    setSelected(*editModel, g, editCount() - 1, true);
                }
                update();
                return;
            }
            touchState = 1;
            if (!polygonActive) {
                polygonActive = true;
                if (para.isContinuousDraw != 0) {
                    if (host_->gestureMode()) {
                        update();
                        return;
                    }
                    host_->startDrawPloygn();
                }
            }
            if (!host_->gestureMode()) {
                if (polygonCount >= kPolygonLimit) {
                    // Refused: the points already tapped stay.
                    polygonCount = kPolygonLimit;
                    warnOperator(35);
                } else {
                    polygonPoints[polygonCount++] = p;
                    lastTapAdded_ = true;
                }
            }
        }
        update();
        return;
    }

    // Select, move, reshape.
    if (GetSelectedRect() && PtInRegion(p)) {
        const int shape = editModel->roiShape[g][selectedRoi];
        if (handleAt(*editModel, g, selectedRoi, p, &handleIndex)) {
            touchState = 3;
        } else {
            setCursor(Qt::SizeAllCursor);
            touchState = 2;
        }
        if (isPolygon(shape))
            polygonActive = true;
        else
            boxGesture = true;
        prevPoint = p;
    } else if (validRoi(selectedRoi)) {
        lastSelectedRoi = selectedRoi;
        setSelected(*editModel, g, selectedRoi, false);
        setCurRoi(-1);
        setCursor(Qt::CrossCursor);
        curPoint = prevPoint = p;
    } else if (PtInRect(p)) {
        setSelected(*editModel, g, selectedRoi, true);
        setCursor(Qt::SizeAllCursor);
        prevPoint = p;
        adjustTarget = 0;
        touchState = 2;
        if (isPolygon(editModel->roiShape[g][selectedRoi]))
            polygonActive = true;
        else
            boxGesture = true;
    }
    update();
}

// ---------------------------------------------------------------- move

void CammerWidget::moveEditing(QPoint p, QPoint viewPos, bool leftHeld)
{
    const int g = editIndex();
    const bool selected = GetSelectedRect() && validRoi(selectedRoi);
    const int shape = selected ? editModel->roiShape[g][selectedRoi] : 0;
    // Moves of less than 3 image pixels both ways are ignored.
    const bool tooSmall = std::abs(p.x() - prevPoint.x()) / fullScaleX < 3.0f
                          && std::abs(p.y() - prevPoint.y()) / fullScaleY < 3.0f;

    if (boxGesture) {
        if (touchState == 5 || touchState == 1) {
            QPoint corner = p;
            if (touchState == 1) {
                int x = corner.x(), y = corner.y();
                CheckInRange(&x, 1);
                CheckInRange(&y, 0);
                corner = QPoint(x, y);
            }
            touchState = 1;
            if (host_->drawMode() == 4) {
                drawCircle.rect.setBottomRight(corner);
                drawCircle.UpdateAll();
            } else {
                drawRect.rect.setBottomRight(corner);
            }
            update();
        } else if (touchState == 2 && selected && !tooSmall) {
            curPoint = p;
            const QPoint d = p - prevPoint;
            if (shape == ShapeRect) {
                QRect& rc = editModel->rects[g][selectedRoi].rect;
                rc.translate(d);
                CheckInRange(&rc, true);
            } else if (shape == ShapeCircle) {
                Circle& c = editModel->circles[g][selectedRoi];
                c.rect.translate(d);
                CheckInRange(&c.rect, true);
                c.UpdateAll();
            }
            prevPoint = p;
            update();
        } else if (touchState == 3 && selected) {
            curPoint = p;
            if (shape == ShapeRect) {
                ClustomRect& rc = editModel->rects[g][selectedRoi];
                rc.Resize(handleIndex, prevPoint, curPoint);
                CheckInRange(&rc.rect, false);
            } else if (shape == ShapeCircle) {
                Circle& c = editModel->circles[g][selectedRoi];
                c.Resize(handleIndex, prevPoint, curPoint);
                CheckInRange(&c.rect, false);
                c.UpdateAll();
            }
            prevPoint = p;
            update();
        }
        return;
    }

    if (polygonActive) {
        if (touchState == 2 && touchDown && selected && isPolygon(shape)) {
            if (!tooSmall) {
                curPoint = p;
                const QPoint d = p - prevPoint;
                if (polygonFits(g, selectedRoi, d.x(), d.y())) {
                    RePolygon& poly = editModel->polygons[g][selectedRoi];
                    for (int i = 0; i < poly.count(); ++i)
                        poly.setPoint(i, poly.point(i) + d);
                    poly.setShowA(fullScaleX, fullScaleY);
                    poly.setImageRect();
                    prevPoint = p;
                }
            }
            update();
        } else if (touchState == 3 && touchDown && selected && isPolygon(shape)) {
            curPoint = p;
            editModel->polygons[g][selectedRoi].Resize(handleIndex, prevPoint, curPoint, fullScaleX, fullScaleY);
            prevPoint = p;
            update();
        } else if (touchState == 1) {
            if (host_->gestureMode() && polygonCount < kPolygonLimit)
                polygonPoints[polygonCount++] = p;
            update();
        }
        return;
    }

    // No gesture under way: cursor feedback, or a pan of the zoomed view.
    int h = -1;
    if (selected && !isPolygon(shape) && handleAt(*editModel, g, selectedRoi, p, &h)) {
        static const Qt::CursorShape byHandle[4] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                    Qt::SizeHorCursor};
        setCursor(byHandle[h % 4]);
    } else if (selected && isPolygon(shape) && handleAt(*editModel, g, selectedRoi, p, &h)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if (PtInRectMove(p)) {
        setCursor(Qt::SizeAllCursor);
    } else if (leftHeld) {
        host_->updateMScale(viewPos.x(), viewPos.y());
        setCursor(Qt::ArrowCursor);
        update();
    }
}

// ---------------------------------------------------------------- release

void CammerWidget::releaseEditing()
{
    const WizardPara& para = viewLiveSet();
    const bool continuous = para.isContinuousDraw != 0;
    const int g = editIndex();

    if (boxGesture && touchState == 1) {
        const int mode = host_->drawMode();
        const QRect box = mode == 4 ? drawCircle.rect : drawRect.rect;
        const bool big = (mode == 1 || mode == 4) && box.right() - box.left() > 9 && box.bottom() - box.top() > 9;
        if (big && !roomForRegion()) {
            // The rejected outline stays drawn until the next press.
            boxGesture = false;
        } else {
            if (big)
                addDraggedShape();
            if (!continuous)
                host_->setDrawMode(0);
            touchState = 0;
            boxGesture = false;
        }
    } else if (boxGesture && touchState == 5) {
        if (!continuous)
            host_->setDrawMode(0);
        touchState = 0;
        boxGesture = false;
    } else if (touchState == 2 || touchState == 3) {
        boxGesture = false;
        if (validRoi(selectedRoi))
            refreshRoi(g, selectedRoi);
        polygonActive = false;
        touchState = 0;
    } else if (polygonActive && touchState == 1 && host_->gestureMode()) {
        if (polygonCount > 5) {
            SavePolygon();
        } else {
            polygonActive = false;
            touchState = 0;
            if (!continuous)
                host_->setDrawMode(0);
            polygonCount = 0;
        }
    }
    ShowHideROIPara();
    touchDown = false;
    update();
}

// Painting of the camera view: the picture of the chosen image source with
// the NG, ignore and preview overlays, the large verdict, the regions with
// their marks and labels, the status lines and the shape being drawn; the
// record pages and the recent-NG page of the region editor.
//
// Overlays are written into rgbBuffer (refilled from displayFrame at every
// paint, so they never accumulate), limited to each region's image box,
// before one scaled blit of rgbImage.

#include "cameraview/CammerWidget.h"

#include "lang/LanguageTable.h"
#include "cameraview/LiveSet.h"
#include "cameraview/RegionShapes.h"
#include "cameraview/ViewFont.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/imageconvert.h"
#include "toolkit/FitText.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

using regionshape::imageBox;
using regionshape::isPolygon;

namespace {

constexpr uint kRed = 0xffff0000u;
constexpr uint kCyan = 0xff00ffffu;
// "No template yet: ... Resample ..." over the live picture of a detection
// that was never sampled.
constexpr int kTextSampleFirst = 1570;

// First screen point of region (g, r).
QPoint screenAnchor(const CammerSingleton& m, int g, int r)
{
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        return m.rects[g][r].rect.topLeft();
    if (shape == ShapeCircle)
        return m.circles[g][r].rect.topLeft();
    return m.polygons[g][r].point(0);
}

void drawShape(QPainter& p, const CammerSingleton& m, int g, int r)
{
    const int shape = m.roiShape[g][r];
    if (shape == ShapeRect)
        m.rects[g][r].Draw(p);
    else if (shape == ShapeCircle)
        m.circles[g][r].Draw(p);
    else
        m.polygons[g][r].Draw(p);
}

// Text centred on a point: its baseline starts half its advance left of it
// and half the font height below it.
void drawCentred(QPainter& p, QPoint centre, const QString& text)
{
    const QFontMetrics fm(p.font());
    p.drawText(centre.x() - fm.horizontalAdvance(text) / 2, centre.y() + fm.height() / 2, text);
}

void drawSquare(QPainter& p, int cx, int cy, int side)
{
    if (side <= 0)
        return;
    p.drawRect(cx - side / 2, cy - side / 2, side, side);
}

} // namespace

QPoint CammerWidget::getPointsCenter() const
{
    if (polygonCount <= 0)
        return QPoint(499999, 499999);
    int minX = polygonPoints[0].x();
    int maxX = minX;
    int minY = polygonPoints[0].y();
    int maxY = minY;
    for (int i = 1; i < polygonCount && i < kMaxPolygonPoints; ++i) {
        minX = qMin(minX, polygonPoints[i].x());
        maxX = qMax(maxX, polygonPoints[i].x());
        minY = qMin(minY, polygonPoints[i].y());
        maxY = qMax(maxY, polygonPoints[i].y());
    }
    return QPoint((minX + maxX) / 2, (minY + maxY) / 2);
}

void CammerWidget::fillRgb(const uchar* frame)
{
    if (gisColor != 0)
        FrameToRGB32(frame, rgbBuffer, imageWidth, imageHeight);
    else
        GrayToRGB32(frame, rgbBuffer, imageWidth, imageHeight);
}

void CammerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!host_ || !displayFrame)
        return;
    const int source = host_->imageSource();
    if (source == 3 || source == 4)
        paintRecordPage(p);
    else if (source == 2)
        paintNgPage(p);
    else if (cameraNo < host_->cameraCount())
        paintCameraPage(p);
}

void CammerWidget::paintRecordPage(QPainter& p)
{
    const int source = host_->imageSource();
    p.setFont(viewFont(35));
    p.setPen(Qt::green);
    const int count = host_->recordCount();
    if (count > 0) {
        p.save();
        p.translate(host_->panX(), host_->panY());
        p.scale(host_->zoom(), host_->zoom());
        p.drawImage(QRect(0, 0, width(), height()), host_->recordImage());
        p.restore();
    }
    p.drawText(5, 40, LanText(218).arg(host_->recordCamera() + 1).arg(detectName(host_->editDetect())));
    if (gLan == 3) {
        p.drawText(655, 85, host_->recordName());
    } else {
        p.drawText(705, 40,
                   QStringLiteral("%1图片数 %2 / %3")
                       .arg(source == 3 ? QStringLiteral("OK") : QStringLiteral("NG"))
                       .arg(host_->recordIndex() + 1)
                       .arg(count));
        p.drawText(1205, 40, host_->recordName());
    }
}

void CammerWidget::paintNgPage(QPainter& p)
{
    const int g = qBound(0, host_->editDetect(), int(kDetections) - 1);
    fillRgb(displayFrame);
    p.save();
    p.translate(host_->panX(), host_->panY());
    p.scale(host_->zoom(), host_->zoom());
    p.drawImage(QRect(0, 0, width(), height()), rgbImage);
    p.restore();

    QColor colour = Qt::green;
    QString status = LanText(312);
    if (templateSampling[g]) {
        colour = Qt::cyan;
        status = LanText(310);
    } else if (host_->runState() == 3) {
        colour = Qt::red;
        status = LanText(311);
    }
    const QString name = detectName(g);
    p.setFont(viewFont(35));
    p.setPen(colour);
    p.drawText(5, 40, LanText(313).arg(cameraNo + 1).arg(name).arg(status));
    p.setPen(Qt::green);
    const int shown = qBound(0, shownNgImage, int(kRingSize) - 1);
    p.drawText(700, 40, LanText(314).arg(name).arg(shown + 1).arg(qMin(ngRingCount[g], int(kRingSize))));
    p.drawText(5, 80, ngRingTimes[g][shown]);
}

void CammerWidget::paintOverlays(int g, const CammerSingleton& model)
{
    const int source = host_->imageSource();
    const int ui = host_->uiState();
    const bool ngOverlay = (!cameraOk && host_->resultShowing()) || (ui == 2 && source == 1 && alarmBlink == 1);
    const bool ignoreOverlay = source == 0 || (ui == 2 && source == 1 && alarmBlink == 2 && !ngOverlay);
    const QRect frame(0, 0, imageWidth, imageHeight);
    const int count = qBound(0, model.roiCount[g], int(kMaxRois));

    // Ignore points that a deletion cleared stay in the mask until the edit
    // is saved; they are shown as gone already.
    const QVector<QRect>& cleared = ignoreClears_[g];
    auto isCleared = [&cleared](int x, int y) {
        for (const QRect& c : cleared)
            if (c.contains(x, y))
                return true;
        return false;
    };
    auto paintBox = [this, &frame, &isCleared](const QRect& box, const uchar* mask, uint colour, bool skipCleared) {
        if (!mask)
            return;
        const QRect clipped = box.intersected(frame);
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            const int row = y * imageWidth;
            for (int x = clipped.left(); x <= clipped.right(); ++x)
                if (mask[row + x] != 0 && !(skipCleared && isCleared(x, y)))
                    rgbBuffer[row + x] = colour;
        }
    };

    QRect box;
    if (ngOverlay) {
        for (int r = 0; r < count; ++r)
            if (!roiOk[g][r] && imageBox(model, g, r, &box))
                paintBox(box, resultMask, kRed, false);
    }
    if (ignoreOverlay) {
        for (int r = 0; r < count; ++r)
            if (imageBox(model, g, r, &box))
                paintBox(box, ignoreMasks[g], kCyan, source == 0 && !cleared.isEmpty());
    }
    if (previewShown && selectedRoi >= 0 && selectedRoi < count && imageBox(model, g, selectedRoi, &box))
        paintBox(box, resultMask, kCyan, false);
}

void CammerWidget::paintCameraPage(QPainter& p)
{
    const int source = host_->imageSource();
    const int ui = host_->uiState();
    const bool shown = host_->showCamera() == cameraNo;
    const bool editSource = source == 0 || source == 2 || source == 3 || source == 4;
    const int g = qBound(0, editSource ? host_->editDetect() : host_->runDetect(), int(kDetections) - 1);
    const CammerSingleton* model = source == 0 ? editModel : liveModel;
    const WizardPara& para = viewLiveSet();

    fillRgb(displayFrame);
    if (shown) {
        p.save();
        p.translate(host_->panX(), host_->panY());
        p.scale(host_->zoom(), host_->zoom());
    }
    if (model)
        paintOverlays(g, *model);
    p.drawImage(QRect(0, 0, width(), height()), rgbImage);

    // What is painted over the picture, by state and source.
    bool verdict = false;
    bool rois = false;
    const bool live = para.isShowRoiLive != 0;
    switch (ui) {
    case 0:
        if (source == 0)
            rois = true;
        else if (source == 1)
            verdict = rois = live;
        else if (source == -1)
            rois = live;
        break;
    case 1:
        verdict = rois = true;
        break;
    case 2:
        if (source == 0)
            rois = true;
        else if (source == 1)
            verdict = rois = true;
        break;
    case 3:
        rois = source == 0;
        break;
    default:
        break;
    }

    if (verdict) {
        p.save();
        p.setFont(viewFont(100));
        p.scale(winScaleX, winScaleY);
        p.setPen(cameraOk ? Qt::green : Qt::red);
        p.drawText(5, 200, cameraOk ? QStringLiteral("OK") : QStringLiteral("NG"));
        p.restore();
    }

    QString selectedLabel;
    if (rois && model)
        paintRois(p, g, *model, &selectedLabel);

    if (shown)
        p.restore();
    paintStatus(p, g, selectedLabel);
    paintDrawing(p);
}

void CammerWidget::paintRois(QPainter& p, int g, const CammerSingleton& model, QString* selectedLabel)
{
    const int source = host_->imageSource();
    const int ui = host_->uiState();
    const WizardPara& para = viewLiveSet();
    const int count = qBound(0, model.roiCount[g], int(kMaxRois));
    const bool selected = selectedRoi >= 0 && selectedRoi < count;
    const QColor areaColour(QStringLiteral("#E9967A"));

    p.setFont(viewFont(30));
    p.setBrush(Qt::NoBrush);
    if (source == 0) {
        const int h = height() - 1;
        const QString filterText = QString::number(para.filterSize);
        const QString areaText = QString::number(para.alarmArea);
        // The names get the room left of their colour squares, the font made
        // smaller where a language's name is longer.
        const QString filterName = QStringLiteral("%1 :").arg(LanText(22));
        const QString areaName = QStringLiteral("%1 :").arg(LanText(24));
        const QFont valueFont = p.font();
        p.setPen(Qt::blue);
        p.setFont(toolkit::fittedFont(valueFont, filterName, 145));
        p.drawText(QRect(10, h - 89, 150, 30), Qt::AlignLeft | Qt::AlignVCenter, filterName);
        p.setFont(valueFont);
        p.fillRect(QRect(160, h - 89, 30, 30), Qt::blue);
        if (para.isShowAllPara == 0)
            p.drawText(QRect(205, h - 89, 150, 30), Qt::AlignLeft | Qt::AlignTop, filterText);
        p.setPen(areaColour);
        p.setFont(toolkit::fittedFont(valueFont, areaName, 145));
        p.drawText(QRect(10, h - 44, 150, 30), Qt::AlignLeft | Qt::AlignVCenter, areaName);
        p.setFont(valueFont);
        p.fillRect(QRect(160, h - 44, 30, 30), areaColour);
        if (para.isShowAllPara == 0)
            p.drawText(QRect(205, h - 44, 150, 30), Qt::AlignLeft | Qt::AlignTop, areaText);
    }

    const int drawMode = host_->drawMode();
    const bool gesture = host_->gestureMode();
    for (int r = 0; r < count; ++r) {
        const int f = model.roiFunc[g][r];
        if (f == FuncLocate && source != 0)
            continue;
        bool marks = false;
        if (source == 0) {
            if (selected && r != selectedRoi) {
                if (moveMode != 2)
                    continue;
            } else {
                marks = true;
            }
        }
        const int A = model.paramA[g][r];
        const int B = model.paramB[g][r];
        const int C = model.paramC[g][r];

        QRect box;
        if (marks && imageBox(model, g, r, &box)) {
            const int x1 = box.left(), y1 = box.top(), x2 = box.right(), y2 = box.bottom();
            const int cy = int(((y1 + y2) / 2) * fullScaleY);
            const int filterX = int(((x1 + x2) / 2 - (x2 - x1) / 4) * fullScaleX);
            const int areaX = int(((x1 + x2) / 2 + (x2 - x1) / 4) * fullScaleX);
            int filterSide = 0;
            int areaSide = 0;
            if (para.isShowAllPara == 0) {
                filterSide = para.filterSize;
                areaSide = int(std::sqrt(double(qMax(para.alarmArea, 0))));
            } else if (f == FuncDefect) {
                filterSide = C;
                areaSide = int(std::sqrt(double(qMax(B, 0))));
            } else if (f == FuncWhiteCount || f == FuncBlackCount) {
                filterSide = 2 * C + 1;
            }
            p.setPen(Qt::blue);
            drawSquare(p, filterX, cy, filterSide);
            p.setPen(areaColour);
            drawSquare(p, areaX, cy, areaSide);
            if (para.isContinuousDraw != 0 && selected
                && (drawMode == 1 || drawMode == 4 || (drawMode == 2 && gesture))) {
                p.setPen(Qt::green);
                drawCentred(p, QPoint(int(((x1 + x2) / 2) * fullScaleX), int(((y1 + y2) / 2) * fullScaleY)),
                            QStringLiteral("双击结束"));
            }
        }

        p.scale(winScaleX, winScaleY);
        QColor pen = Qt::darkBlue;
        if (ui != 0)
            pen = (cameraOk || roiOk[g][r]) ? QColor(Qt::green) : QColor(Qt::red);
        if (f == FuncIgnore)
            pen = Qt::yellow;
        p.setPen(pen);
        drawShape(p, model, g, r);

        const RePolygon& poly = model.polygons[g][r];
        if (source == 0 && r == selectedRoi && isPolygon(model.roiShape[g][r]) && adjustTarget < poly.count()
            && adjustTarget >= 0) {
            const QPoint v = poly.point(adjustTarget);
            p.save();
            p.setPen(QPen(Qt::cyan, 2));
            p.drawEllipse(QRect(QPoint(v.x() - 5, v.y() - 5), QPoint(v.x() + 4, v.y() + 4)));
            p.restore();
        }

        // Label: number, parameters (ten regions or fewer) and measured value.
        QString param;
        if (source == 0) {
            switch (f) {
            case FuncDefect:
                param = para.isShowAllPara != 0 ? QStringLiteral("%1,%2,%3").arg(A).arg(B).arg(C)
                                                : QStringLiteral("%1, %2, %3").arg(A).arg(para.alarmArea).arg(para.filterSize);
                break;
            case FuncSpot:
                param = QStringLiteral("%1--%2,%3--%4").arg(A).arg(B).arg(C & 0xff).arg((C >> 8) & 0xff);
                break;
            case FuncBlackArea:
            case FuncWhiteArea:
                param = QStringLiteral("%1, %2").arg(A & 0xff).arg(B);
                break;
            case FuncSimilarity:
                param = QString::number(A);
                break;
            case FuncWhiteCount:
            case FuncBlackCount:
                param = QStringLiteral("%1,%2--%3,%4").arg(A & 0xff).arg(uint(B) & 0xffffu).arg((uint(B) >> 16) & 0xffffu).arg(C);
                break;
            case FuncColorSpot:
                param = QStringLiteral("%1, %2").arg(para.colorMinArea).arg(para.colorMaxArea);
                break;
            default:
                param = QString::number(B);
                break;
            }
        } else {
            switch (f) {
            case FuncDefect:
                param = QString::number(para.isShowAllPara != 0 ? B : para.alarmArea);
                break;
            case FuncSpot:
                param = QStringLiteral("%1--%2").arg(A).arg(B);
                break;
            case FuncSimilarity:
                param = QString::number(A);
                break;
            case FuncWhiteCount:
            case FuncBlackCount:
                param = QStringLiteral("%1--%2").arg(uint(B) & 0xffffu).arg((uint(B) >> 16) & 0xffffu);
                break;
            case FuncColorSpot:
                param = QStringLiteral("%1, %2").arg(para.colorMinArea).arg(para.colorMaxArea);
                break;
            default:
                param = QString::number(B);
                break;
            }
        }
        const QString value = QString::number(ngArea[g][r]);
        const QString label = count <= 10 ? QStringLiteral("%1: %2 / %3 ").arg(r + 1).arg(param, value)
                                          : QStringLiteral("%1: %2").arg(r + 1).arg(value);
        if (source != 0 || !selected) {
            const QPoint a = screenAnchor(model, g, r);
            const QRect where = source == 0 ? QRect(QPoint(a.x(), a.y() - 29), QPoint(a.x() + 399, a.y() - 5))
                                            : QRect(QPoint(a.x(), a.y() - 26), QPoint(a.x() + 399, a.y() - 2));
            p.setPen(pen);
            p.drawText(where, Qt::AlignLeft | Qt::AlignVCenter, label);
        } else {
            *selectedLabel = label;
        }
        if (winScaleX != 0 && winScaleY != 0)
            p.scale(1.0 / winScaleX, 1.0 / winScaleY);
    }
}

void CammerWidget::paintStatus(QPainter& p, int g, const QString& selectedLabel)
{
    const int source = host_->imageSource();
    const bool shown = host_->showCamera() == cameraNo;
    p.save();
    p.scale(winScaleX, winScaleY);

    QColor colour = Qt::green;
    QString word;
    if (templateSampling[g]) {
        colour = Qt::cyan;
        word = LanText(310);
    } else if (host_->runState() == 3) {
        colour = Qt::red;
        word = LanText(311);
    } else {
        switch (host_->cyclePhase()) {
        case 1:
            word = LanText(312);
            break;
        case 2:
            word = LanText(528);
            break;
        case 3:
            word = LanText(529);
            break;
        default:
            break;
        }
    }
    p.setFont(viewFont(35));
    p.setPen(colour);
    p.drawText(5, 40, LanText(313).arg(cameraNo + 1).arg(detectName(g)).arg(word));

    for (int d = 0; d < gDNum && d < kDetections; ++d) {
        if (!host_->delayRunning(d))
            continue;
        const float left = host_->delayLeft(d);
        if (left > 0.02f) {
            p.setFont(viewFont(45));
            p.drawText(5, 90, QString::number(double(left), 'g', 3));
        }
        break;
    }

    p.setFont(viewFont(35));
    p.setPen(Qt::green);
    if (source != 0) {
        const int c = qBound(0, cameraNo, 7);
        p.drawText(750, 40, LanText(316).arg(host_->failCycleCount(c)).arg(host_->cycleCount(c)).arg(fps));
    } else {
        const bool standIn = showsStandIn(g);
        p.drawText(850, 40,
                   LanText(315).arg(standIn ? 0 : shownTemplate + 1).arg(templatesOnFile(g)).arg(selectedLabel));
        if (!shown)
            p.drawText(5, 80, host_->templateTime());
        if (standIn) {
            // Nothing sampled yet: the picture is the live one.
            p.setPen(QColor(0xff, 0x99, 0x00));
            p.drawText(5, 130, LanText(kTextSampleFirst));
            p.setPen(Qt::green);
        }
        if (shown && host_->uiState() != 1 && gisColor != 0) {
            const int v = host_->probeValue();
            p.drawText(800, 80, QStringLiteral("颜色：") + QStringLiteral("%1, %2, %3")
                                                              .arg((v >> 16) & 0xff)
                                                              .arg((v >> 8) & 0xff)
                                                              .arg(v & 0xff));
        }
    }
    p.restore();
}

void CammerWidget::paintDrawing(QPainter& p)
{
    const bool shown = host_->showCamera() == cameraNo;
    if (shown) {
        p.save();
        p.translate(host_->panX(), host_->panY());
        p.scale(host_->zoom(), host_->zoom());
    }
    p.setPen(Qt::green);
    if (touchState == 1) {
        const int mode = host_->drawMode();
        if (mode == 2) {
            p.setPen(QPen(Qt::green, 2));
            if (polygonCount > 0) {
                if (viewLiveSet().isContinuousDraw != 0) {
                    if (polygonCount > 2 && !host_->gestureMode()) {
                        p.setFont(viewFont(30));
                        drawCentred(p, getPointsCenter(), QStringLiteral("双击结束"));
                    }
                    p.setPen(QPen(Qt::magenta, 2));
                }
                const int n = qMin(polygonCount, int(kMaxPolygonPoints));
                p.setBrush(Qt::NoBrush);
                p.drawPolygon(polygonPoints, n, Qt::OddEvenFill);
                const QPoint first = polygonPoints[0];
                p.setPen(QPen(Qt::cyan, 2));
                p.drawEllipse(QRect(QPoint(first.x() - 5, first.y() - 5), QPoint(first.x() + 4, first.y() + 4)));
            }
        } else if (mode == 4) {
            drawCircle.Draw(p);
        } else if (mode == 1) {
            drawRect.Draw(p);
        }
    }
    if (shown)
        p.restore();
}

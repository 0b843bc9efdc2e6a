// Template and ignore-mask files of the view, template re-sampling, and the
// rendered OK/NG result pictures with their alarm-answer stamps.
//
// Files, per camera c and detection d (0-based) in "./cammer<c+1><d+1>/":
//   template<k>.bmp  grey cameras: 8 bits per pixel with the 256-entry grey
//                    colour table; colour cameras: 24 bits per pixel. The
//                    view's frame size.
//   ignorepoint.bmp  8 bits per pixel, grey colour table; 255 = ignore.
// Conversions between frames and images go through Static/imageconvert,
// which copies row by row (8-bit image rows are padded to 4 bytes) and keeps
// colours right (frames are R,G,B,x bytes, images 0xffRRGGBB words).

#include "cameraview/CammerWidget.h"

#include "lang/LanguageTable.h"
#include "cameraview/LiveSet.h"
#include "cameraview/ViewFont.h"
#include "cameraview/ResultSlots.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "platform/FileCopy.h"
#include "regions/CammerSingleton.h"
#include "Static/imageconvert.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPainter>
#include <QPolygon>

#include <cstring>
#include <new>

namespace {

// Writes a BMP file through the durable writer: a full disk or a crash
// mid-write leaves the previous template or mask as it was, never a cut file
// that would be refused (a lost template 0 turns into the default pattern,
// a lost mask ignores nothing). The picture is encoded first and written in
// one piece, so that a short write is seen.
bool saveBmp(const QImage& image, const QString& file)
{
    if (image.isNull())
        return false;
    QByteArray bytes;
    QBuffer encoded(&bytes);
    if (!encoded.open(QIODevice::WriteOnly) || !image.save(&encoded, "BMP"))
        return false;
    return filecopy::writeDurably(file, bytes);
}

} // namespace

QString CammerWidget::detectFolder(int d) const
{
    return QStringLiteral("./cammer%1%2").arg(cameraNo + 1).arg(d + 1);
}

QString CammerWidget::templatePath(int d, int k) const
{
    return detectFolder(d) + QStringLiteral("/template%1.bmp").arg(k);
}

QString CammerWidget::ignorePath(int d) const
{
    return detectFolder(d) + QStringLiteral("/ignorepoint.bmp");
}

uchar* CammerWidget::templateBuffer(int d, int k)
{
    if (d < 0 || d >= kDetections || k < 0 || k >= int(templates[d].size()) || frameBytes <= 0)
        return nullptr;
    if (!templates[d][size_t(k)]) {
        std::unique_ptr<uchar[]> buffer(new (std::nothrow) uchar[size_t(frameBytes)]());
        if (!buffer) {
            qWarning().noquote() << "camera" << cameraNo + 1 << "detection" << d + 1 << ": no memory for template"
                                 << k;
            return nullptr;
        }
        templates[d][size_t(k)] = buffer.get();
        templateStore_[d][size_t(k)] = std::move(buffer);
    }
    return templates[d][size_t(k)];
}

void CammerWidget::releaseTemplate(int d, int k)
{
    if (d < 0 || d >= kDetections || k < 0 || k >= int(templates[d].size()))
        return;
    if (templateUsed[d][size_t(k)] != 0)
        return;
    templates[d][size_t(k)] = nullptr;
    templateStore_[d][size_t(k)].reset();
}

bool CammerWidget::saveTemplateFrame(int d, int k, const uchar* frame)
{
    if (!frame || d < 0 || d >= kDetections || k < 0 || k >= int(templates[d].size()))
        return false;
    const QImage image = FrameToQImage(frame, imageWidth, imageHeight, gisColor != 0 ? 4 : 1);
    const QString file = templatePath(d, k);
    if (!saveBmp(image, file)) {
        qWarning().noquote() << "cannot write" << file;
        return false;
    }
    uchar* buffer = templateBuffer(d, k);
    if (!buffer)
        return false;
    if (buffer != frame)
        std::memcpy(buffer, frame, size_t(frameBytes));
    if (templateUsed[d][size_t(k)] == 0) {
        templateUsed[d][size_t(k)] = 1;
        templateCount[d] += 1;
    }
    if (k == 0)
        templateStandIn[d] = false;
    return true;
}

int CammerWidget::templatesOnFile(int d) const
{
    if (d < 0 || d >= kDetections)
        return 0;
    return qMax(0, templateCount[d] - (templateStandIn[d] ? 1 : 0));
}

bool CammerWidget::showsStandIn(int d) const
{
    return d >= 0 && d < kDetections && templateStandIn[d] && shownTemplate == 0;
}

// Template loading of one detection: every slot whose file has the view's
// size and the camera's pixel depth (8 bits grey, 32 bits as loaded for
// colour) is taken; the others stay empty. Without a usable slot 0 the
// detection gets a default reference template: a bright block in the middle
// of a black frame.
void CammerWidget::loadTemplates(int d)
{
    const int bytesPerPixel = gisColor != 0 ? 4 : 1;
    const int slotCount = int(templates[d].size());
    templateStandIn[d] = false;
    for (int k = 0; k < slotCount; ++k) {
        templateUsed[d][size_t(k)] = 0;
        const QString file = templatePath(d, k);
        if (!QFileInfo::exists(file))
            continue;
        const QImage image(file);
        const bool suitable = !image.isNull() && image.width() == imageWidth && image.height() == imageHeight
            && qint64(image.depth()) * imageWidth * imageHeight == qint64(frameBytes) * 8;
        if (!suitable)
            continue;
        uchar* buffer = templateBuffer(d, k);
        if (buffer && QImageToFrame(image, buffer, imageWidth, imageHeight, bytesPerPixel)) {
            templateUsed[d][size_t(k)] = 1;
            templateCount[d] += 1;
        } else {
            releaseTemplate(d, k);
        }
    }
    if (slotCount > 0 && templateUsed[d][0] == 0) {
        uchar* buffer = templateBuffer(d, 0);
        if (!buffer)
            return;
        const int w = imageWidth;
        const int h = imageHeight;
        for (int y = 0; y < h; ++y) {
            const bool rowIn = y >= h / 4 && y <= 3 * (h / 4);
            uchar* row = buffer + size_t(y) * size_t(w) * size_t(bytesPerPixel);
            for (int x = 0; x < w; ++x) {
                const uchar v = rowIn && x >= w / 4 && x <= 3 * (w / 4) ? 255 : 0;
                std::memset(row + size_t(x) * size_t(bytesPerPixel), v, size_t(bytesPerPixel));
            }
        }
        templateUsed[d][0] = 1;
        templateCount[d] += 1;
        templateStandIn[d] = true;
    }
}

// Ignore masks of every detection set up: the file when it is an 8-bit
// image of the frame size, else nothing ignored. A file that exists but is
// refused is logged.
void CammerWidget::LoadIgnorePoint()
{
    const int n = viewLiveSet().sysFun == SysFunMultiDetect ? kDetections : gDNum;
    if (n <= 0)
        return;
    for (int d = 0; d < n && d < kDetections; ++d) {
        uchar* mask = ignoreMasks[d];
        if (!mask)
            continue;
        // Without a file nothing is ignored: the mask stays untouched zero
        // pages that cost no memory.
        ZeroBuffer::clear(mask, size_t(pixelCount));
        const QString file = ignorePath(d);
        if (!QFileInfo::exists(file))
            continue;
        const QImage image(file);
        const bool eightBit = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8;
        if (image.isNull() || !eightBit || image.width() != imageWidth || image.height() != imageHeight
            || !QImageToFrame(image, mask, imageWidth, imageHeight, 1)) {
            qWarning().noquote() << "ignore mask" << file << "refused: expected an 8-bit image of" << imageWidth
                                 << "x" << imageHeight << ", found" << image.width() << "x" << image.height()
                                 << "with" << image.depth() << "bits per pixel";
            ZeroBuffer::clear(mask, size_t(pixelCount));
        }
    }
}

void CammerWidget::SaveIgnorePoint(int detect)
{
    if (detect < 0 || detect >= kDetections || !ignoreMasks[detect])
        return;
    const QImage image = FrameToQImage(ignoreMasks[detect], imageWidth, imageHeight, 1);
    const QString file = ignorePath(detect);
    if (!saveBmp(image, file))
        qWarning().noquote() << "cannot write" << file;
}

// Template re-sampling: the raw frame becomes the checked frame, the shown
// frame and template 0 of the detection, which is saved. Slot 0 always
// counts as present, so the slot counts stay as they are.
void CammerWidget::SaveReTrainImage(int detect)
{
    if (detect < 0 || detect >= kDetections || !rawFrame)
        return;
    const size_t bytes = size_t(frameBytes);
    std::memcpy(checkFrame, rawFrame, bytes);
    std::memcpy(displayFrame, checkFrame, bytes);
    uchar* slot0 = templateBuffer(detect, 0);
    if (!slot0)
        return;
    std::memcpy(slot0, checkFrame, bytes);
    templateStandIn[detect] = false;
    const QImage image = FrameToQImage(slot0, imageWidth, imageHeight, gisColor != 0 ? 4 : 1);
    const QString file = templatePath(detect, 0);
    if (!saveBmp(image, file))
        qWarning().noquote() << "cannot write" << file;
}

// Result picture of a detection: the checked frame with the verdict, the
// safety-door note, every region's outline, its defect boxes and its label,
// copied into the shared slot of the kind.
void CammerWidget::SaveFailImage(int detect, int ok)
{
    if (detect < 0 || detect >= kDetections || !checkFrame || !liveModel)
        return;
    const int kind = ok != 0 ? 1 : 0;
    fillRgb(checkFrame);

    const WizardPara& para = viewLiveSet();
    const CammerSingleton& model = *liveModel;
    const int c = qBound(0, cameraNo, kSlotCameras - 1);
    int firstFail = 0;  // 1-based, the NG picture's file is named by it
    {
        QPainter p(&rgbImage);
        p.setFont(viewFont(26));
        const QColor verdictColour = kind ? QColor(Qt::green) : QColor(Qt::red);
        p.setPen(QPen(verdictColour, 1));
        p.drawText(5, 80, kind ? QStringLiteral("OK") : QStringLiteral("NG"));
        p.drawText(5, 110, host_ && host_->safeDoorRun() != 0 ? LanText(265) : QString());

        p.setFont(viewFont(16));
        p.setBrush(Qt::NoBrush);
        QPoint anchor(5, 80);
        const int count = qBound(0, model.roiCount[detect], int(kMaxRois));
        for (int r = 0; r < count; ++r) {
            const bool roiGood = roiOk[detect][r];
            if (roiGood) {
                p.setPen(QPen(Qt::green, 1));
            } else {
                if (firstFail == 0)
                    firstFail = r + 1;
                p.setPen(QPen(Qt::red, 1));
                const int boxes = qBound(0, defectBoxes[detect][r][0][0], int(kMaxBoxes) - 1);
                for (int i = 1; i <= boxes; ++i) {
                    const int* b = defectBoxes[detect][r][i];
                    p.drawRect(b[0], b[1], b[2] - 1 - b[0], b[3] - 1 - b[1]);
                }
            }

            int shape = model.roiShape[detect][r];
            if (shape == CammerSingleton::kGestureCode)
                shape = ShapePolygon;  // a polygon drawn by gesture
            switch (shape) {
            case ShapeRect: {
                const QRect& ir = model.rects[detect][r].imageRect;
                p.drawRect(ir.left(), ir.top(), ir.right() - ir.left(), ir.bottom() - ir.top());
                anchor = ir.topLeft();
                break;
            }
            case ShapePolygon: {
                const RePolygon& poly = model.polygons[detect][r];
                QPolygon outline;
                for (const QPoint& pt : poly.imagePoints())
                    outline << pt;
                p.drawPolygon(outline, Qt::OddEvenFill);
                anchor = poly.imagePoint(0);
                break;
            }
            case ShapeCircle: {
                const Circle& ring = model.circles[detect][r];
                anchor = ring.imageRect.topLeft();
                if (fullScaleX > 0 && fullScaleY > 0) {
                    p.scale(1.0 / fullScaleX, 1.0 / fullScaleY);
                    ring.Draw(p);
                    p.scale(fullScaleX, fullScaleY);
                }
                break;
            }
            default:
                break;
            }

            p.setPen(QPen(roiGood ? Qt::green : Qt::red, 1));
            const QString value = QString::number(ngArea[detect][r]);
            const int f = model.roiFunc[detect][r];
            const int A = model.paramA[detect][r];
            const int B = model.paramB[detect][r];
            QString param;
            if (f == FuncDefect && para.isShowAllPara == 0)
                param = QString::number(para.alarmArea);
            else if (f == FuncSimilarity)
                param = QString::number(A);
            else if (f == FuncSpot)
                param = QStringLiteral("%1--%2").arg(A).arg(B);
            else if (f == FuncWhiteCount || f == FuncBlackCount)
                param = QStringLiteral("%1--%2").arg(uint(B) & 0xffffu).arg((uint(B) >> 16) & 0xffffu);
            else if (f == FuncColorSpot)
                param = QStringLiteral("%1, %2").arg(para.colorMinArea).arg(para.colorMaxArea);
            else
                param = QString::number(B);
            const QString label = count > 10 ? QStringLiteral("%1: %2").arg(r + 1).arg(value)
                                             : QStringLiteral("%1: %2 / %3 ").arg(r + 1).arg(param, value);
            p.drawText(QRect(anchor.x(), anchor.y() - 26, 400, 25), Qt::AlignLeft | Qt::AlignBottom, label);
        }
    }

    // The picture, the cycle it shows and its failing region go into the
    // slot together: the writer names and reports the file by them however
    // late it saves it.
    StoreResultPicture(c, detect, kind, reinterpret_cast<const uchar*>(rgbBuffer), size_t(pixelCount) * 4,
                       kind == 0 ? firstFail : 0);
}

// Stamps how the alarm was cleared onto the stored picture and moves the
// alarm-answer state on: 4, 5, 6 -> 9; 7 -> 8; 8 -> 10; other states leave
// picture and state as they are.
void CammerWidget::UpdateFailImage(int detect, int ok)
{
    if (detect < 0 || detect >= kDetections || pixelCount <= 0)
        return;
    const int kind = ok != 0 ? 1 : 0;
    const int c = qBound(0, cameraNo, kSlotCameras - 1);
    QImage image(imageWidth, imageHeight, QImage::Format_RGB32);
    if (image.isNull())
        return;
    bool haveSlot = false;
    {
        QMutexLocker lock(pMutexSaveFail);
        if (const uchar* slot = gpFailImage[c][2 * detect + kind]) {
            std::memcpy(image.bits(), slot, size_t(pixelCount) * 4);
            haveSlot = true;
        }
    }

    const int state = host_ ? host_->camDetState(cameraNo, detect) : 0;
    QString stamp;
    int next = state;
    switch (state) {
    case 4:
        stamp = LanText(120) + LanText(47);
        next = 9;
        break;
    case 5:
        stamp = LanText(120) + LanText(48);
        next = 9;
        break;
    case 6:
        stamp = LanText(120) + LanText(338);
        next = 9;
        break;
    case 7:
        stamp = LanText(120) + LanText(61);
        next = 8;
        break;
    case 8:
        stamp = LanText(143);
        next = 10;
        break;
    default:
        break;
    }
    if (next != state && host_)
        host_->setCamDetState(cameraNo, detect, next);
    if (!haveSlot)
        return;
    if (!stamp.isEmpty()) {
        QPainter p(&image);
        p.setFont(viewFont(26));
        p.setPen(QPen(Qt::red, 1));
        p.drawText(55, 80, stamp);
    }
    QMutexLocker lock(pMutexSaveFail);
    if (uchar* slot = gpFailImage[c][2 * detect + kind])
        std::memcpy(slot, image.constBits(), size_t(pixelCount) * 4);
}

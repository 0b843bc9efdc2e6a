#include "detect/CammerRecong.h"
#include "detect/CammerRecongInternal.h"

#include "Static/miscfunc.h"
#include "records/OperationRecords.h"
#include "detect/DetectGlobals.h"
#include "detect/DetectedRoiCache.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QDebug>
#include <QElapsedTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

std::function<int()> gRunDetectSource;
std::function<void(const QString&, const QString&)> gRecordSink;
thread_local CammerRecong::HeldRecords* tHeld = nullptr;

} // namespace

using namespace recong_internal;

void CammerRecong::setRunDetectSource(std::function<int()> source) { gRunDetectSource = std::move(source); }

void CammerRecong::setRecordSink(std::function<void(const QString&, const QString&)> sink)
{
    gRecordSink = std::move(sink);
}

void CammerRecong::holdRecords(HeldRecords* list) { tHeld = list; }

void CammerRecong::writeRecords(HeldRecords& list)
{
    HeldRecords pending;
    pending.swap(list);
    for (const auto& r : pending)
        record(r.first, r.second);
}

void CammerRecong::record(const QString& text, const QString& type)
{
    if (tHeld) {
        tHeld->emplace_back(text, type);
        return;
    }
    if (gRecordSink)
        gRecordSink(text, type);
    else
        InsertRecord(text, type);
}

CammerRecong::CammerRecong(CammerSingleton* m, CameraViewData* v)
    : model(m)
    , view(v)
{
    for (int g = 0; g < kDetections; ++g) {
        templateNorm[g] = 0.0;  // brightness matching is skipped while 0
        shapeCentreX[g] = shapeCentreY[g] = 0;
        searchRect[g] = cv::Rect(0, 0, 0, 0);
        findShape[g].userTag = 0;
    }
    for (int g = 0; g < kDetections; ++g) {
        if (!para().detectEnable[g])
            continue;
        CreateHomoShape(g);
        CreateShape(g);
        VarTrain(g);
    }
}

CammerRecong::~CammerRecong() = default;

cv::Rect CammerRecong::regionRect(const CammerSingleton& m, int g, int r)
{
    QRect box;
    switch (m.roiShape[g][r]) {
    case ShapeRect:
        box = m.rects[g][r].imageRect;
        break;
    case ShapeCircle:
        box = m.circles[g][r].imageRect;
        break;
    default:
        box = m.polygons[g][r].imageBox;
        break;
    }
    return cv::Rect(box.left(), box.top(), box.right() - box.left() + 1, box.bottom() - box.top() + 1);
}

int CammerRecong::regionError(const CammerSingleton& m, const cv::Mat& roiMask, int g, int r, cv::Rect& R) const
{
    R = regionRect(m, g, r);
    if (roiMask.rows == 0 || roiMask.cols == 0)
        return -1;
    if (detectMask[g].rows == 0 || detectMask[g].cols == 0
        || detectMask[g].cols != view->imageWidth || detectMask[g].rows != view->imageHeight)
        return -2;
    if (R.width < 1 || R.height < 1)
        return -3;
    // A box reaching outside the frame cannot be cropped.
    if (R.x < 0 || R.y < 0 || R.x + R.width > view->imageWidth || R.y + R.height > view->imageHeight)
        return -3;
    // The mask must cover exactly the box.
    if (roiMask.type() != CV_8UC1 || roiMask.cols != R.width || roiMask.rows != R.height)
        return -1;
    return 0;
}

bool CammerRecong::usableRegion(const CammerSingleton& m, const cv::Mat& roiMask, int g, int r, cv::Rect& R) const
{
    R = regionRect(m, g, r);
    return R.width >= 1 && R.height >= 1 && R.x >= 0 && R.y >= 0 && R.x + R.width <= view->imageWidth
           && R.y + R.height <= view->imageHeight && roiMask.type() == CV_8UC1 && roiMask.cols == R.width
           && roiMask.rows == R.height;
}

bool CammerRecong::forEachUsableRegion(int g, int func,
                                       const std::function<void(int r, const cv::Rect& box)>& use) const
{
    bool lastEmpty = false;
    const int count = std::clamp(model->roiCount[g], 0, kMaxRois);
    for (int r = 0; r < count; ++r) {
        if (model->roiFunc[g][r] != func)
            continue;
        cv::Rect box = regionRect(*model, g, r);
        if (box.width < 1 || box.height < 1) {
            lastEmpty = true;
            continue;
        }
        if (!usableRegion(*model, view->roiMasks[g][r], g, r, box))
            continue;
        lastEmpty = false;
        use(r, box);
    }
    return lastEmpty;
}

bool CammerRecong::colour() const
{
    // Colour processing needs colour buffers: a holder laid out for grey
    // frames is treated as grey whatever the setting says.
    return gisColor != 0 && view && view->isColour();
}

cv::Mat CammerRecong::templateGrey(int g, int k)
{
    if (k < 0 || k >= static_cast<int>(view->templates[g].size()) || !view->templates[g][static_cast<size_t>(k)])
        return cv::Mat();
    uchar* buffer = view->templates[g][static_cast<size_t>(k)];
    if (!colour())
        return view->greyMat(buffer);
    if (!view->planeFrame)
        return cv::Mat();
    return analysisPlane(buffer);
}

cv::Mat CammerRecong::analysisPlane(uchar* colourFrame)
{
    int* rgba = reinterpret_cast<int*>(colourFrame);
    if (gisGrayHue == 1)
        RGBA2Gray(view->planeFrame, rgba, view->imageWidth, view->imageHeight);
    else
        RGBA2Hue(view->planeFrame, rgba, view->imageWidth, view->imageHeight);
    return view->greyMat(view->planeFrame);
}

// ---------------------------------------------------------------- checking

bool CammerRecong::HomoTransShape(int g)
{
    trace_ = Trace();
    if (!view || !view->isAllocated())
        return true;
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    if (validDetection(g) && para().isAngleCorrect && !colour()) {
        trace_.alignTried = true;
        cv::Mat frame = view->greyMat(view->rawFrame);
        cv::Mat aligned = view->greyMat(view->alignedFrame);
        done = homoTrans[g].transImageHomo(frame, aligned, 0.4f);
        // The warp must have gone into the buffer itself.
        done = done && aligned.data == view->alignedFrame;
        trace_.alignPairs = homoTrans[g].lastPairCount();
    }
    if (!done)
        std::memcpy(view->alignedFrame, view->rawFrame, static_cast<size_t>(view->frameBytes));
    trace_.aligned = done;
    trace_.alignMs = msSince(timer);
    return true;
}

void CammerRecong::ShapeMatch()
{
    ShapeMatch(gRunDetectSource ? gRunDetectSource() : 0);
}

void CammerRecong::ShapeMatch(int g)
{
    if (!view || !view->isAllocated())
        return;
    QElapsedTimer timer;
    timer.start();
    const WizardPara& p = para();
    trace_.located = false;
    trace_.locateTried = false;
    trace_.dx = trace_.dy = 0;
    trace_.angle = trace_.score = 0.0;
    auto passOn = [&] {
        std::memcpy(view->checkFrame, view->alignedFrame, static_cast<size_t>(view->frameBytes));
    };
    if (!validDetection(g) || p.motionCorrect == -1 || !findShape[g].IsValid() || colour()) {
        passOn();
        trace_.locateMs = msSince(timer);
        return;
    }
    trace_.locateTried = true;
    try {
        const cv::Mat aligned = view->greyMat(view->alignedFrame);
        const cv::Rect box = searchRect[g] & cv::Rect(0, 0, view->imageWidth, view->imageHeight);
        cv::Mat search;
        if (box.area() > 0)
            search = aligned(box).clone();
        QElapsedTimer findTimer;
        findTimer.start();
        int x = 0;
        int y = 0;
        double score = 0.0;
        double angle = 0.0;
        const bool found = !search.empty() && findShape[g].Find(search, 0, &x, &y, &score, &angle);
        trace_.score = score;
        if (!found) {
            qInfo().noquote() << QStringLiteral("NG运行时间 %1").arg(findTimer.elapsed());
            passOn();
        } else {
            const int dx = x - searchRect[g].x;
            const int dy = y - searchRect[g].y;
            cv::Mat check = view->greyMat(view->checkFrame);
            if (p.rotateAngle >= 1 && p.rotateAngle <= 180)
                TransformImage(aligned, check, cv::Point(dx, dy), cv::Point(shapeCentreX[g], shapeCentreY[g]), angle);
            else
                MoveImage(aligned, check, dx, dy);
            if (check.data != view->checkFrame)  // never expected: keep the buffer filled
                passOn();
            // Items "OK运行时间", ms, "x: ", dx, "y: ", dy, "a: ", angle,
            // joined by single blanks.
            qInfo().noquote() << QStringLiteral("OK运行时间 %1 x:  %2 y:  %3 a:  %4")
                                     .arg(findTimer.elapsed())
                                     .arg(dx)
                                     .arg(dy)
                                     .arg(angle, 0, 'g', 6);
            trace_.located = true;
            trace_.dx = dx;
            trace_.dy = dy;
            trace_.angle = angle;
        }
    } catch (const std::exception& e) {
        qWarning() << "detect: positioning failed:" << e.what();
        passOn();
    }
    trace_.locateMs = msSince(timer);
}

void CammerRecong::ThresholdFUNC(cv::Mat src, cv::Mat& dst, int lo, int hi)
{
    if (src.empty()) {
        dst.release();
        return;
    }
    if (dst.size() != src.size() || dst.type() != CV_8UC1)
        dst.create(src.size(), CV_8UC1);
    if (lo > hi) {
        dst.setTo(cv::Scalar(0));
        return;
    }
    try {
        cv::inRange(src, cv::Scalar::all(lo), cv::Scalar::all(hi), dst);
    } catch (const std::exception& e) {
        qWarning() << "detect: grey range of an unsupported image:" << e.what();
        dst.setTo(cv::Scalar(0));
    }
}

void CammerRecong::reportError(int g, int code)
{
    view->cameraOk = false;
    record(QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(view->cameraNo).arg(g).arg(code),
           QStringLiteral("info"));
}

void CammerRecong::Run(int g)
{
    if (!validDetection(g) || !model || !view || !view->isAllocated())
        return;
    QElapsedTimer timer;
    timer.start();
    try {
        runImpl(g);
    } catch (const std::exception& e) {
        // Not expected: every region is checked before OpenCV sees it. A
        // check that could not finish must not pass.
        view->cameraOk = false;
        qWarning() << "detect: check of detection" << g << "failed:" << e.what();
    }
    trace_.checkMs = msSince(timer);
}

namespace {

// Grey range of a colour-spot parameter: min..max of its two 16-bit halves.
void halves(int p, int& lo, int& hi)
{
    const int a = p & 65535;
    const int b = static_cast<int>(static_cast<unsigned>(p) >> 16);
    lo = std::min(a, b);
    hi = std::max(a, b);
}

struct Binary {
    cv::Mat bn;
    int k = 1;
};

// Bn and k of the threshold functions shared by the check and the preview
// (spot, black / white area, counts, colour spot and unknown functions).
// countMargin: 2 for the check, 3 for the preview.
void thresholdFunction(int f, int A, int B, int C, const cv::Mat& I, const cv::Mat& em, const cv::Mat& c4,
                       const cv::Rect& R, int countMargin, const WizardPara& p, Binary& out)
{
    auto range = [&](int lo, int hi) {
        CammerRecong::ThresholdFUNC(I, out.bn, lo, hi);
        cv::bitwise_and(out.bn, em, out.bn);
    };
    switch (f) {
    case FuncSpot: {
        const int b0 = C & 255;
        const int b1 = (C >> 8) & 255;
        range(std::min(b0, b1), std::max(b0, b1));
        out.k = p.minSpot;
        break;
    }
    case FuncBlackArea:
        range(0, A & 255);
        out.k = p.minSpot;
        break;
    case FuncWhiteArea:
        range(A & 255, 255);
        out.k = p.minSpot;
        break;
    case FuncWhiteCount:
    case FuncBlackCount: {
        if (f == FuncWhiteCount)
            range(A & 255, 255);
        else
            range(0, A & 255);
        const long long k = 2LL * C + 1;  // no overflow for any C
        out.k = k <= 0 ? 1 : static_cast<int>(std::min<long long>(k, std::numeric_limits<int>::max()));
        const int m = std::min(R.width, R.height) & ~1;
        if (m - countMargin <= out.k)
            out.bn.setTo(cv::Scalar(0));
        break;
    }
    case FuncColorSpot:
        if (!c4.empty()) {
            std::vector<cv::Mat> planes;
            cv::split(c4, planes);  // bytes in memory: red, green, blue, x
            int lo = 0;
            int hi = 0;
            cv::Mat t;
            halves(A, lo, hi);
            cv::inRange(planes[2], cv::Scalar(lo), cv::Scalar(hi), out.bn);
            halves(B, lo, hi);
            cv::inRange(planes[1], cv::Scalar(lo), cv::Scalar(hi), t);
            cv::bitwise_and(out.bn, t, out.bn);
            halves(C, lo, hi);
            cv::inRange(planes[0], cv::Scalar(lo), cv::Scalar(hi), t);
            cv::bitwise_and(out.bn, t, out.bn);
            cv::bitwise_and(out.bn, em, out.bn);
        }
        out.k = p.minSpot;
        break;
    default:  // unknown functions check the mask itself
        range(0, 255);
        out.k = p.minSpot;
        break;
    }
}

// Opening with a k x k ellipse, OR into the result mask, external contours.
void openAndCollect(const cv::Mat& bn, int k, cv::Mat& resultCrop, std::vector<std::vector<cv::Point>>& contours)
{
    cv::Mat op;
    if (k > 2 * (bn.cols + bn.rows) + 1) {
        // The ellipse reaches every pixel of the crop from every pixel (and
        // OpenCV's default border leaves the outside out of both steps): the
        // opening keeps the crop only when all of it is set. Building such a
        // kernel could take gigabytes for a corrupt parameter.
        if (cv::countNonZero(bn) == static_cast<int>(bn.total()))
            op = bn.clone();
        else
            op = cv::Mat::zeros(bn.size(), CV_8UC1);
    } else {
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
        cv::morphologyEx(bn, op, cv::MORPH_OPEN, kernel, cv::Point(-1, -1), 1);
    }
    cv::bitwise_or(resultCrop, op, resultCrop);
    cv::findContours(op, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
}

} // namespace

void CammerRecong::runImpl(int g)
{
    const WizardPara& p = para();
    view->cameraOk = true;
    const int initialCount = std::clamp(model->roiCount[g], 0, kMaxRois);
    for (int r = 0; r < initialCount; ++r)
        view->roiOk[g][r] = true;

    cv::Mat wk;
    cv::Mat c4;
    if (colour()) {
        wk = analysisPlane(view->checkFrame);
        c4 = view->frameMat(view->checkFrame);
    } else {
        wk = view->greyMat(view->checkFrame);
    }
    cv::Mat src = wk;
    if (p.isMatchBrightness && templateNorm[g] > 0.0) {
        cv::Mat nm;
        cv::normalize(wk, nm, templateNorm[g], 0, cv::NORM_L2, -1);
        src = nm;
    }
    cv::Mat result = view->greyMat(view->resultMask);
    result.setTo(cv::Scalar(0));

    const int j = (p.sysFun == SysFunTwoColor || p.sysFun == SysFunTurntable) ? g % 2 : g;
    DetectedRoiCache& cache = DetectedRoiCache::instance();

    for (int r = 0; r < std::clamp(model->roiCount[g], 0, kMaxRois); ++r) {
        const int f = model->roiFunc[g][r];
        int* boxes = &view->defectBoxes[g][r][0][0];
        if (isCheckless(f)) {
            view->ngArea[g][r] = 0;
            boxes[0] = 0;
            continue;
        }
        const int A = model->paramA[g][r];
        const int B = model->paramB[g][r];
        const int C = model->paramC[g][r];
        const cv::Mat& shape = view->roiMasks[g][r];
        cv::Rect R;
        const int code = regionError(*model, shape, g, r, R);
        if (code != 0) {
            reportError(g, code);
            continue;
        }

        const cv::Mat I = src(R);
        cv::Mat resultCrop = result(R);

        Binary bin;
        bin.bn = cv::Mat::zeros(R.size(), CV_8UC1);
        float score = 0.0f;
        if (f == FuncDefect) {
            if (grayMatch[g][r].IsValid())
                grayMatch[g][r].Match(I, bin.bn);
            bin.k = p.isShowAllPara ? C : p.filterSize;
        } else if (f == FuncSimilarity) {
            if (surf[g][r].IsValid())
                score = surf[g][r].Match(I, bin.bn);
            bin.k = 1;
        } else {
            // Defect and similarity models carry the region mask from
            // training; only the threshold functions need it here.
            cv::Mat em;
            cv::bitwise_and(detectMask[g](R), shape, em);
            thresholdFunction(f, A, B, C, I, em, colour() ? c4(R) : cv::Mat(), R, 2, p, bin);
        }
        if (bin.k < 1) {  // an opening needs a kernel of at least one pixel
            reportError(g, -3);
            continue;
        }

        std::vector<std::vector<cv::Point>> contours;
        openAndCollect(bin.bn, bin.k, resultCrop, contours);

        int value = 0;
        int boxCount = 0;
        for (const auto& c : contours) {
            value = static_cast<int>(value + cv::contourArea(c));
            if (boxCount < kMaxRois - 1) {
                ++boxCount;
                const cv::Rect b = cv::boundingRect(c);
                int* e = boxes + 4 * boxCount;
                e[0] = R.x + b.x;
                e[1] = R.y + b.y;
                e[2] = R.x + b.x + b.width;
                e[3] = R.y + b.y + b.height;
            }
        }
        boxes[0] = boxCount;

        bool failed = false;
        int slotA = 0;
        int slotB = 0;
        int slotC = 0;
        switch (f) {
        case FuncSpot:
            failed = value < A || value > B;
            slotA = A;
            slotB = B;
            break;
        case FuncBlackArea:
        case FuncWhiteArea:
            failed = value > B;
            slotB = B;
            break;
        case FuncSimilarity:
            value = static_cast<int>(score);
            failed = value < A;
            slotA = A;
            slotB = -1;
            break;
        case FuncWhiteCount:
        case FuncBlackCount: {
            value = static_cast<int>(contours.size());
            const int lo = B & 65535;
            const int hi = static_cast<int>(static_cast<unsigned>(B) >> 16);
            failed = value < lo || value > hi;
            break;
        }
        case FuncColorSpot:
            failed = value < p.colorMinArea || value > p.colorMaxArea;
            slotA = -1;
            slotB = -1;
            break;
        default: {  // defect and unknown functions
            const int limit = p.isShowAllPara ? B : p.alarmArea;
            failed = value > limit;
            if (j >= 0 && j < 8 && p.templateIsNg[j])
                failed = !failed;
            slotA = A;
            slotB = B;
            slotC = C;
            break;
        }
        }
        view->ngArea[g][r] = value;
        if (failed) {
            view->roiOk[g][r] = false;
            view->cameraOk = false;
        }

        param_roi rec;
        rec.camera = view->cameraNo;
        rec.detect = g;
        rec.roi = r;
        rec.func = f;
        rec.value = value;
        rec.slotA = slotA;
        rec.slotB = slotB;
        rec.slotC = slotC;
        rec.ok = failed ? 0 : 1;  // this region's own verdict
        cache.insert(rec);
    }
}

void CammerRecong::RunTest(int g, int r)
{
    if (!validDetection(g) || r < 0 || r >= kMaxRois || !view || !view->isAllocated())
        return;
    try {
        runTestImpl(g, r);
    } catch (const std::exception& e) {
        qWarning() << "detect: preview of region" << r << "failed:" << e.what();
    }
}

void CammerRecong::runTestImpl(int g, int r)
{
    const CammerSingleton* edit = view->editModel;
    if (!edit)
        return;
    const WizardPara& p = para();
    cv::Mat I0;
    cv::Mat c4;
    const int slot = view->shownTemplate;
    const bool haveSlot = slot >= 0 && slot < static_cast<int>(view->templates[g].size())
                          && view->templates[g][static_cast<size_t>(slot)];
    if (colour()) {
        I0 = view->greyMat(view->planeFrame);
        if (haveSlot)
            c4 = view->frameMat(view->templates[g][static_cast<size_t>(slot)]);
    } else if (haveSlot) {
        I0 = view->greyMat(view->templates[g][static_cast<size_t>(slot)]);
    }
    cv::Mat result = view->greyMat(view->resultMask);
    result.setTo(cv::Scalar(0));
    view->ngArea[g][r] = 0;
    view->defectBoxes[g][r][0][0] = 0;

    if (r >= edit->roiCount[g])
        return;
    const int f = edit->roiFunc[g][r];
    if (f == FuncDefect || f == FuncSimilarity || isCheckless(f)) {
        if (view->repaint)
            view->repaint();
        return;
    }
    cv::Rect R;
    const cv::Mat& shape = view->editRoiMasks[g][r];
    if (I0.empty() || regionError(*edit, shape, g, r, R) != 0)
        return;  // nothing that could be previewed

    cv::Mat em;
    cv::bitwise_and(detectMask[g](R), shape, em);
    Binary bin;
    bin.bn = cv::Mat::zeros(R.size(), CV_8UC1);
    if (f == FuncColorSpot && !colour())
        bin.k = 1;
    else
        thresholdFunction(f, edit->paramA[g][r], edit->paramB[g][r], edit->paramC[g][r], I0(R), em,
                          c4.empty() ? cv::Mat() : c4(R), R, 3, p, bin);
    if (bin.k < 1)
        return;
    cv::Mat resultCrop = result(R);
    std::vector<std::vector<cv::Point>> contours;
    openAndCollect(bin.bn, bin.k, resultCrop, contours);
    if (f == FuncWhiteCount || f == FuncBlackCount) {
        view->ngArea[g][r] = static_cast<int>(contours.size());
    } else {
        int value = 0;
        for (const auto& c : contours)
            value = static_cast<int>(value + cv::contourArea(c));
        view->ngArea[g][r] = value;
    }
    view->previewShown = true;
    if (view->repaint)
        view->repaint();
}

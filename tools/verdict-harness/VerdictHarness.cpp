#include "VerdictHarness.h"

#include "LiteralAlign.h"

#include "detect/CameraViewData.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "detect/EngineRuns.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QElapsedTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

namespace verdict {

namespace {

constexpr int kSlots = 2;  // template slots: the picture, and it a little brighter

bool areaFunction(int f) { return f != FuncSimilarity && f != FuncWhiteCount && f != FuncBlackCount; }

const char* funcName(int f)
{
    switch (f) {
    case FuncDefect:
        return "defect";
    case FuncSpot:
        return "spot";
    case FuncIgnore:
        return "ignore";
    case FuncLocate:
        return "locate";
    case FuncBlackArea:
        return "black area";
    case FuncWhiteArea:
        return "white area";
    case FuncSimilarity:
        return "similarity";
    case FuncWhiteCount:
        return "white count";
    case FuncBlackCount:
        return "black count";
    case FuncColorSpot:
        return "colour spot";
    case FuncAngle:
        return "angle";
    }
    return "unknown";
}

// One camera of one side.
struct Camera {
    std::unique_ptr<CameraViewData> data;
    std::unique_ptr<CammerSingleton> model;
    std::unique_ptr<CammerRecong> engine;
    LiteralAlign literal;  // before: the alignment as first written
};

// The alignment's matcher searches randomised k-d trees drawn from the
// thread's OpenCV random state: the same frame matched over trees drawn
// otherwise can align differently (beyond the tolerance on some frames).
// Both sides draw the template's trees from the same state, a camera's own:
// the engine at training, the alignment as first written before each frame
// (the first trees it builds are the template's). The frame's trees are
// drawn wherever each side runs.
uint64 matcherSeed(int no) { return 0x5eed0000ULL + static_cast<uint64>(no); }

void touchEveryBuffer(CameraViewData& d)
{
    const size_t frame = static_cast<size_t>(d.frameBytes);
    const size_t plane = static_cast<size_t>(d.pixelCount);
    for (uchar* b : {d.rawFrame, d.alignedFrame, d.checkFrame})
        std::memset(b, 0, frame);
    for (uchar* b : {d.planeFrame, d.resultMask})
        if (b)
            std::memset(b, 0, plane);
    for (int g = 0; g < CameraViewData::kDetections; ++g) {
        std::memset(d.ignoreMasks[g], 0, plane);
        for (uchar* t : d.templates[g])
            std::memset(t, 0, frame);
    }
}

void copyInto(uchar* buffer, const cv::Mat& img, int bytes)
{
    const cv::Mat c = img.isContinuous() ? img : img.clone();
    std::memcpy(buffer, c.data, static_cast<size_t>(bytes));
}

std::unique_ptr<Camera> makeCamera(const Config& config, int no, const cv::Mat& templ, bool before)
{
    const bool colour = config.mode == Mode::Colour;
    auto cam = std::make_unique<Camera>();
    cam->data = std::make_unique<CameraViewData>();
    cam->model = std::make_unique<CammerSingleton>(no);
    CameraViewData& d = *cam->data;
    CammerSingleton& m = *cam->model;
    if (!d.allocate(config.width, config.height, colour, 1, kSlots))
        return nullptr;
    if (before)
        touchEveryBuffer(d);
    d.cameraNo = no;
    d.editModel = &m;

    cv::Mat alignMask = cv::Mat::zeros(config.height, config.width, CV_8UC1);
    for (const RegionSpec& s : sceneRegions(no, config.width, config.height, colour)) {
        const int r = m.roiCount[0]++;
        m.roiFunc[0][r] = s.func;
        m.roiShape[0][r] = ShapeRect;
        m.paramA[0][r] = s.A;
        m.paramB[0][r] = s.B;
        m.paramC[0][r] = s.C;
        m.rects[0][r].imageRect = QRect(s.box.x, s.box.y, s.box.width, s.box.height);
        const cv::Size mask = s.maskMisfits ? cv::Size(s.box.width / 2, s.box.height) : s.box.size();
        d.roiMasks[0][r] = cv::Mat(mask, CV_8UC1, cv::Scalar(255));
        d.editRoiMasks[0][r] = d.roiMasks[0][r].clone();
        if (s.func == FuncAngle)
            alignMask(s.box).setTo(cv::Scalar(255));
    }
    cv::Mat brighter;
    templ.convertTo(brighter, -1, 1.03, 0);
    copyInto(d.templates[0][0], templ, d.frameBytes);
    copyInto(d.templates[0][1], brighter, d.frameBytes);
    for (int k = 0; k < kSlots; ++k)
        d.templateUsed[0][static_cast<size_t>(k)] = 1;
    d.templateCount[0] = kSlots;

    if (config.sameTrees)
        cv::theRNG().state = matcherSeed(no);  // the template's matcher trees, built at training
    cam->engine = std::make_unique<CammerRecong>(&m, &d);
    if (before && config.mode == Mode::Aligned)
        cam->literal.setTemplate(templ, alignMask);
    return cam;
}

CameraOutcome outcomeOf(const Camera& cam, bool aligned)
{
    const CameraViewData& d = *cam.data;
    const CammerRecong::Trace& t = cam.engine->lastTrace();
    CameraOutcome o;
    o.ok = d.cameraOk;
    o.aligned = aligned;
    o.located = t.located;
    o.dx = t.dx;
    o.dy = t.dy;
    o.angle = t.angle;
    o.score = t.score;
    const int n = std::clamp(cam.model->roiCount[0], 0, CammerSingleton::kMaxRois);
    for (int r = 0; r < n; ++r) {
        o.funcs.push_back(cam.model->roiFunc[0][r]);
        o.regionOk.push_back(d.roiOk[0][r] ? 1 : 0);
        o.values.push_back(d.ngArea[0][r]);
        std::vector<cv::Rect> boxes;
        const int count = std::clamp(d.defectBoxes[0][r][0][0], 0, CameraViewData::kMaxBoxes - 1);
        for (int b = 1; b <= count; ++b) {
            const int* e = d.defectBoxes[0][r][b];
            boxes.emplace_back(cv::Point(e[0], e[1]), cv::Point(e[2], e[3]));
        }
        o.boxes.push_back(boxes);
    }
    o.check = d.frameMat(d.checkFrame);
    o.result = d.greyMat(d.resultMask);
    return o;
}

// Mean absolute difference over the middle of two pictures (the part of the
// picture that alignment never leaves empty).
double middleMeanDiff(const cv::Mat& a, const cv::Mat& b)
{
    const cv::Rect mid(a.cols * 3 / 16, a.rows * 3 / 16, a.cols * 10 / 16, a.rows * 10 / 16);
    cv::Mat d;
    cv::absdiff(a(mid), b(mid), d);
    const cv::Scalar s = cv::mean(d);
    double sum = 0.0;
    for (int c = 0; c < a.channels(); ++c)
        sum += s[c];
    return sum / a.channels();
}

// The alignment over other matcher trees: the largest mean difference, and
// the time it took.
struct Spread {
    double worst = 0.0;
    double ms = 0.0;
};

// The engine as first written: one camera after another, here. With spread
// given, every aligned frame is aligned once more over other trees.
void runBefore(std::vector<std::unique_ptr<Camera>>& cams, bool align, bool sameTrees, Spread* spread,
               MomentOutcome& out)
{
    for (auto& cam : cams) {
        CameraViewData& d = *cam->data;
        bool aligned = false;
        if (align) {
            cv::Mat into = d.greyMat(d.alignedFrame);
            if (sameTrees)
                cv::theRNG().state = matcherSeed(d.cameraNo);
            aligned = cam->literal.align(d.greyMat(d.rawFrame), into) && into.data == d.alignedFrame;
            if (aligned && spread) {
                // The same alignment over trees drawn otherwise.
                QElapsedTimer timer;
                timer.start();
                cv::Mat other(into.size(), into.type());
                cv::theRNG().state = matcherSeed(d.cameraNo) + 7919;
                if (cam->literal.align(d.greyMat(d.rawFrame), other))
                    spread->worst = std::max(spread->worst, middleMeanDiff(into, other));
                spread->ms += timer.nsecsElapsed() / 1.0e6;
            }
        }
        if (!aligned)
            std::memcpy(d.alignedFrame, d.rawFrame, static_cast<size_t>(d.frameBytes));
        cam->engine->CreateShape(0);  // no turned template kept from the last frame
        cam->engine->ShapeMatch(0);
        cam->engine->Run(0);
        out.cameras.push_back(outcomeOf(*cam, aligned));
    }
}

void runAfter(std::vector<std::unique_ptr<Camera>>& cams, MomentOutcome& out)
{
    std::vector<detect::EngineJob> jobs;
    for (auto& cam : cams)
        jobs.push_back({cam->engine.get(), 0});
    detect::runEngines(jobs, {});
    for (auto& cam : cams)
        out.cameras.push_back(outcomeOf(*cam, cam->engine->lastTrace().aligned));
}

// How far a value of function f may lie from the other side's.
int allowedFor(int f, int before, int after, const Tolerance& tol)
{
    if (f == FuncSimilarity)
        return tol.similarity;
    if (!areaFunction(f))
        return 0;
    const int larger = std::max(std::abs(before), std::abs(after));
    return std::max(tol.area, static_cast<int>(std::ceil(tol.areaShare * larger)));
}

std::string regionName(int cam, int r, int func)
{
    std::ostringstream s;
    s << "camera " << cam + 1 << " region " << r << " (" << funcName(func) << ")";
    return s.str();
}

bool samePicture(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

class Differ {
public:
    Differ(const std::string& where, std::vector<std::string>& out)
        : where_(where)
        , out_(out)
    {
    }
    template <typename T>
    void add(const std::string& what, const T& before, const T& after, const std::string& note = {})
    {
        std::ostringstream s;
        s << where_ << ", " << what << ": before " << before << ", after " << after;
        if (!note.empty())
            s << " (" << note << ")";
        out_.push_back(s.str());
    }
    void text(const std::string& what) { out_.push_back(where_ + ", " + what); }

private:
    std::string where_;
    std::vector<std::string>& out_;
};

void compareCamera(int c, const CameraOutcome& b, const CameraOutcome& a, const Tolerance& tol, Figures& fig,
                   Differ& diff)
{
    const std::string cam = "camera " + std::to_string(c + 1);
    if (b.ok != a.ok)
        diff.add(cam + " verdict", b.ok ? "OK" : "NG", a.ok ? "OK" : "NG");
    if (b.aligned != a.aligned)
        diff.add(cam + " aligned", b.aligned, a.aligned);
    if (b.located != a.located)
        diff.add(cam + " located", b.located, a.located);
    const int shift = std::max(std::abs(b.dx - a.dx), std::abs(b.dy - a.dy));
    fig.maxPosition = std::max(fig.maxPosition, shift);
    if (shift > tol.position)
        diff.add(cam + " shift", std::to_string(b.dx) + "," + std::to_string(b.dy),
                 std::to_string(a.dx) + "," + std::to_string(a.dy));
    const double turn = std::abs(b.angle - a.angle);
    fig.maxAngle = std::max(fig.maxAngle, turn);
    if (turn > tol.angle)
        diff.add(cam + " angle", b.angle, a.angle);
    if (std::abs(b.score - a.score) > tol.score)
        diff.add(cam + " positioning score", b.score, a.score);

    if (b.funcs != a.funcs) {
        diff.text(cam + ": not the same regions");
        return;
    }
    for (size_t r = 0; r < b.funcs.size(); ++r) {
        const int f = b.funcs[r];
        const std::string name = regionName(c, static_cast<int>(r), f);
        if (b.regionOk[r] != a.regionOk[r])
            diff.add(name + " verdict", b.regionOk[r] ? "OK" : "NG", a.regionOk[r] ? "OK" : "NG");
        const int d = std::abs(b.values[r] - a.values[r]);
        const int allowed = allowedFor(f, b.values[r], a.values[r], tol);
        if (f == FuncSimilarity)
            fig.maxSimilarity = std::max(fig.maxSimilarity, d);
        else if (areaFunction(f))
            fig.maxArea = std::max(fig.maxArea, d);
        if (d > allowed)
            diff.add(name + " value", b.values[r], a.values[r], "allowed " + std::to_string(allowed));
        if (tol.boxes && b.boxes[r] != a.boxes[r])
            diff.add(name + " boxes", b.boxes[r].size(), a.boxes[r].size(), "count; or a box moved");
    }
    if (tol.meanDiff > 0.0) {
        const double m = middleMeanDiff(b.check, a.check);
        fig.maxMeanDiff = std::max(fig.maxMeanDiff, m);
        if (m > tol.meanDiff)
            diff.add(cam + " checked picture, mean difference", 0.0, m);
    } else {
        if (!samePicture(b.check, a.check))
            diff.text(cam + ": checked pictures differ");
        if (!samePicture(b.result, a.result))
            diff.text(cam + ": result masks differ");
    }
}

void compareRegionRecords(const QMap<QString, param_roi>& b, const QMap<QString, param_roi>& a,
                          const Tolerance& tol, Differ& diff)
{
    if (b.keys() != a.keys()) {
        diff.add("region records", b.keys().join(' ').toStdString(), a.keys().join(' ').toStdString());
        return;
    }
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        const param_roi& x = it.value();
        const param_roi& y = a.value(it.key());
        const std::string key = "region record " + it.key().toStdString();
        if (x.camera != y.camera || x.detect != y.detect || x.roi != y.roi || x.func != y.func || x.slotA != y.slotA
            || x.slotB != y.slotB || x.slotC != y.slotC || x.ok != y.ok)
            diff.add(key, x.ok, y.ok, "fields other than the value differ; ok shown");
        const int allowed = allowedFor(x.func, x.value, y.value, tol);
        if (std::abs(x.value - y.value) > allowed)
            diff.add(key + " value", x.value, y.value, "allowed " + std::to_string(allowed));
    }
}

// "camera 2 NG, aligned, located 3,-1 0.41 (0.97): defect OK 0, spot NG 12, ..."
std::string detailOf(int c, const CameraOutcome& o)
{
    std::ostringstream s;
    s << "camera " << c + 1 << (o.ok ? " OK" : " NG") << (o.aligned ? ", aligned" : "");
    if (o.located)
        s << ", located " << o.dx << "," << o.dy << " " << o.angle << " (" << o.score << ")";
    s << ":";
    for (size_t r = 0; r < o.funcs.size(); ++r)
        s << (r ? ", " : " ") << funcName(o.funcs[r]) << (o.regionOk[r] ? " OK " : " NG ") << o.values[r];
    return s.str();
}

} // namespace

std::string describe(const Config& c)
{
    std::ostringstream s;
    s << c.width << "x" << c.height << " " << modeName(c.mode) << ", " << c.cameras
      << (c.cameras == 1 ? " camera" : " cameras");
    return s.str();
}

Tolerance exactly() { return Tolerance(); }

Tolerance alignmentTolerance(double fineStep)
{
    Tolerance t;
    t.area = 8;
    t.areaShare = 0.005;
    t.boxes = false;
    t.similarity = 2;
    t.position = 1;
    t.angle = fineStep;
    t.score = 0.02;
    t.meanDiff = 1.0;
    return t;
}

void compareMoment(const MomentOutcome& before, const MomentOutcome& after, const Tolerance& tolerance,
                   const std::string& where, Figures& figures, std::vector<std::string>& differences)
{
    Differ diff(where, differences);
    ++figures.moments;
    figures.records += after.records.size();
    if (before.records != after.records)
        diff.add("records", ("[" + before.records.join(" | ") + "]").toStdString(),
                 ("[" + after.records.join(" | ") + "]").toStdString());
    compareRegionRecords(before.regionRecords, after.regionRecords, tolerance, diff);
    if (before.cameras.size() != after.cameras.size()) {
        diff.add("cameras", before.cameras.size(), after.cameras.size());
        return;
    }
    for (size_t c = 0; c < after.cameras.size(); ++c) {
        const CameraOutcome& a = after.cameras[c];
        ++figures.cameraChecks;
        figures.ngCameras += a.ok ? 0 : 1;
        figures.aligned += a.aligned ? 1 : 0;
        figures.located += a.located ? 1 : 0;
        for (size_t r = 0; r < a.funcs.size(); ++r) {
            if (a.funcs[r] == FuncIgnore || a.funcs[r] == FuncLocate || a.funcs[r] == FuncAngle)
                continue;
            ++figures.regionChecks;
            figures.ngRegions += a.regionOk[r] ? 0 : 1;
        }
        compareCamera(static_cast<int>(c), before.cameras[c], a, tolerance, figures, diff);
    }
}

Report run(const Config& config)
{
    Report report;
    report.config = config;
    const bool colour = config.mode == Mode::Colour;
    WizardPara para;
    sceneParameters(para, config.width, config.height, config.mode);
    WizardPara* const formerPara = gpWPara;
    const int formerColour = gisColor;
    const int formerGreyHue = gisGrayHue;
    const int formerSlots = gTempNum;
    gpWPara = &para;
    gisColor = colour ? 1 : 0;
    gisGrayHue = 1;
    gTempNum = kSlots;
    QStringList* records = nullptr;
    CammerRecong::setRecordSink([&records](const QString& text, const QString& type) {
        if (records)
            *records << type + QStringLiteral(": ") + text;
    });
    CammerRecong::setRunDetectSource({});

    std::vector<ScenePictures> pictures;
    std::vector<std::unique_ptr<Camera>> before;
    std::vector<std::unique_ptr<Camera>> after;
    for (int c = 0; c < config.cameras; ++c) {
        pictures.emplace_back(c + 1, config.width, config.height, colour);
        before.push_back(makeCamera(config, c + 1, pictures.back().templ(), true));
        after.push_back(makeCamera(config, c + 1, pictures.back().templ(), false));
        if (!before.back() || !after.back()) {
            report.differences.push_back(describe(config) + ": buffers could not be allocated");
            before.clear();
            after.clear();
            break;
        }
    }
    const Tolerance tolerance = config.mode == Mode::Aligned
                                    ? alignmentTolerance(2.0 / (1.0 + std::clamp(para.locateAccuracy, 0, 10)))
                                    : exactly();
    DetectedRoiCache& cache = DetectedRoiCache::instance();
    for (int t = 0; t < config.moments && !before.empty(); ++t) {
        // A different kind of frame per camera; over kFrameKinds moments
        // every camera sees every kind.
        std::ostringstream where;
        where << describe(config) << ", moment " << t + 1;
        for (int c = 0; c < config.cameras; ++c) {
            int kind = t * config.cameras + c;
            if (config.cameras % kFrameKinds == 0)
                kind += t;
            const cv::Mat frame = pictures[static_cast<size_t>(c)].frame(static_cast<FrameKind>(kind % kFrameKinds));
            copyInto(before[static_cast<size_t>(c)]->data->rawFrame, frame, before[0]->data->frameBytes);
            copyInto(after[static_cast<size_t>(c)]->data->rawFrame, frame, after[0]->data->frameBytes);
        }
        MomentOutcome b;
        MomentOutcome a;
        QElapsedTimer timer;

        cache.clear();
        records = &b.records;
        Spread spread;
        timer.start();
        runBefore(before, config.mode == Mode::Aligned, config.sameTrees, config.spread ? &spread : nullptr, b);
        report.figures.beforeMs += timer.nsecsElapsed() / 1.0e6 - spread.ms;
        report.figures.recipeSpread = std::max(report.figures.recipeSpread, spread.worst);
        b.regionRecords = cache.snapshot();

        cache.clear();
        records = &a.records;
        timer.restart();
        runAfter(after, a);
        report.figures.afterMs += timer.nsecsElapsed() / 1.0e6;
        a.regionRecords = cache.snapshot();
        records = nullptr;

        compareMoment(b, a, tolerance, where.str(), report.figures, report.differences);
        if (config.verbose)
            for (size_t c = 0; c < a.cameras.size(); ++c)
                report.details.push_back(where.str() + ", " + detailOf(static_cast<int>(c), a.cameras[c]));
    }

    cache.clear();
    before.clear();
    after.clear();
    CammerRecong::setRecordSink({});
    gpWPara = formerPara;
    gisColor = formerColour;
    gisGrayHue = formerGreyHue;
    gTempNum = formerSlots;
    return report;
}

std::vector<Config> smallSet()
{
    return {
        {640, 512, 1, Mode::Aligned, 4},
        {640, 512, 3, Mode::Aligned, 3},
        {640, 512, 3, Mode::Positioned, 3},
        {640, 512, 3, Mode::Colour, 3},
    };
}

std::vector<Config> fullSet()
{
    std::vector<Config> set;
    for (const cv::Size size : {cv::Size(1280, 1024), cv::Size(2448, 2048)})
        for (const Mode mode : {Mode::Aligned, Mode::Positioned, Mode::Colour})
            for (const int cameras : {1, 8})
                set.push_back({size.width, size.height, cameras, mode, kFrameKinds});
    return set;
}

} // namespace verdict

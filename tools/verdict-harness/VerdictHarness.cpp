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
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

namespace verdict {

namespace {

constexpr int kSlots = 2;  // template slots: the picture, and it a little brighter

// One camera of one side.
struct Camera {
    std::unique_ptr<CameraViewData> data;
    std::unique_ptr<CammerSingleton> model;
    std::unique_ptr<CammerRecong> engine;
    LiteralAlign literal;  // before: the alignment as first written
};

// The alignment as first written matches over randomised k-d trees drawn
// from the thread's OpenCV random state: the template's trees first, then
// the frame's. Each draw of the before side sets the state anew before each
// camera's alignment, a camera's own per draw.
uint64 matcherSeed(int no, int draw)
{
    return 0x5eed0000ULL + static_cast<uint64>(no) + 7919ULL * static_cast<uint64>(draw);
}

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

    cam->engine = std::make_unique<CammerRecong>(&m, &d);
    if (before && config.mode == Mode::Aligned)
        cam->literal.setTemplate(templ, alignMask);
    return cam;
}

// keep: copies of the pictures instead of views of the camera's buffers
// (which the next check overwrites).
CameraOutcome outcomeOf(const Camera& cam, bool aligned, bool keep)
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
    o.alignedImage = d.frameMat(d.alignedFrame);
    o.check = d.frameMat(d.checkFrame);
    o.result = d.greyMat(d.resultMask);
    if (keep) {
        o.alignedImage = o.alignedImage.clone();
        o.check = o.check.clone();
        o.result = o.result.clone();
    }
    return o;
}

// The engine as first written: one camera after another, here; aligned
// over the matcher trees of the given draw.
void runBefore(std::vector<std::unique_ptr<Camera>>& cams, bool align, int draw, bool keep, MomentOutcome& out)
{
    for (auto& cam : cams) {
        CameraViewData& d = *cam->data;
        bool aligned = false;
        if (align) {
            cv::Mat into = d.greyMat(d.alignedFrame);
            cv::theRNG().state = matcherSeed(d.cameraNo, draw);
            aligned = cam->literal.align(d.greyMat(d.rawFrame), into) && into.data == d.alignedFrame;
        }
        if (!aligned)
            std::memcpy(d.alignedFrame, d.rawFrame, static_cast<size_t>(d.frameBytes));
        cam->engine->CreateShape(0);  // no turned template kept from the last frame
        cam->engine->ShapeMatch(0);
        cam->engine->Run(0);
        out.cameras.push_back(outcomeOf(*cam, aligned, keep));
    }
}

void runAfter(std::vector<std::unique_ptr<Camera>>& cams, MomentOutcome& out)
{
    std::vector<detect::EngineJob> jobs;
    for (auto& cam : cams)
        jobs.push_back({cam->engine.get(), 0});
    detect::runEngines(jobs, {});
    for (auto& cam : cams)
        out.cameras.push_back(outcomeOf(*cam, cam->engine->lastTrace().aligned, false));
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

// Which side aligns nearer to the template (the frames are the template
// moved, turned, short-shot or lit otherwise; the last two change both
// sides alike).
void nearTemplate(const std::vector<MomentOutcome>& before, const MomentOutcome& after,
                  const std::vector<ScenePictures>& pictures, Figures& fig)
{
    for (size_t c = 0; c < after.cameras.size() && c < pictures.size(); ++c) {
        const cv::Mat& templ = pictures[c].templ();
        const CameraOutcome& a = after.cameras[c];
        if (!a.aligned || std::any_of(before.begin(), before.end(), [c](const MomentOutcome& b) {
                return c >= b.cameras.size() || !b.cameras[c].aligned;
            }))
            continue;
        const double fromAfter = middleMeanDiff(a.alignedImage, templ);
        double sum = 0.0;
        double nearest = std::numeric_limits<double>::infinity();
        for (const MomentOutcome& b : before) {
            const double m = middleMeanDiff(b.cameras[c].alignedImage, templ);
            sum += m;
            nearest = std::min(nearest, m);
        }
        fig.templateBefore += sum / static_cast<double>(before.size());
        fig.templateAfter += fromAfter;
        ++fig.templateChecks;
        fig.templateAfterNearer += fromAfter < nearest ? 1 : 0;
    }
}

} // namespace

std::string describe(const Config& c)
{
    std::ostringstream s;
    s << c.width << "x" << c.height << " " << modeName(c.mode) << ", " << c.cameras
      << (c.cameras == 1 ? " camera" : " cameras");
    return s.str();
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
    const Tolerance tolerance = config.mode == Mode::Aligned ? alignmentTolerance(2.0 / (1.0 + std::clamp(para.locateAccuracy, 0, 10)))
                                    : exactly();
    // The alignment as first written lands differently over other matcher
    // trees; without it the before side gives one answer.
    const bool aligned = config.mode == Mode::Aligned;
    const int draws = aligned ? std::max(1, config.draws) : 1;
    report.figures.draws = draws;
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
        std::vector<MomentOutcome> b(static_cast<size_t>(draws));
        MomentOutcome a;
        QElapsedTimer timer;

        timer.start();
        for (int k = 0; k < draws; ++k) {
            cache.clear();
            records = &b[static_cast<size_t>(k)].records;
            runBefore(before, aligned, k, draws > 1, b[static_cast<size_t>(k)]);
            b[static_cast<size_t>(k)].regionRecords = cache.snapshot();
        }
        report.figures.beforeMs += timer.nsecsElapsed() / 1.0e6 / draws;

        cache.clear();
        records = &a.records;
        timer.restart();
        runAfter(after, a);
        report.figures.afterMs += timer.nsecsElapsed() / 1.0e6;
        a.regionRecords = cache.snapshot();
        records = nullptr;

        compareMoment(b, a, tolerance, where.str(), report.figures, report.differences);
        if (aligned)
            nearTemplate(b, a, pictures, report.figures);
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
        {640, 512, 1, Mode::Aligned, 4, false, 4},
        {640, 512, 3, Mode::Aligned, 3, false, 4},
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

// One frame through the detection engine, stage by stage and whole, with and
// without angle correction and positioning, at 1280 x 1024 and (alignment
// alone against all stages) at 2448 x 2048; several cameras side by side on
// the worker pool. OpenCV runs on one thread.

#include "detect/CameraViewData.h"
#include "detect/CammerRecong.h"
#include "detect/CammerRecongInternal.h"
#include "detect/DetectGlobals.h"
#include "detect/EngineRuns.h"
#include "detect/ImgHomoTrans.h"
#include "LiteralAlign.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <sys/resource.h>
#include <memory>
#include <vector>

namespace {

// The regions below are laid out for this frame size and scaled to others.
constexpr int W = 1280;
constexpr int H = 1024;

cv::Mat texturedPart(unsigned seed)
{
    cv::Mat img(H, W, CV_8UC1, cv::Scalar(40));
    cv::RNG rng(seed);
    const cv::Rect part(W / 8, H / 8, W * 3 / 4, H * 3 / 4);
    cv::rectangle(img, part, cv::Scalar(90), cv::FILLED);
    for (int i = 0; i < 900; ++i) {
        const cv::Point p(part.x + rng.uniform(0, part.width), part.y + rng.uniform(0, part.height));
        const int v = rng.uniform(0, 256);
        const int s = rng.uniform(4, 60);
        if (i % 3 == 0)
            cv::rectangle(img, cv::Rect(p.x, p.y, s, s * 2 / 3 + 2) & part, cv::Scalar(v), cv::FILLED);
        else if (i % 3 == 1)
            cv::circle(img, p, s / 2 + 2, cv::Scalar(v), 2);
        else
            cv::line(img, p, p + cv::Point(rng.uniform(-s, s), rng.uniform(-s, s)), cv::Scalar(v), 2);
    }
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0.8);
    return img;
}

// The textured part at width x height.
cv::Mat texturedPart(unsigned seed, int width, int height)
{
    cv::Mat img = texturedPart(seed);
    if (width != W || height != H)
        cv::resize(img, img, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return img;
}

// The parameter set every engine of a benchmark reads (gpWPara).
WizardPara& benchPara()
{
    static WizardPara para;
    return para;
}

struct Setup {
    int w;
    int h;
    CameraViewData data;
    CammerSingleton model{0};
    std::unique_ptr<CammerRecong> engine;

    // locateRegion: positioning looks for a drawn region of 400 x 300 (at
    // 1280 x 1024) instead of the default box (three quarters of the frame).
    Setup(bool angleCorrect, bool positioning, bool rotation, int width = W, int height = H, bool locateRegion = false)
        : w(width)
        , h(height)
    {
        gTempNum = 5;
        gisColor = 0;
        WizardPara& para = benchPara();
        para.isAngleCorrect = angleCorrect ? 1 : 0;
        para.motionCorrect = positioning ? 0 : -1;
        para.rotateAngle = rotation ? 10 : 0;
        para.maxOffset = 8000;
        para.pyramidLayers = 5;
        para.locateAccuracy = 5;
        para.isShowAllPara = 1;
        para.filterSize = 3;
        para.minSpot = 3;
        para.alarmArea = 100;
        for (int& e : para.detectEnable)
            e = 0;
        para.detectEnable[0] = 1;
        gpWPara = &para;
        data.allocate(w, h, false, 8, 5);
        const cv::Mat base = texturedPart(7, w, h);
        for (int k = 0; k < 5; ++k) {
            cv::Mat t;
            base.convertTo(t, -1, 1.0, k - 2);  // five slightly different exposures
            std::memcpy(data.templates[0][static_cast<size_t>(k)], t.data, static_cast<size_t>(w * h));
            data.templateUsed[0][static_cast<size_t>(k)] = 1;
        }
        data.templateCount[0] = 5;
        const double sx = double(w) / W;
        const double sy = double(h) / H;
        auto add = [&](int func, cv::Rect at1280, int A, int B, int C) {
            const cv::Rect box(int(at1280.x * sx), int(at1280.y * sy), int(at1280.width * sx),
                               int(at1280.height * sy));
            const int r = model.roiCount[0]++;
            model.roiFunc[0][r] = func;
            model.roiShape[0][r] = ShapeRect;
            model.paramA[0][r] = A;
            model.paramB[0][r] = B;
            model.paramC[0][r] = C;
            model.rects[0][r].imageRect = QRect(box.x, box.y, box.width, box.height);
            data.roiMasks[0][r] = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
        };
        for (int i = 0; i < 20; ++i)
            add(FuncDefect, cv::Rect(200 + (i % 5) * 180, 170 + (i / 5) * 170, 120, 120), 50, 100, 3);
        for (int i = 0; i < 5; ++i)
            add(FuncSimilarity, cv::Rect(220 + i * 180, 850, 90, 90), 60, 0, 0);
        for (int i = 0; i < 5; ++i)
            add(FuncSpot, cv::Rect(180 + i * 190, 120, 80, 40), 0, 1000, 200 | (255 << 8));
        if (locateRegion)
            add(FuncLocate, cv::Rect(440, 360, 400, 300), 0, 0, 0);
        CammerRecong::setRecordSink([](const QString&, const QString&) {});
        engine = std::make_unique<CammerRecong>(&model, &data);

        // The frame: the part moved by (3, 2) with a small foreign blob.
        cv::Mat frame;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, 2);
        cv::warpAffine(base, frame, shift, base.size());
        cv::rectangle(frame, cv::Rect(int(420 * sx), int(380 * sy), int(12 * sx), int(12 * sy)), cv::Scalar(255),
                      cv::FILLED);
        std::memcpy(data.rawFrame, frame.data, static_cast<size_t>(w * h));
        engine->HomoTransShape(0);
        engine->ShapeMatch(0);
    }
};

void BM_Alignment(benchmark::State& state)
{
    Setup s(true, false, false);
    for (auto _ : state)
        s.engine->HomoTransShape(0);
    state.counters["aligned"] = s.engine->lastTrace().aligned;
}

void BM_Positioning(benchmark::State& state)
{
    Setup s(false, true, state.range(0) != 0);
    s.engine->HomoTransShape(0);
    for (auto _ : state)
        s.engine->ShapeMatch(0);
    state.counters["found"] = s.engine->lastTrace().located;
}

void BM_RegionChecks(benchmark::State& state)
{
    Setup s(false, true, false);
    for (auto _ : state)
        s.engine->Run(0);
    state.counters["cameraOk"] = s.data.cameraOk;
}

void BM_Frame(benchmark::State& state)
{
    Setup s(state.range(0) != 0, state.range(1) != 0, false);
    for (auto _ : state) {
        s.engine->HomoTransShape(0);
        s.engine->ShapeMatch(0);
        s.engine->Run(0);
    }
    state.counters["cameraOk"] = s.data.cameraOk;
}

// Arguments: width, height, stages: 0 = alignment alone, 1 = alignment,
// positioning with +-10 degrees (on the default box) and the region checks,
// 2 = the same with a drawn locate region. The frames are the same, so the
// difference is what positioning and checks add.
void BM_FrameStages(benchmark::State& state)
{
    Setup s(true, true, true, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) == 2);
    const bool all = state.range(2) != 0;
    for (auto _ : state) {
        s.engine->HomoTransShape(0);
        if (all) {
            s.engine->ShapeMatch(0);
            s.engine->Run(0);
        }
    }
    const CammerRecong::Trace& t = s.engine->lastTrace();
    state.counters["aligned"] = t.aligned;
    state.counters["alignMs"] = t.alignMs;
    if (all) {
        state.counters["located"] = t.located;
        state.counters["cameraOk"] = s.data.cameraOk;
        state.counters["locateMs"] = t.locateMs;
        state.counters["checkMs"] = t.checkMs;
    }
}

// Argument: cameras. That many engines (each its own buffers, aligned and
// checked as in BM_Frame) run once per iteration through the worker pool, as
// the cycle runs the cameras due at one moment. One camera runs inline with
// OpenCV on one thread; compare the time per iteration of n cameras with
// that of one (ideally equal while n <= cores).
void BM_SideBySide(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Setup>> cams;
    for (int i = 0; i < n; ++i)
        cams.push_back(std::make_unique<Setup>(true, false, false));
    std::vector<detect::EngineJob> jobs;
    for (auto& c : cams)
        jobs.push_back({c->engine.get(), 0});
    for (auto _ : state)
        detect::runEngines(jobs, nullptr);
    double slowest = 0;
    for (auto& c : cams) {
        const CammerRecong::Trace& t = c->engine->lastTrace();
        slowest = std::max(slowest, t.alignMs + t.locateMs + t.checkMs);
    }
    state.counters["slowestMs"] = slowest;
    state.counters["workers"] = detect::engineWorkers();
}

// Template and frame (the part moved by (3, 2), turned by 2 degrees) at
// width x height.
void alignPair(int width, int height, cv::Mat& templ, cv::Mat& frame)
{
    cv::resize(texturedPart(7), templ, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(width / 2.0f, height / 2.0f), 2.0, 1.0);
    cv::Mat m = rot.clone();
    m.at<double>(0, 2) += 3;
    m.at<double>(1, 2) += 2;
    cv::warpAffine(templ, frame, m, templ.size());
}

// The mask the engine gives the alignment template: 0 none; 1 the quarter
// box used without angle regions; 2 two angle regions (a box and a ring)
// over part of the part.
cv::Mat alignMask(int kind, int width, int height)
{
    if (kind == 0)
        return cv::Mat();
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
    if (kind == 1) {
        mask(recong_internal::fallbackRect(width, height)).setTo(cv::Scalar(255));
    } else {
        mask(cv::Rect(width * 3 / 10, height / 4, width / 5, height / 5)).setTo(cv::Scalar(255));
        const cv::Point centre(width * 6 / 10, height * 6 / 10);
        cv::circle(mask, centre, height / 8, cv::Scalar(255), cv::FILLED);
        cv::circle(mask, centre, height / 16, cv::Scalar(0), cv::FILLED);
    }
    return mask;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Arguments: width, height, mask (see alignMask). Every iteration aligns
// the same frame with the engine's ImgHomoTrans and with the alignment as
// first written (same template and mask), one after the other, so that both
// see the same load. Times are the thread's CPU time (a shared machine's
// other work, which takes the core away now and then, is not counted). The
// time reported is the engine's; literal_ms is the first recipe's,
// ratio = engine / literal over the whole run and faults the page faults
// per engine frame (large buffers given back and faulted in again show
// there).
void BM_AlignmentVsLiteral(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    cv::Mat templ;
    cv::Mat frame;
    alignPair(width, height, templ, frame);
    const cv::Mat mask = alignMask(static_cast<int>(state.range(2)), width, height);
    cv::Mat out(frame.size(), frame.type());
    cv::Mat literalOut(frame.size(), frame.type());
    ImgHomoTrans engine;
    engine.setTemplate(templ, mask, 300);
    LiteralAlign literal;
    literal.setTemplate(templ, mask);
    bool ok = true;
    double engineTotal = 0;
    double literalTotal = 0;
    long faults = 0;
    for (auto _ : state) {
        const long f0 = minorFaults();
        const double t0 = threadSeconds();
        ok = engine.transImageHomo(frame, out, 0.4f) && ok;
        const double t1 = threadSeconds();
        faults += minorFaults() - f0;
        ok = literal.align(frame, literalOut) && ok;
        const double t2 = threadSeconds();
        engineTotal += t1 - t0;
        literalTotal += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    state.counters["literal_ms"] = benchmark::Counter(literalTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = literalTotal > 0 ? engineTotal / literalTotal : 0;
    state.counters["pairs"] = engine.lastPairCount();
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.counters["aligned"] = ok;
}

BENCHMARK(BM_AlignmentVsLiteral)
    ->ArgsProduct({{1280}, {1024}, {0, 1, 2}})
    ->ArgsProduct({{2448}, {2048}, {0, 1, 2}})
    ->ArgNames({"w", "h", "mask"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Alignment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Positioning)->Arg(0)->Arg(1)->ArgName("rotation")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->ArgNames({"angle", "positioning"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStages)
    ->Args({1280, 1024, 0})
    ->Args({1280, 1024, 1})
    ->Args({1280, 1024, 2})
    ->Args({2448, 2048, 0})
    ->Args({2448, 2048, 1})
    ->Args({2448, 2048, 2})
    ->ArgNames({"w", "h", "stages"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBySide)->Arg(1)->Arg(8)->ArgName("cameras")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Costs of copying and comparing region models as the region editor does
// (live model over edit copy and back, unsaved-change check), and of the
// polygon mask.
#include "regions/CammerSingleton.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A polygon of n vertices on a circle around (cx, cy).
std::vector<QPoint> roundOutline(int n, int cx, int cy, int radius)
{
    std::vector<QPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        pts.emplace_back(cx + int(radius * std::cos(a)), cy + int(radius * std::sin(a)));
    }
    return pts;
}

// A model whose first `detections` detections hold 100 polygons of
// `points` vertices each, with image values computed.
std::unique_ptr<CammerSingleton> polygonModel(int detections, int points)
{
    auto m = std::make_unique<CammerSingleton>(0);
    for (int g = 0; g < detections; ++g) {
        m->roiCount[g] = CammerSingleton::kMaxRois;
        for (int r = 0; r < CammerSingleton::kMaxRois; ++r) {
            const auto pts = roundOutline(points, 100 + (r % 10) * 170, 100 + (r / 10) * 95, 40);
            RePolygon& poly = m->polygons[g][r];
            poly.setPoints(int(pts.size()), pts.data());
            poly.setShowA(1.5f, 1.5f);
            poly.setImageRect();
            m->roiShape[g][r] = ShapePolygon;
            m->paramA[g][r] = 25;
            m->paramB[g][r] = 100;
            m->paramC[g][r] = 3;
        }
    }
    return m;
}

// Copy-construct one model (args: detections filled, vertices per polygon).
void BM_CopyModel(benchmark::State& state)
{
    const auto src = polygonModel(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto copy = std::make_unique<CammerSingleton>(*src);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CopyModel)->Args({0, 0})->Args({1, 100})->Args({8, 100})->Unit(benchmark::kMicrosecond);

// Assign a whole 8-camera set over existing models, as the editor does when
// it opens (live over edit copy).
void BM_AssignCameraSet(benchmark::State& state)
{
    std::vector<std::unique_ptr<CammerSingleton>> live, edit;
    for (int c = 0; c < 8; ++c) {
        live.push_back(polygonModel(int(state.range(0)), 100));
        edit.push_back(std::make_unique<CammerSingleton>(0));
    }
    for (auto _ : state) {
        for (int c = 0; c < 8; ++c)
            *edit[c] = *live[c];
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AssignCameraSet)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// Compare a whole 8-camera set of equal models (the unsaved-change check
// when nothing changed: every stored value is looked at).
void BM_CompareCameraSet(benchmark::State& state)
{
    std::vector<std::unique_ptr<CammerSingleton>> live, edit;
    for (int c = 0; c < 8; ++c) {
        live.push_back(polygonModel(int(state.range(0)), 100));
        edit.push_back(std::make_unique<CammerSingleton>(*live.back()));
    }
    for (auto _ : state) {
        bool same = true;
        for (int c = 0; c < 8; ++c)
            same = same && (*edit[c] == *live[c]);
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_CompareCameraSet)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// Mask of one polygon (args: vertices, radius in image pixels).
void BM_PolygonMask(benchmark::State& state)
{
    const int radius = int(state.range(1));
    const auto pts = roundOutline(int(state.range(0)), radius + 10, radius + 10, radius);
    RePolygon poly(int(pts.size()), pts.data());
    poly.setImageRect();
    for (auto _ : state) {
        cv::Mat m = poly.UpdateMask();
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(BM_PolygonMask)->Args({100, 150})->Args({2000, 400})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// One frame of the screen share as the copier writes it: a 1920 x 1080
// picture (conversion, lock, copy) and a 1024 x 768 one (scaled first). The
// share lives under IPC keys of a temporary folder and is removed after.

#include "services/companion/ViewWatch2KSQ.h"
#include "services/hub/KXN_NETMN.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Share {
    Share()
    {
        gVideoShareKeyPath = dir.path();
        hub.viewWatch2KSQ->createVideoShare(0, 1920, 1080);
        copier = new VideoThread(hub.viewWatch2KSQ->videoShares, hub.viewWatch2KSQ);
    }
    ~Share()
    {
        copier->idestory();
        delete copier;
        hub.viewWatch2KSQ->destoryVideoShare();
    }
    QTemporaryDir dir;
    KXN_NETMN hub;
    VideoThread* copier = nullptr;
};

void frame(benchmark::State& state, int w, int h)
{
    Share share;
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(qRgb(90, 140, 200));
    for (auto _ : state)
        benchmark::DoNotOptimize(share.copier->UpdateMemory(0, picture));
}

void BM_Frame1920x1080(benchmark::State& state)
{
    frame(state, 1920, 1080);
}
void BM_Frame1024x768Scaled(benchmark::State& state)
{
    frame(state, 1024, 768);
}
BENCHMARK(BM_Frame1920x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1024x768Scaled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

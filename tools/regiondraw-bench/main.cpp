// Region editing benchmarks (Google Benchmark), offscreen:
//
//   BM_MoveToRepaint     one touch move of the selected rectangle (more than
//                        3 image pixels) followed by the synchronous repaint
//                        of the view: the shown 1280 x 1024 colour camera on
//                        the template page with 100 regions. Counters: the
//                        median and 99th percentile of the single steps (ms).
//   BM_PolygonMaskRebuild  what a release does for a polygon of 8095 points
//                        over most of the frame: image coordinates and mask.
//
// Runs in a temporary installation folder with the staged simulated camera
// plug-in (MOLD_STAGE_DIR, or the build's stage folder).

#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "PlainViewHost.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The template page of the region editor, camera 0 shown.
struct BenchHost : PlainViewHost {
    BenchHost()
    {
        source = 0;
        cameras = 1;
        ui = 3;
        run = 3;
        phase = 0;
    }
};

struct Setup {
    QTemporaryDir work{QDir::tempPath() + "/regiondraw-bench-XXXXXX"};
    WizardPara live;
    WizardPara bak;
    BenchHost host;
    std::unique_ptr<CammerWidget> view;
};

Setup* setup = nullptr;

void send(QWidget* w, QEvent::Type type, QPoint p)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::min<double>(v.size() - 1, std::ceil(q * double(v.size())) - 1))];
}

void BM_MoveToRepaint(benchmark::State& state)
{
    CammerWidget* v = setup->view.get();
    std::vector<double> steps;
    steps.reserve(4096);
    send(v, QEvent::MouseButtonPress, QPoint(960, 540));
    int k = 0;
    QImage screen(v->size(), QImage::Format_RGB32);
    const QRect before = v->editModel->rects[0][55].rect;
    QElapsedTimer t;
    for (auto _ : state) {
        // Back and forth by 20 screen pixels (over 3 image pixels).
        const QPoint at(960 + ((k++ & 1) ? 20 : 0), 540);
        t.start();
        send(v, QEvent::MouseMove, at);
        v->render(&screen);
        steps.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    send(v, QEvent::MouseButtonRelease, QPoint(960, 540));
    const QRect expected = ((k - 1) & 1) ? before.translated(20, 0) : before;
    if (k > 1 && v->editModel->rects[0][55].rect != expected)
        state.SkipWithError("the region did not follow the moves");
    state.counters["median_ms"] = percentile(steps, 0.5);
    state.counters["p99_ms"] = percentile(steps, 0.99);
}

void BM_PolygonMaskRebuild(benchmark::State& state)
{
    CammerWidget* v = setup->view.get();
    std::vector<QPoint> pts;
    const int n = CammerWidget::kMaxPolygonPoints - 1;
    for (int i = 0; i < n; ++i) {
        // A wavy outline around the screen centre.
        const double a = 2 * M_PI * i / n;
        const double r = 400 + 60 * std::sin(40 * a);
        pts.emplace_back(int(960 + r * std::cos(a)), int(540 + r * std::sin(a)));
    }
    RePolygon poly(n, pts.data());
    for (auto _ : state) {
        poly.setShowA(v->fullScaleX, v->fullScaleY);
        poly.setImageRect();
        cv::Mat mask = poly.UpdateMask();
        benchmark::DoNotOptimize(mask.data);
    }
}

BENCHMARK(BM_MoveToRepaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PolygonMaskRebuild)->Unit(benchmark::kMillisecond);

bool makeSetup()
{
    const QString stage = qEnvironmentVariable("MOLD_STAGE_DIR", QStringLiteral(MOLD_STAGE_DIR_DEFAULT));
    setup = new Setup;
    QDir::setCurrent(setup->work.path());
    QDir().mkpath("Plugins/Cameras");
    if (!QFile::copy(stage + "/Plugins/Cameras/simcamera.so", "Plugins/Cameras/simcamera.so")) {
        std::fprintf(stderr, "no simulated camera plug-in in %s\n", qPrintable(stage));
        return false;
    }
    QJsonArray cameras;
    cameras.append(QJsonObject{{"serial", "BENCH-CAM-1"}, {"width", 1280}, {"height", 1024}, {"color", true},
                               {"fps", 0}});
    QFile config("Plugins/Cameras/simcamera.json");
    config.open(QIODevice::WriteOnly);
    config.write(QJsonDocument(QJsonObject{{"cameras", cameras}}).toJson());
    config.close();

    FillLanguageTable();
    gLan = 1;
    gShowW = 1920;
    gShowH = 1080;
    gTempNum = 5;
    gisColor = 1;
    gDNum = 2;
    setup->live.isDefectDetect = 1;
    setup->live.alarmArea = 30;
    setup->live.filterSize = 3;
    gpWPara = &setup->live;
    gpWParaBak = &setup->bak;
    CameraManager::_instance = new CameraManager();
    CameraManager::_instance->loadPlugins();
    CameraManager::_instance->findCameras();
    if (CameraManager::_instance->cameras.isEmpty())
        return false;
    setup->view = std::make_unique<CammerWidget>(&setup->host, 0, CameraManager::_instance->cameras[0]);
    CammerWidget* v = setup->view.get();
    if (!v->isOpen)
        return false;
    v->UpdateImage();
    setup->host.window.resize(1920, 1080);
    v->setGeometry(0, 0, 1920, 1080);
    setup->host.window.show();
    v->show();

    // 100 regions: a 10 x 10 grid of rectangles, the one in the middle big
    // enough to be grabbed and moved.
    CammerSingleton& m = *v->editModel;
    for (int r = 0; r < 100; ++r) {
        const QRect screen(20 + (r % 10) * 188, 20 + (r / 10) * 104, 150, 80);
        m.roiShape[0][r] = ShapeRect;
        m.roiFunc[0][r] = FuncDefect;
        m.rects[0][r].rect = r == 55 ? QRect(QPoint(800, 450), QPoint(1100, 650)) : screen;
        m.rects[0][r].setShowA(v->fullScaleX, v->fullScaleY);
        m.rects[0][r].setImageRect();
        v->editRoiMasks[0][r] = m.rects[0][r].UpdateMask();
    }
    m.roiCount[0] = 100;
    v->setCurRoi(55);
    m.rects[0][55].SetSelected(true);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::CommandRunner::setRecording(true);
    benchmark::Initialize(&argc, argv);
    if (!makeSetup())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    setup->view.reset();
    delete setup;
    return 0;
}

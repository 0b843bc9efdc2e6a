// Machine-cycle latency benchmark.
//
// The real main window runs offscreen in a temporary installation folder
// (copied from the staged one) with two simulated 800 x 600 cameras and the
// simulated IO board on a pseudo-terminal, polled by the program's own IO
// thread. A standard machine with the mold detection only (delay 0.1 s, one
// region per camera, OK) runs `cycles` machine cycles (default 200):
//
//   edge -> cut      input 0 set on the board -> first output word with the
//                    clamp cut (output 0 set); split at the start of the
//                    poller pass that the IO thread's input signal runs
//                    (edge -> pass: board poll and reply parsing; pass -> cut:
//                    the pass and the IO thread sending the new outputs)
//   delay -> verdict start of the countdown tick that ends the delay -> the
//                    output word releasing the clamp (the OK verdict); the
//                    engine's own time is reported beside it
//
// Options: --cameras N (1..8, default 2), --size WxH (default 800x600),
// --align (angle correction on, a textured picture and its template: the
// engine aligns every frame). Several cameras run their engines side by
// side; "ideal" is the sum of the cameras' engine times over the cores, and
// "slowest camera" the longest engine run of each cycle. Start-up time of the
// window and resident memory are printed too (idle time before the cycles:
// CYCLE_BENCH_IDLE_MS, default 0; after them: CYCLE_BENCH_IDLE_AFTER_MS,
// default 0). With 0 cycles only start-up and memory are measured. The
// allocator's own figures follow (in use, free but kept); with
// CYCLE_BENCH_TRIM set, the free memory is handed back and resident memory
// printed again.
//
// Times come from the board's monotonic clock (the stamps of the words it
// received). Prints count, median, 99th percentile and maximum in ms.
//
// With --save-pictures the result-image writer thread runs and every cycle's
// result pictures are saved (limits 20000); it also prints how many pictures
// were written and the writer's longest hold of the result-slot mutex.
// Compare a run with and one without it.

#include "app/io/ControlPort.h"
#include "app/window/ServiceHooks.h"
#include "storage/images/SaveFialImageThread.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "detect/EngineRuns.h"
#include "BenchSupport.h"
#include "iosim/SimBoard.h"
#include "platform/FileCopy.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "regions/CammerSingleton.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <opencv2/core.hpp>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using bench::firstWord;
using bench::waitFor;

namespace {

// Resident memory of this process in MiB (VmRSS).
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void report(const char* name, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-16s no samples\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    std::printf("%-16s n=%zu  median %.2f ms  p99 %.2f ms  max %.2f ms\n", name, v.size(), at(0.5), at(0.99),
                v.back());
}

// Marks the start of the countdown tick that ends detection 1's delay.
class DelayEndProbe : public QObject {
public:
    DelayEndProbe(ZaZoDadada* w, int64_t* stamp)
        : w_(w)
        , stamp_(stamp)
    {
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Timer && w_->detectCountdown[1] <= 0.11f)
            *stamp_ = iosim::SimBoard::nowNs();
        return false;
    }

private:
    ZaZoDadada* w_;
    int64_t* stamp_;
};

// Marks the first queued call delivered to the window after `armed` is set:
// the poller pass that the IO thread's input signal starts.
class PassProbe : public QObject {
public:
    bool armed = false;
    int64_t stamp = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (armed && e->type() == QEvent::MetaCall) {
            stamp = iosim::SimBoard::nowNs();
            armed = false;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MOLD_RECORD_COMMANDS", "1");
    QApplication app(argc, argv);
    platform::CommandRunner::setRecording(true);
    int cycles = 200;
    bool savePictures = false;
    int cameras = 2;
    int width = 800;
    int height = 600;
    bool align = false;
    for (int i = 1; i < argc; ++i) {
        const QString a(argv[i]);
        if (a == QLatin1String("--save-pictures"))
            savePictures = true;
        else if (a == QLatin1String("--align"))
            align = true;
        else if (a == QLatin1String("--cameras") && i + 1 < argc)
            cameras = std::clamp(atoi(argv[++i]), 1, 8);
        else if (a == QLatin1String("--size") && i + 1 < argc) {
            const QStringList wh = QString(argv[++i]).split(QLatin1Char('x'));
            if (wh.size() == 2) {
                width = std::max(64, wh[0].toInt());
                height = std::max(64, wh[1].toInt());
            }
        } else
            cycles = std::max(0, atoi(argv[i]));
    }
    if (savePictures)
        services::registerStorageHooks(services::hooks());
    const QString stage = qEnvironmentVariableIsSet("MOLD_STAGE_DIR") ? qEnvironmentVariable("MOLD_STAGE_DIR")
                                                                      : QStringLiteral(MOLD_STAGE_DIR_DEFAULT);

    QTemporaryDir dir;
    if (!dir.isValid() || !filecopy::copyTree(stage, dir.path())) {
        std::fprintf(stderr, "cannot prepare an installation folder from %s\n", qPrintable(stage));
        return 1;
    }
    QDir::setCurrent(dir.path());
    FillLanguageTable();

    // Cameras: one fixed grey picture (textured when aligning; also the
    // template of the mold detection).
    QDir().mkpath("Plugins/Cameras/simimages");
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(60, 60, 60));
    {
        QPainter painter(&picture);
        if (align) {
            cv::RNG rng(7);
            for (int i = 0; i < 900; ++i) {
                const int v = rng.uniform(0, 256);
                const QRect r(rng.uniform(width / 8, width * 7 / 8), rng.uniform(height / 8, height * 7 / 8),
                              rng.uniform(4, width / 20), rng.uniform(4, height / 20));
                painter.fillRect(r, QColor(v, v, v));
            }
        }
        painter.fillRect(QRect(300, 300, 40, 40), Qt::white);
    }
    picture.save("Plugins/Cameras/simimages/bench.png");
    if (align)
        for (int c = 0; c < cameras; ++c) {
            QDir().mkpath(QStringLiteral("cammer%1%2").arg(c + 1).arg(2));
            picture.convertToFormat(QImage::Format_Grayscale8)
                .save(QStringLiteral("cammer%1%2/template0.bmp").arg(c + 1).arg(2));
        }
    bench::writeSimCameras(cameras, width, height);

    // Standard machine, mold detection only, delay 0.1 s.
    {
        params::openParamDatabase(QStringLiteral("PARAM.db"), QStringLiteral("dbIn"));
        WizardPara p;
        p.LoadDatafromFile();
        bench::standardMoldOnly(p);
        p.isAngleCorrect = align ? 1 : 0;
        p.picNumOK = savePictures ? 20000 : 0;
        p.picNumNG = savePictures ? 20000 : 0;
        p.SaveDatatoFile();
    }
    params::closeParamDatabase(QStringLiteral("dbIn"));

    iosim::SimBoard board;
    if (!board.start(QDir::current().absoluteFilePath("ttyIO").toStdString())) {
        std::fprintf(stderr, "simulated board: %s\n", board.error().c_str());
        return 1;
    }
    qputenv("MOLD_SERIAL_DEVICE", board.devicePath().c_str());

    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->done(QDialog::Accepted);
    });
    closer.start(10);
    QElapsedTimer startup;
    startup.start();
    auto* w = new ZaZoDadada(nullptr);
    const double startupMs = startup.nsecsElapsed() / 1e6;
    closer.stop();
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = w->cameraWidgets[c];
        bench::oneWhiteRegion(view, QRect(280, 280, 80, 80));
        if (align)
            view->engine->CreateHomoShape(1);
    }
    int64_t delayEnd = 0;
    DelayEndProbe probe(w, &delayEnd);
    w->countdownTimers[1]->installEventFilter(&probe);
    PassProbe pass;
    w->installEventFilter(&pass);
    gpControlIO->InitIOThread(w);
    waitFor([] { return false; }, 500);
    const int idleMs = qEnvironmentVariableIntValue("CYCLE_BENCH_IDLE_MS");
    if (idleMs > 0)
        waitFor([] { return false; }, idleMs);
    const double idleRss = residentMiB();

    std::vector<double> edgeToCut, edgeToPass, passToCut, delayToVerdict, engine, slowest, ideal;
    int aligned = 0;
    for (int i = 0; i < cycles; ++i) {
        board.setInput(0, false);
        waitFor([] { return false; }, 30);
        delayEnd = 0;
        pass.stamp = 0;
        pass.armed = true;
        const int64_t edge = iosim::SimBoard::nowNs();
        board.setInput(0, true);
        if (!waitFor([&] { return firstWord(board, edge, 0, true) > 0; }, 2000)) {
            std::fprintf(stderr, "cycle %d: no clamp cut\n", i + 1);
            continue;
        }
        const int64_t cut = firstWord(board, edge, 0, true);
        if (!waitFor([&] { return firstWord(board, cut, 0, false) > 0; }, 3000)) {
            std::fprintf(stderr, "cycle %d: no verdict\n", i + 1);
            continue;
        }
        const int64_t verdict = firstWord(board, cut, 0, false);
        edgeToCut.push_back(double(cut - edge) / 1e6);
        if (pass.stamp > edge) {
            edgeToPass.push_back(double(pass.stamp - edge) / 1e6);
            passToCut.push_back(double(cut - pass.stamp) / 1e6);
        }
        if (delayEnd > 0)
            delayToVerdict.push_back(double(verdict - delayEnd) / 1e6);
        double engineMs = 0;
        double slowestMs = 0;
        for (int c = 0; c < numCamera; ++c) {
            const CammerRecong::Trace& t = w->cameraWidgets[c]->engine->lastTrace();
            const double ms = t.alignMs + t.locateMs + t.checkMs;
            engineMs += ms;
            slowestMs = std::max(slowestMs, ms);
            aligned += t.aligned ? 1 : 0;
        }
        engine.push_back(engineMs);
        slowest.push_back(slowestMs);
    }
    // One camera's engine alone, inline, OpenCV on one thread: the yardstick
    // of the side-by-side runs (ideal = cameras x that / cores).
    std::vector<double> single;
    if (cycles > 0) {
        const int before = cv::getNumThreads();
        cv::setNumThreads(1);
        CammerRecong* e = w->cameraWidgets[0]->engine;
        for (int i = 0; i < 7; ++i) {
            e->HomoTransShape(1);
            e->ShapeMatch(1);
            e->Run(1);
            const CammerRecong::Trace& t = e->lastTrace();
            single.push_back(t.alignMs + t.locateMs + t.checkMs);
        }
        cv::setNumThreads(before);
        std::sort(single.begin(), single.end());
        const double one = single[single.size() / 2];
        ideal.push_back(one * numCamera / std::min(numCamera, detect::engineWorkers()));
    }
    std::printf("machine cycle latency, %d cycles, %d cameras %dx%d%s, %d cores, IO thread polling every 5 ms\n",
                cycles, numCamera, width, height, align ? " aligned" : "", detect::engineWorkers());
    const int idleAfterMs = qEnvironmentVariableIntValue("CYCLE_BENCH_IDLE_AFTER_MS");
    if (idleAfterMs > 0)
        waitFor([] { return false; }, idleAfterMs);
    std::printf("start-up %.0f ms, resident %.0f MiB when idle (%d ms), %.0f MiB after the cycles", startupMs,
                idleRss, 500 + idleMs, residentMiB());
    if (idleAfterMs > 0)
        std::printf(" and %d ms idle", idleAfterMs);
    std::printf("\n");
    {
        const struct mallinfo2 mi = mallinfo2();
        std::printf("heap: %.0f MiB in use, %.0f MiB free in the allocator, %.0f MiB mapped large blocks\n",
                    double(mi.uordblks) / 1048576.0, double(mi.fordblks) / 1048576.0, double(mi.hblkhd) / 1048576.0);
        if (qEnvironmentVariableIsSet("CYCLE_BENCH_TRIM")) {
            malloc_trim(0);
            std::printf("resident after malloc_trim: %.0f MiB\n", residentMiB());
        }
    }
    if (align)
        std::printf("frames aligned: %d of %d\n", aligned, cycles * numCamera);
    report("edge -> cut", edgeToCut);
    report("  edge -> pass", edgeToPass);
    report("  pass -> cut", passToCut);
    report("delay -> verdict", delayToVerdict);
    report("engine (all cams)", engine);
    report("slowest camera", slowest);
    report("one camera alone", single);
    report("ideal (cams x one / cores)", ideal);
    if (savePictures && gpSaveFialImageThread) {
        int saved = 0;
        QDirIterator pictures(QStringLiteral("alarmimage"), {QStringLiteral("*.jpg")}, QDir::Files,
                              QDirIterator::Subdirectories);
        while (pictures.hasNext()) {
            pictures.next();
            ++saved;
        }
        std::printf("writer: %d pictures saved, result-slot mutex held %.3f ms at the longest, %.3f ms on average\n",
                    saved, double(gpSaveFialImageThread->longestHoldUs()) / 1000.0,
                    gpSaveFialImageThread->meanHoldUs() / 1000.0);
        gpSaveFialImageThread->stopAndWait();
    } else {
        std::printf("writer off\n");
    }
    delete w;
    board.stop();
    return 0;
}

// What the cycle benchmarks (tools/cycle-bench, tools/disk-wait-bench) share:
// a wait that keeps the event loop running, the first output word the
// simulated board received, the simulated cameras' configuration and the
// standard machine the benchmarks run (mold detection only, delay 0.1 s)
// with one white-area region on each camera.
#pragma once

#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "iosim/SimBoard.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QThread>

#include <cstdint>
#include <functional>

namespace bench {

// Runs the event loop until condition holds or ms passed.
inline bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

// The time of the first word from fromNs on whose bit ch is on (or off);
// -1 when none came yet.
inline int64_t firstWord(const iosim::SimBoard& board, int64_t fromNs, int ch, bool on)
{
    for (const iosim::OutputWord& w : board.outputWords())
        if (w.ns >= fromNs && (((w.word >> ch) & 1) != 0) == on)
            return w.ns;
    return -1;
}

// Plugins/Cameras/simcamera.json: `cameras` grey cameras of width x height
// showing Plugins/Cameras/simimages/bench.png.
inline bool writeSimCameras(int cameras, int width, int height)
{
    QJsonArray list;
    for (int c = 0; c < cameras; ++c)
        list.append(QJsonObject{{"serial", QStringLiteral("SIMCAM%1").arg(c + 1, 4, 10, QLatin1Char('0'))},
                                {"width", width}, {"height", height}, {"color", false},
                                {"images", "simimages/bench.png"}, {"fps", 25}});
    QFile config("Plugins/Cameras/simcamera.json");
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text =
        QJsonDocument(QJsonObject{{"pluginName", "SimCamera"}, {"simulated", false}, {"cameras", list}}).toJson();
    return config.write(text) == text.size() && config.flush();
}

// A standard machine checking the mold only, 0.1 s after the mold opened,
// outputs normally open, nothing that waits for the operator.
inline void standardMoldOnly(WizardPara& p)
{
    p.sysFunCfg = SysFunStandard;
    p.isProductDetect = 0;
    p.trigInDelay[1] = 1;
    for (int& c : p.outContact)
        c = 0;
    p.isColor = 0;
    p.isAngleCorrect = 0;
    p.isPswUsed = 0;
    p.screenOffTime = 0;
    p.inputTimeout = 0;
    p.debounceTime = 0;
    p.reCheckCount = 0;
    p.isTemplateAutoUpdate = 0;
    p.motionCorrect = -1;
}

// One white-area region (the mold detection's) over `region` of the camera's
// picture, with its mask, trained; limit paramB: 100000 passes every frame.
inline void oneWhiteRegion(CammerWidget* view, const QRect& region)
{
    CammerSingleton* m = view->liveModel;
    m->roiCount[1] = 1;
    m->roiFunc[1][0] = FuncWhiteArea;
    m->roiShape[1][0] = ShapeRect;
    m->paramA[1][0] = 128;
    m->paramB[1][0] = 100000;
    m->paramC[1][0] = 0;
    m->rects[1][0].imageRect = region;
    view->roiMasks[1][0] = cv::Mat(region.height(), region.width(), CV_8UC1, cv::Scalar(255));
    view->editRoiMasks[1][0] = view->roiMasks[1][0].clone();
    view->engine->VarTrain(1);
}

} // namespace bench

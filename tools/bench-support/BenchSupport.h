// What the cycle benchmarks (tools/cycle-bench, tools/disk-wait-bench) share:
// a wait that keeps the event loop running, the first output word the
// simulated board received, the simulated cameras' configuration and the
// standard machine the benchmarks run (mold detection only, delay 0.1 s).
#pragma once

#include "iosim/SimBoard.h"
#include "params/WizardPara.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace bench

#include "SimCamera.h"

#include <QJsonDocument>

namespace simcam {

namespace {
const int kPollMs = 100;        // control file poll while open
const int kGrabPollMs = 50;     // grabs read the control file at most this often
const int kMaxPending = 100;    // triggered frames kept at most
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

SimCamera::SimCamera(const CameraConfig& config, const QString& pluginName, std::shared_ptr<Log> log,
                     const QString& controlPath)
    : config_(config)
    , pluginName_(pluginName)
    , log_(std::move(log))
    , controlPath_(controlPath)
    , colorOut_(config.color)
{
    pollTimer_.setInterval(kPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, &SimCamera::pollControl);
}

SimCamera::~SimCamera() = default;

void SimCamera::log(const QString& call, const QString& arguments)
{
    if (log_)
        log_->write(config_.serial, call, arguments);
}

void SimCamera::restartFrameClock()
{
    frameClock_.restart();
    lastTick_ = -1;
}

bool SimCamera::open()
{
    if (!config_.opens) {
        log(QStringLiteral("open"), QStringLiteral("failed (configured not to open)"));
        return false;
    }
    const Control control = readControl(controlPath_);
    if (control.lost.contains(config_.serial)) {
        log(QStringLiteral("open"), QStringLiteral("failed (camera lost)"));
        return false;
    }
    QStringList messages;
    controlImages_.clear();
    source_.setup(config_, colorOut_, &messages);
    for (const QString& m : qAsConst(messages))
        log(QStringLiteral("warning"), m);
    applyImages(control);
    opened_ = true;
    lost_ = false;
    pending_ = 0;
    triggersSeen_ = control.triggers.value(config_.serial, 0);
    controlAge_.start();
    pollTimer_.start();
    log(QStringLiteral("open"), QStringLiteral("%1x%2 %3 pictures=%4")
                                    .arg(source_.width())
                                    .arg(source_.height())
                                    .arg(colorOut_ ? QStringLiteral("color") : QStringLiteral("grey"))
                                    .arg(source_.pictureCount()));
    return true;
}

void SimCamera::close()
{
    log(QStringLiteral("close"));
    pollTimer_.stop();
    opened_ = false;
    acquiring_ = false;
    pending_ = 0;
}

void SimCamera::start()
{
    log(QStringLiteral("start"));
    if (!opened_)
        return;
    acquiring_ = true;
    restartFrameClock();
}

void SimCamera::stop()
{
    log(QStringLiteral("stop"));
    acquiring_ = false;
}

void SimCamera::handleLost()
{
    log(QStringLiteral("handleLost"));
    pending_ = 0;
}

bool SimCamera::reconnect()
{
    bool ok = opened_;
    if (ok) {
        const Control control = readControl(controlPath_);
        controlAge_.restart();
        if (!control.valid || control.lost.contains(config_.serial))
            ok = false;
    }
    if (ok && lost_) {
        lost_ = false;
        restartFrameClock();
    }
    log(QStringLiteral("reconnect"), flag(ok));
    return ok;
}

QJsonObject SimCamera::getAutoExpose(int)
{
    log(QStringLiteral("getAutoExpose"));
    return QJsonObject{{QStringLiteral("ExposureTime"), exposure_ * 1000.0}, {QStringLiteral("Gain"), gain_}};
}

void SimCamera::setParams(QJsonObject p)
{
    log(QStringLiteral("setParams"), QString::fromUtf8(QJsonDocument(p).toJson(QJsonDocument::Compact)));
    exposure_ = p.value(QStringLiteral("exposetime")).toInt(exposure_);
    gain_ = p.value(QStringLiteral("gain")).toInt(gain_);
    contrast_ = p.value(QStringLiteral("contrast")).toInt(contrast_);
    sharp_ = p.value(QStringLiteral("sharp")).toInt(sharp_);
    gamma_ = p.value(QStringLiteral("gammma")).toInt(gamma_);
    speed_ = p.value(QStringLiteral("speed")).toInt(speed_);
    wdr_ = p.value(QStringLiteral("WDR")).toBool(wdr_);
    vMirror_ = p.value(QStringLiteral("VMirror")).toBool(vMirror_);
    hMirror_ = p.value(QStringLiteral("HMirror")).toBool(hMirror_);
    external_ = p.value(QStringLiteral("sysUsage")).toBool(external_);
}

void SimCamera::setExposeTime(int v) { log(QStringLiteral("setExposeTime"), QString::number(v)); exposure_ = v; }
void SimCamera::setAdjustPlus(int v) { log(QStringLiteral("setAdjustPlus"), QString::number(v)); gain_ = v; }
void SimCamera::setSharp(int v) { log(QStringLiteral("setSharp"), QString::number(v)); sharp_ = v; }
void SimCamera::setContrast(int v) { log(QStringLiteral("setContrast"), QString::number(v)); contrast_ = v; }
void SimCamera::setGamma(int v) { log(QStringLiteral("setGamma"), QString::number(v)); gamma_ = v; }
void SimCamera::setWDR(bool on) { log(QStringLiteral("setWDR"), flag(on)); wdr_ = on; }
void SimCamera::setHMirror(bool on) { log(QStringLiteral("setHMirror"), flag(on)); hMirror_ = on; }
void SimCamera::setVMirror(bool on) { log(QStringLiteral("setVMirror"), flag(on)); vMirror_ = on; }
void SimCamera::setWB() { log(QStringLiteral("setWB")); }
void SimCamera::setSpeed(int v) { log(QStringLiteral("setSpeed"), QString::number(v)); speed_ = v; }

void SimCamera::setColor(bool on)
{
    log(QStringLiteral("setColor"), flag(on));
    if (on == colorOut_)
        return;
    colorOut_ = on;
    if (opened_) {
        QStringList messages;
        source_.setup(config_, colorOut_, &messages);
    }
}

void SimCamera::updateHotROI(QVariant model, int)
{
    log(QStringLiteral("updateHotROI"), QString::fromLatin1(model.typeName() ? model.typeName() : "invalid"));
}

void SimCamera::getTemperature(QVariant query, QVariant* result, int)
{
    log(QStringLiteral("getTemperature"),
        QString::fromUtf8(QJsonDocument(query.toJsonObject()).toJson(QJsonDocument::Compact)));
    if (result)
        *result = 0;
}

void SimCamera::getFPS(int* fps)
{
    if (fps)
        *fps = (opened_ && acquiring_ && !lost_) ? qRound(config_.fps) : 0;
}

void SimCamera::setTrigger(bool external)
{
    log(QStringLiteral("setTrigger"), flag(external));
    external_ = external;
}

void SimCamera::softTrigger()
{
    if (!opened_ || config_.kind != 0) {
        log(QStringLiteral("softTrigger"), QStringLiteral("refused"));
        return;
    }
    log(QStringLiteral("softTrigger"));
    pending_ = qMin(pending_ + 1, kMaxPending);
}

void SimCamera::getSize(int* w, int* h)
{
    if (w)
        *w = opened_ ? source_.width() : config_.width;
    if (h)
        *h = opened_ ? source_.height() : config_.height;
}

QString SimCamera::pluginName()
{
    return pluginName_;
}

int SimCamera::cameraKind()
{
    return config_.kind;
}

void SimCamera::restoreDefault(QJsonObject& values, int camera)
{
    QJsonObject defaults = builtinDefaults();
    for (auto it = config_.defaults.begin(); it != config_.defaults.end(); ++it)
        defaults.insert(it.key(), it.value());
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        values.insert(it.key(), it.value());
    log(QStringLiteral("restoreDefault"), QStringLiteral("camera=%1").arg(camera));
}

void SimCamera::pollControl()
{
    if (!opened_)
        return;
    controlAge_.restart();
    const Control control = readControl(controlPath_);
    if (!control.valid)
        return;  // half written: look again at the next poll

    if (!lost_ && control.lost.contains(config_.serial)) {
        lost_ = true;
        pending_ = 0;
        log(QStringLiteral("lost"));
        // Signalled from the event loop, never from inside a caller's grab.
        QTimer::singleShot(0, this, [this] { emit sigCameraLost(); });
    }

    applyImages(control);

    const qint64 count = control.triggers.value(config_.serial, triggersSeen_);
    if (count > triggersSeen_) {
        const qint64 pulses = count - triggersSeen_;
        if (external_ && acquiring_ && !lost_) {
            pending_ = int(qMin<qint64>(pending_ + pulses, kMaxPending));
            log(QStringLiteral("externalTrigger"), QString::number(pulses));
        } else {
            log(QStringLiteral("externalTrigger"), QStringLiteral("%1 ignored").arg(pulses));
        }
    }
    triggersSeen_ = count;
}

void SimCamera::applyImages(const Control& control)
{
    const QString wanted = control.images.value(config_.serial);
    if (wanted == controlImages_)
        return;
    controlImages_ = wanted;
    CameraConfig shown = config_;
    if (!wanted.isEmpty())
        shown.images = wanted;
    // Same size as before: the system has sized its buffers for it.
    shown.width = source_.width();
    shown.height = source_.height();
    QStringList messages;
    source_.setup(shown, colorOut_, &messages);
    for (const QString& m : qAsConst(messages))
        log(QStringLiteral("warning"), m);
    log(QStringLiteral("images"), wanted.isEmpty() ? config_.images : wanted);
}

bool SimCamera::grabImage(uchar* buffer)
{
    if (!buffer || !opened_)
        return false;
    if (!controlAge_.isValid() || controlAge_.elapsed() >= kGrabPollMs)
        pollControl();
    if (lost_ || !acquiring_)
        return false;

    bool deliver = false;
    if (pending_ > 0) {
        --pending_;
        deliver = true;
    } else if (!external_) {
        if (config_.fps <= 0) {
            deliver = true;
        } else {
            const qint64 tick = qint64(frameClock_.elapsed() * config_.fps / 1000.0);
            if (tick > lastTick_) {
                lastTick_ = tick;
                deliver = true;
            }
        }
    }
    if (!deliver)
        return false;
    source_.frame(delivered_++, buffer, hMirror_, vMirror_);
    return true;
}

} // namespace simcam

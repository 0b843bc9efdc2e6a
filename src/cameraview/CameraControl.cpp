// Camera control of the view: opening, settings, single setters, defaults,
// trigger mode, acquisition, the region model for thermal cameras, and the
// reaction to a lost camera.

#include "cameraview/CammerWidget.h"

#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "cameraview/LiveSet.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"
#include "Static/geometry.h"

#include <QDebug>
#include <QJsonValue>
#include <QMetaType>
#include <QTimer>
#include <QVariant>

#include <limits>

namespace {

int cameraIndex(int c)
{
    return qBound(0, c, 7);
}

} // namespace

void CammerWidget::CameraOpen()
{
    camera->setColor(gisColor != 0);
    isOpen = camera->open();
    if (!isOpen) {
        qInfo().noquote() << "camera open fail" << "camera NO " << cameraNo << "camera SN" << serialNumber;
        return;
    }
    int w = 0;
    int h = 0;
    camera->getSize(&w, &h);
    // Pixel counts, frame bytes and the 32-bit result pictures are ints.
    if (w <= 0 || h <= 0 || qint64(w) * h * 4 > std::numeric_limits<int>::max()) {
        // A camera without a usable size cannot be shown or checked.
        qWarning().noquote() << "camera NO " << cameraNo << "camera SN" << serialNumber
                             << "reports frame size" << w << "x" << h;
        camera->close();
        isOpen = false;
        return;
    }
    imageWidth = w;
    imageHeight = h;
    pixelCount = w * h;
    showScaleX = fullScaleX = float(gShowW) / float(imageWidth);
    showScaleY = fullScaleY = float(gShowH) / float(imageHeight);
    frameBytes = gisColor != 0 ? pixelCount * 4 : pixelCount;
    initSetting();
}

QJsonObject CammerWidget::cameraSettings() const
{
    const WizardPara& p = viewLiveSet();
    const int c = cameraIndex(cameraNo);
    QJsonObject o;
    o.insert(QStringLiteral("exposetime"), p.exposeTime[c]);
    o.insert(QStringLiteral("gain"), p.adjustPlus[c]);
    o.insert(QStringLiteral("contrast"), p.contrast[c]);
    o.insert(QStringLiteral("sharp"), p.sharp[c]);
    o.insert(QStringLiteral("gammma"), p.gamma[c]);
    o.insert(QStringLiteral("WDR"), p.isWDR != 0);
    o.insert(QStringLiteral("VMirror"), p.isVMirror[c] != 0);
    o.insert(QStringLiteral("HMirror"), p.isHMirror[c] != 0);
    o.insert(QStringLiteral("sysUsage"), p.sysUsage != 0);
    o.insert(QStringLiteral("speed"), p.speed);
    return o;
}

void CammerWidget::initSetting()
{
    if (camera)
        camera->setParams(cameraSettings());
}

bool CammerWidget::CameraStart()
{
    if (!isOpen)
        return false;
    camera->start();
    return true;
}

void CammerWidget::CameraStop()
{
    if (isOpen)
        camera->stop();
}

void CammerWidget::CameraClose()
{
    if (!isOpen)
        return;
    camera->close();
    isOpen = false;
}

void CammerWidget::SetExposeTime()
{
    if (!isOpen)
        return;
    camera->setExposeTime(currentSet().exposeTime[cameraIndex(cameraNo)]);
    SetWB();
}

void CammerWidget::SetAdjustPlus()
{
    if (!isOpen)
        return;
    camera->setAdjustPlus(currentSet().adjustPlus[cameraIndex(cameraNo)]);
    SetWB();
}

void CammerWidget::SetSharp()
{
    if (isOpen)
        camera->setSharp(currentSet().sharp[cameraIndex(cameraNo)]);
}

void CammerWidget::SetContrast()
{
    if (isOpen)
        camera->setContrast(currentSet().contrast[cameraIndex(cameraNo)]);
}

void CammerWidget::SetGamma()
{
    if (isOpen)
        camera->setGamma(currentSet().gamma[cameraIndex(cameraNo)]);
}

void CammerWidget::SetWDR()
{
    if (!isOpen)
        return;
    const bool on = currentSet().isWDR != 0;
    camera->stop();
    camera->setWDR(on);
    camera->start();
}

void CammerWidget::SetHMirror()
{
    if (!isOpen)
        return;
    const bool on = currentSet().isHMirror[cameraIndex(cameraNo)] != 0;
    CameraStop();
    camera->setHMirror(on);
    CameraStart();
}

void CammerWidget::SetVMirror()
{
    if (!isOpen)
        return;
    const bool on = currentSet().isVMirror[cameraIndex(cameraNo)] != 0;
    CameraStop();
    camera->setVMirror(on);
    CameraStart();
}

bool CammerWidget::SetSpeed()
{
    if (!isOpen)
        return false;
    // Always the live speed, also while the settings window is open.
    const int speed = viewLiveSet().speed;
    CameraStop();
    camera->setSpeed(speed);
    return CameraStart();
}

void CammerWidget::SetWB()
{
    if (isOpen && gisColor != 0)
        camera->setWB();
}

void CammerWidget::CameraChangeTrig(bool external)
{
    if (isOpen)
        camera->setTrigger(external);
}

void CammerWidget::RestoreDefaultSettings()
{
    if (!camera || !gpWParaBak)
        return;
    WizardPara& bak = *gpWParaBak;
    const int c = cameraIndex(cameraNo);
    QJsonObject values;
    values.insert(QStringLiteral("exposeTime"), bak.exposeTime[c]);
    values.insert(QStringLiteral("adjustPlus"), bak.adjustPlus[c]);
    values.insert(QStringLiteral("sharp"), bak.sharp[c]);
    values.insert(QStringLiteral("contrast"), bak.contrast[c]);
    values.insert(QStringLiteral("gamma"), bak.gamma[c]);
    values.insert(QStringLiteral("isHMirror"), bak.isHMirror[c]);
    values.insert(QStringLiteral("isVMirror"), bak.isVMirror[c]);
    values.insert(QStringLiteral("speed"), bak.speed);
    values.insert(QStringLiteral("sysUsage"), bak.sysUsage);
    values.insert(QStringLiteral("isWDR"), bak.isWDR);

    camera->restoreDefault(values, cameraNo);

    // A key the camera dropped, or gave as something other than a number,
    // keeps the value the edit copy had.
    auto readBack = [&values](const char* key, int& field) {
        const QJsonValue v = values.value(QLatin1String(key));
        if (v.isDouble())
            field = v.toInt(field);
    };
    readBack("exposeTime", bak.exposeTime[c]);
    readBack("adjustPlus", bak.adjustPlus[c]);
    readBack("sharp", bak.sharp[c]);
    readBack("contrast", bak.contrast[c]);
    readBack("gamma", bak.gamma[c]);
    readBack("speed", bak.speed);
}

void CammerWidget::HotCameraUpdateROI()
{
    if (!camera)
        return;
    static const int registered = qRegisterMetaType<CammerSingleton*>("CammerSingleton *");
    Q_UNUSED(registered);
    camera->updateHotROI(QVariant::fromValue(liveModel), 0);
}

int CammerWidget::HotCameraGetTemperature(int detect, int funcNo)
{
    if (!camera)
        return 0;
    QJsonObject query;
    query.insert(QStringLiteral("detect"), detect);
    query.insert(QStringLiteral("funcNO"), funcNo);
    QVariant result(0);
    camera->getTemperature(QVariant(query), &result, 0);
    bool ok = false;
    const int value = result.toInt(&ok);
    return ok ? value : 0;
}

CameraInterface* CammerWidget::CreateCamera(_cameraInfo info)
{
    CameraInterface* plugin = cameraInterfaceMap.value(info.pluginName, nullptr);
    return plugin ? plugin->createCamera(info) : nullptr;
}

// A lost camera: marked absent, the main window cuts the clamp signal and
// warns, the camera object is told once, the loss is counted and recorded,
// then reconnection is tried once a second from a timer until it succeeds.
// A further loss signal while the camera is still lost belongs to the same
// loss and is ignored.
void CammerWidget::SlotLoss()
{
    if (!cameraPresent)
        return;
    cameraPresent = false;
    if (host_)
        host_->lostCamera();
    if (camera)
        camera->handleLost();
    update();
    lossCount += 1;
    InsertRecord(LanText(655).arg(cameraNo + 1).arg(lossCount), QStringLiteral("info"));
    if (retryTimer_)
        retryTimer_->start();
}

void CammerWidget::retryReconnect()
{
    if (cameraPresent)
        return;
    cameraPresent = camera && camera->reconnect();
    if (!cameraPresent) {
        retryTimer_->start();
        return;
    }
    initSetting();
    update();
}

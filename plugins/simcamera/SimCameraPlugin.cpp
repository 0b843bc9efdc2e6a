#include "SimCameraPlugin.h"

#include "SimCamera.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <dlfcn.h>

namespace simcam {

namespace {

// The absolute path of this shared object; its configuration, control file
// and log lie beside it.
QString ownFile()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ownFile), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    return QDir::current().absoluteFilePath(QStringLiteral("simcamera.so"));
}

} // namespace

SimCameraPlugin::SimCameraPlugin()
{
    const QFileInfo self(ownFile());
    const QString stem = self.absolutePath() + QLatin1Char('/') + self.completeBaseName();
    configPath_ = stem + QStringLiteral(".json");
    controlPath_ = stem + QStringLiteral(".control.json");
    log_ = std::make_shared<Log>(stem + QStringLiteral(".log"));
    reload();
}

void SimCameraPlugin::reload()
{
    config_ = loadConfig(configPath_);
    if (!config_.error.isEmpty()) {
        qWarning().noquote() << "simulated cameras:" << config_.error;
        log_->write(config_.pluginName, QStringLiteral("error"), config_.error);
    }
}

QString SimCameraPlugin::pluginName()
{
    return config_.pluginName;
}

int SimCameraPlugin::cameraKind()
{
    return config_.simulated ? 0 : 1;
}

QVector<_cameraInfo> SimCameraPlugin::listCameras()
{
    reload();
    QVector<_cameraInfo> list;
    for (int i = 0; i < config_.cameras.size(); ++i) {
        const CameraConfig& c = config_.cameras[i];
        _cameraInfo info;
        info.index = i;
        info.pluginName = config_.pluginName;
        setCameraSerial(info, c.serial);
        info.properties = QJsonObject{
            {QStringLiteral("width"), c.width},
            {QStringLiteral("height"), c.height},
            {QStringLiteral("color"), c.color},
            {QStringLiteral("fps"), c.fps},
            {QStringLiteral("images"), c.images},
        };
        list.append(info);
    }
    log_->write(config_.pluginName, QStringLiteral("listCameras"), QString::number(list.size()));
    return list;
}

CameraInterface* SimCameraPlugin::createCamera(_cameraInfo info)
{
    const QString serial = cameraSerial(info);
    int found = -1;
    if (info.index >= 0 && info.index < config_.cameras.size() && config_.cameras[info.index].serial == serial)
        found = info.index;
    for (int i = 0; found < 0 && i < config_.cameras.size(); ++i) {
        if (config_.cameras[i].serial == serial)
            found = i;
    }
    if (found < 0) {
        log_->write(config_.pluginName, QStringLiteral("createCamera"), serial + QStringLiteral(" unknown"));
        return nullptr;
    }
    log_->write(config_.pluginName, QStringLiteral("createCamera"), serial);
    return new SimCamera(config_.cameras[found], config_.pluginName, log_, controlPath_);
}

} // namespace simcam

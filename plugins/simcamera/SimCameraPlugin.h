#pragma once
// Root object of the simulated camera plug-in: lists the cameras of its
// configuration file (or the two default cameras) and creates them.

#include "SimConfig.h"
#include "SimLog.h"

#include "camera/CameraInterface.h"

#include <memory>

namespace simcam {

class SimCameraPlugin : public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CameraInterface_iid FILE "plugin-metadata.json")
    Q_INTERFACES(CameraInterface)
public:
    SimCameraPlugin();

    QString pluginName() override;
    int cameraKind() override;
    QVector<_cameraInfo> listCameras() override;
    CameraInterface* createCamera(_cameraInfo info) override;

private:
    void reload();

    QString configPath_;
    QString controlPath_;
    std::shared_ptr<Log> log_;
    PluginConfig config_;
};

} // namespace simcam

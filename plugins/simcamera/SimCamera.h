#pragma once
// One simulated camera: frames from pictures or the test pattern, free run
// at the configured rate or triggered, settings recorded in the plug-in's
// log, loss and reconnection driven by the control file.

#include "SimConfig.h"
#include "SimFrameSource.h"
#include "SimLog.h"

#include "camera/CameraInterface.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace simcam {

class SimCamera : public CameraInterface {
    Q_OBJECT
public:
    SimCamera(const CameraConfig& config, const QString& pluginName, std::shared_ptr<Log> log,
              const QString& controlPath);
    ~SimCamera() override;

    bool open() override;
    void close() override;
    void start() override;
    void stop() override;
    void handleLost() override;
    bool reconnect() override;
    QJsonObject getAutoExpose(int) override;
    void setParams(QJsonObject params) override;
    void setExposeTime(int v) override;
    void setAdjustPlus(int v) override;
    void setSharp(int v) override;
    void setContrast(int v) override;
    void setGamma(int v) override;
    void setWDR(bool on) override;
    void setHMirror(bool on) override;
    void setVMirror(bool on) override;
    void setWB() override;
    void setColor(bool on) override;
    void setSpeed(int v) override;
    void updateHotROI(QVariant model, int) override;
    void getTemperature(QVariant query, QVariant* result, int) override;
    void getFPS(int* fps) override;
    void setTrigger(bool external) override;
    void softTrigger() override;
    void getSize(int* w, int* h) override;
    QString pluginName() override;
    bool grabImage(uchar* buffer) override;
    void restoreDefault(QJsonObject& values, int camera) override;
    int cameraKind() override;

private slots:
    void pollControl();

private:
    void log(const QString& call, const QString& arguments = QString());
    void restartFrameClock();

    CameraConfig config_;
    // The pictures the control file names instead of the configured ones
    // (empty: none), as last applied.
    QString controlImages_;
    void applyImages(const Control& control);
    QString pluginName_;
    std::shared_ptr<Log> log_;
    QString controlPath_;
    FrameSource source_;
    QTimer pollTimer_;
    QElapsedTimer controlAge_;   // time since the control file was last read
    QElapsedTimer frameClock_;   // free-run frame clock
    qint64 lastTick_ = -1;

    bool colorOut_;
    bool opened_ = false;
    bool acquiring_ = false;
    bool lost_ = false;
    bool external_ = false;      // external trigger mode
    int pending_ = 0;            // triggered frames not yet delivered
    qint64 triggersSeen_ = 0;
    qint64 delivered_ = 0;

    int exposure_ = 30;
    int gain_ = 32;
    int sharp_ = 0;
    int contrast_ = 50;
    int gamma_ = 70;
    int speed_ = 12;
    bool wdr_ = false;
    bool hMirror_ = false;
    bool vMirror_ = false;
};

} // namespace simcam

#pragma once
// The camera plug-in interface, shared with the camera plug-ins.
//
// A camera plug-in is a Qt plug-in (a shared object in Plugins/Cameras/ below
// the installation folder) whose root object implements CameraInterface under
// the identifier below. The root object lists the cameras it can serve and
// creates one camera object per camera; camera objects implement the same
// interface and serve one camera view each. Every call comes from the GUI
// thread. A plug-in may emit sigCameraLost() from any thread; receivers
// connect to it by name.
//
// The order of the virtual functions is part of the binary interface with
// plug-ins built elsewhere: never reorder, insert or remove any of them. The
// reserved entries hold places that nothing calls.
//
// Frames: grabImage writes width x height pixels, rows packed without
// padding; one grey byte per pixel, or on colour (setColor(true)) four bytes
// per pixel in the memory order red, green, blue, unused.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QtPlugin>

#include <cstring>

#define CameraInterface_iid "com.zel.ostrevan.camerainterface"

// One camera as a plug-in lists it. Passed by value; the system only reads
// the plug-in name and the serial number, the index and the properties are
// handed back to the plug-in unchanged.
struct _cameraInfo {
    enum { SerialSize = 288 };

    int index = 0;                 // the plug-in's own number for the camera
    QString pluginName;            // matched against CameraInterface::pluginName()
    char serialNumber[SerialSize] = {}; // NUL-terminated UTF-8; orders the cameras
    QJsonObject properties;        // the plug-in's own description of the camera
};

// The serial number of a descriptor as text (UTF-8, up to the first NUL or
// the end of the field).
inline QString cameraSerial(const _cameraInfo& info)
{
    const char* s = info.serialNumber;
    return QString::fromUtf8(s, int(qstrnlen(s, _cameraInfo::SerialSize)));
}

// Stores a serial number in a descriptor, cut to the field on a whole UTF-8
// character and always NUL-terminated.
inline void setCameraSerial(_cameraInfo& info, const QString& serial)
{
    QByteArray bytes = serial.toUtf8();
    int n = qMin(bytes.size(), int(_cameraInfo::SerialSize) - 1);
    // do not cut a multi-byte character in two
    while (n > 0 && n < bytes.size() && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    std::memset(info.serialNumber, 0, sizeof(info.serialNumber));
    std::memcpy(info.serialNumber, bytes.constData(), size_t(n));
}

class CameraInterface : public QObject {
    Q_OBJECT
public:
    explicit CameraInterface(QObject* parent = nullptr) : QObject(parent) {}
    ~CameraInterface() override {}

    // --- camera objects ---------------------------------------------------
    // Opens the camera; false when it cannot be used.
    virtual bool open() { return false; }
    virtual void close() {}
    // Starts and stops acquisition.
    virtual void start() {}
    virtual void stop() {}
    // Called once after sigCameraLost(), before the first reconnect().
    virtual void handleLost() {}
    // Tries to bring a lost camera back, acquisition running; true on success.
    virtual bool reconnect() { return false; }
    // Automatic exposure result: "ExposureTime" (double, microseconds) and
    // "Gain" (int), each when known.
    virtual QJsonObject getAutoExpose(int = 0) { return {}; }
    // All settings at once: int keys "exposetime", "gain", "contrast",
    // "sharp", "gammma", "speed"; bool keys "WDR", "VMirror", "HMirror",
    // "sysUsage" (external trigger).
    virtual void setParams(QJsonObject) {}
    // Single settings, applied at once, also while acquiring.
    virtual void setExposeTime(int) {}
    virtual void setAdjustPlus(int) {}  // gain
    virtual void setSharp(int) {}
    virtual void setContrast(int) {}
    virtual void setGamma(int) {}
    virtual void reserved1() {}
    // Called between stop() and start().
    virtual void setWDR(bool) {}
    virtual void setHMirror(bool) {}
    virtual void setVMirror(bool) {}
    // One white balance (colour cameras).
    virtual void setWB() {}
    virtual void reserved2() {}
    // Colour (4 bytes per pixel) or grey frames; called before open().
    virtual void setColor(bool) {}
    // Acquisition speed; called between stop() and start().
    virtual void setSpeed(int) {}
    // Hands the live region model (a QVariant holding "CammerSingleton *") to
    // cameras that measure per region.
    virtual void updateHotROI(QVariant, int = 0) {}
    // Per-region measurement: {"detect", "funcNO"} in, an int out.
    virtual void getTemperature(QVariant, QVariant*, int = 0) {}
    // Current frame rate.
    virtual void getFPS(int*) {}
    // true = external trigger, false = free run.
    virtual void setTrigger(bool) {}
    // One frame now; only on cameras of kind 0.
    virtual void softTrigger() {}
    // Frame size in pixels; valid after a successful open().
    virtual void getSize(int* w, int* h) {}

    // --- both -----------------------------------------------------------
    virtual QString pluginName() { return QString(); }
    virtual void reserved3() {}

    // --- camera objects ---------------------------------------------------
    // Copies the newest frame into the buffer; true only when a new frame
    // was copied.
    virtual bool grabImage(uchar*) { return false; }
    // Overwrites the values of "exposeTime", "adjustPlus", "sharp",
    // "contrast", "gamma", "speed", "sysUsage", "isHMirror", "isVMirror",
    // "isWDR" with the camera's defaults.
    virtual void restoreDefault(QJsonObject&, int camera) {}

    // --- root objects -----------------------------------------------------
    virtual QVector<_cameraInfo> listCameras() { return {}; }
    virtual void reserved4() {}
    // A new camera object for a listed camera; null when it cannot.
    virtual CameraInterface* createCamera(_cameraInfo) { return nullptr; }

    // --- both -----------------------------------------------------------
    // Root object: 0 = the plug-in offers simulated cameras. Camera object:
    // 0 = the camera accepts softTrigger() (simulated cameras are kind 0).
    virtual int cameraKind() { return 1; }

signals:
    void sigCameraLost();
};

Q_DECLARE_INTERFACE(CameraInterface, CameraInterface_iid)

#pragma once
// Configuration of the simulated cameras and their control file.
//
// The configuration is a JSON file next to the plug-in, named after it
// (simcamera.so reads simcamera.json). Without the file the plug-in offers
// two simulated colour cameras showing a synthetic test pattern. See
// README.md beside this file for the keys.

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVector>

namespace simcam {

struct CameraConfig {
    QString serial;
    int width = 0;           // 0: taken from the first image (else 800)
    int height = 0;
    bool color = true;       // colour content; a grey camera delivers R = G = B
    QString images;          // absolute folder or image file; empty = test pattern
    double fps = 10.0;       // frames per second in free run; 0 = a new frame at every grab
    bool opens = true;       // false: open() fails
    int kind = 0;            // cameraKind() of the camera object (0 = software trigger)
    QJsonObject defaults;    // overrides of the restoreDefault() values
};

struct PluginConfig {
    QString pluginName = QStringLiteral("SimCamera");
    bool simulated = true;   // root cameraKind() 0: the plug-in offers simulated cameras
    QVector<CameraConfig> cameras;
    QString error;           // why the file was refused (then no cameras)
    bool fromFile = false;
};

// Reads the configuration file; a missing file gives the default cameras.
PluginConfig loadConfig(const QString& path);
PluginConfig defaultConfig();

// The control file beside the configuration (<name>.control.json):
//   {"lost": ["SERIAL", ...], "triggers": {"SERIAL": count, ...},
//    "images": {"SERIAL": "picture or folder", ...}}
// A listed camera is lost until it is removed from the list; raising a
// camera's trigger count by n gives n external trigger pulses; a camera
// named under "images" shows those pictures from the next frame on (a path
// relative to the control file's folder; its configured ones once it is no
// longer named).
struct Control {
    bool valid = true;  // false: the file could not be parsed (e.g. half written)
    QSet<QString> lost;
    QHash<QString, qint64> triggers;
    QHash<QString, QString> images; // absolute paths
};
Control readControl(const QString& path);

// Default camera settings as restoreDefault() reports them.
QJsonObject builtinDefaults();

} // namespace simcam

#pragma once
// Camera plug-ins, the cameras they offer and the camera order.
//
// The manager loads every plug-in of Plugins/Cameras/ below the installation
// folder, lists their cameras, orders them by the serial numbers saved in
// SN.db (table "sysparam", rows serialNB0 to serialNB7) and creates the
// camera object of each camera view. One instance serves the whole run
// (CameraManager::_instance, made by its first user); GUI thread only.

#include "camera/CameraInterface.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

#include <functional>

class QPluginLoader;

class CameraManager {
public:
    // The single instance; null until its first user makes it.
    static CameraManager* _instance;

    CameraManager();
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Start-up steps, called in this order by the main window.
    void loadPlugins();
    void loadCameraSN();
    void findCameras();
    void findSumulateCameras();
    void sortCamera();
    void checkCameraCount();

    // The camera object for a listed camera; null when no plug-in makes it.
    CameraInterface* createCamera(_cameraInfo info);

    // Writes savedSN into SN.db ("0" for unused positions) and records each
    // saved serial number. False when SN.db could not be written.
    bool saveCameraSN();
    // savedSN := the serial numbers of the cameras in their current order.
    void resetCameraSN();
    // savedSN := serial number of cameras[order[k]] for each k, then saved.
    // Refused (false, nothing changed) when an index is not a camera of the
    // list.
    bool resortCameraSN(QVector<int> order);

    // The serial number of a descriptor as text.
    static QString serialOf(const _cameraInfo& info);
    // Whether a stored value counts as a serial number (8 to 256 characters).
    static bool isSerialNumber(const QString& value);

    // --- questions to the operator ----------------------------------------
    enum class Ask {
        Warning,   // a modal message; the answer is ignored
        Question,  // a modal yes/no question; 1 = Yes
    };
    // Shows text-table entry `entry` and returns the box's result. The main
    // window installs its message and choice boxes here; tests script it.
    // Without a handler every message is logged and every question answered No.
    using AskHandler = std::function<int(Ask kind, int entry)>;
    static void setAskHandler(AskHandler handler);
    // Called before the reboot that follows a changed camera count: the main
    // window closes its databases. Without a handler the current operation
    // records are flushed.
    using FlushHandler = std::function<void()>;
    static void setFlushHandler(FlushHandler handler);

    // One loader per plug-in file tried; kept (and the plug-ins loaded) for
    // the whole run.
    QVector<QPluginLoader*> pluginLoaders;
    // Root objects of the plug-ins that loaded, in load order.
    QVector<CameraInterface*> plugins;
    // The cameras, in camera order once sorted.
    QVector<_cameraInfo> cameras;
    // Connection "dbT" to SN.db and a query on it.
    QSqlDatabase snDatabase;
    QSqlQuery snQuery;
    // Saved serial numbers in camera order (valid ones only, no gaps).
    QVector<QString> savedSN;
    // The cameras in use are the plug-ins' simulated cameras.
    bool isSimulated = false;

private:
    bool openSnDatabase();
    void closeSnDatabase();
    int ask(Ask kind, int entry);
};

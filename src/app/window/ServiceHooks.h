#pragma once
// Connection points of the main window and start-up to the storage,
// statistics, settings and remote-service subsystems.
//
// Those subsystems register their entry points here when they are linked
// into the program; an entry that nobody registered is skipped (and, where
// an operator would expect something, logged once as not available). The
// main window and main call only through these hooks, so the rest of the
// start-up order stays as it is whichever subsystems are present.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;
class QWidget;
class ZaZoDadada;

namespace services {

struct Hooks {
    // ---- remote services (KXN_NETMN, Modbus server) ----
    // KXN_NETMN::getInstance()->initStart(): HTTP interface and companion link.
    std::function<void()> startRemoteServices;
    // A new Modbus server for the main window (it starts listening itself).
    std::function<std::shared_ptr<QObject>(ZaZoDadada*)> makeModbusServer;
    // An operation record for the companion link.
    std::function<void(const QJsonObject&)> companionRecord;
    // The machine cycle's record (KXN_NETMN): start_PeriodRecord at a cycle
    // start, finish_PeriodRecord at the end of a counted cycle (closes it and
    // pushes it to the HTTP subscribers and the companion).
    std::function<void()> startPeriodRecord;
    std::function<void()> finishPeriodRecord;
    // The id of the record start_PeriodRecord opened (empty: none is kept);
    // the result pictures of the cycle are saved under it.
    std::function<QString()> cycleRecordId;
    // Alarms on the companion link (viewWatch2KSQ): alarm start of a
    // detection; how a camera's alarm was cleared (method 4, 5 or 6); an
    // alarm end to report (alarmState := 2); the end sent when one is pending
    // (sndAlarmFinishTiming).
    std::function<void(int detection)> alarmStart;
    std::function<void(int camera, int method)> alarmClearMethod;
    std::function<void()> alarmEndPending;
    std::function<void()> alarmFinish;
    // A re-sampled template of a camera's detection (syncTempList with
    // {"camera": index, "detect": d}).
    std::function<void(const QJsonObject&)> syncTemplateList;
    // Empties the last cycle record's detection info (lastDetectInfo) when
    // detection stops; the region-result cache is emptied by the caller.
    std::function<void()> clearLastDetectInfo;
    // A result picture the result-image writer saved (its own thread):
    // camera and detection from 0, ok as the writer reports it (also true for
    // the passing picture of an alarm pair, which lies in the NG folder), the
    // file's path, and the id of the record of the cycle the picture shows
    // (cycleRecordId when it was taken; the next cycles may have started).
    std::function<void(int camera, int detect, bool ok, QString path, QString cycle)> pictureSaved;

    // ---- storage (image copier, disk watcher, writer thread) ----
    // Copy2MoveDisk: retention in days, then started when `start`.
    std::function<void(int days, bool start)> startImageCopier;
    // DiskManager made and started.
    std::function<void()> startDiskWatcher;
    // SaveFialImageThread made and started (the result slots exist).
    std::function<void()> startWriterThread;
    // Copy2MoveDisk's target mount path (empty: no disk takes images).
    std::function<QString()> diskTargetPath;
    // The image-storage dialog on the keys "days", "useDiskSaveImage" and
    // "lostUpanAlarm"; true (values updated) when accepted.
    std::function<bool(QWidget* parent, QJsonObject& values)> imageStorageDialog;
    // DiskManager's mount paths of the present disks.
    std::function<QStringList()> diskMountPaths;
    // Copy2MoveDisk: day folders kept on the disk; the copy loop stopped.
    std::function<void(int days)> imageCopierSetDays;
    std::function<void()> imageCopierStop;

    // ---- the program's end: the orderly stop calls these in this order,
    // once, in the GUI thread (each also when its part never started) ----
    // SaveFialImageThread: the pictures already taken out of their slots are
    // written, then the thread ends and is joined.
    std::function<void()> stopWriterThread;
    // Copy2MoveDisk's copy loop and DiskManager's scan loop ended, and the
    // storage worker pool joined.
    std::function<void()> stopStorageThreads;
    // The statistics' database thread after its queued work, and the export
    // thread.
    std::function<void()> stopStatistics;
    // KXN_NETMN: companion link (screen share copier stopped, its shared
    // memory and semaphore removed), HTTP interface, pushes under way.
    std::function<void()> stopRemoteServices;

    // ---- statistics ----
    // ResStatisticsParam::init / setTimer and StatisticsWidget::createWidget
    // with the page names; `window` connects sendRecord and its status label.
    std::function<void(ZaZoDadada* window, const QString& group, int detections, bool on,
                       const QStringList& names)>
        setUpStatistics;
    // Shows the statistics screen full screen.
    std::function<void()> showStatistics;
    // Starts (true) or stops the statistics' minute check.
    std::function<void(bool on)> statisticsSetTimer;
    // The number of detections changed: the current group's entries grow.
    std::function<void(int detections)> statisticsCheckDetectCount;
    // The parameter group that new records count into.
    std::function<void(const QString& group)> statisticsSetGroup;
    // Production counts of a time range ("yyyy-MM-dd hh:mm:ss") for a group
    // (empty: the current one) into result; false for a bad range. Any thread.
    std::function<bool(const QString& start, const QString& finish, QJsonObject& result,
                       const QString& group)>
        loadProductionCount;

    // ---- screens of the settings and region-editing subsystems ----
    // Each returns the screen made for the window (hidden), or null.
    std::function<QWidget*(ZaZoDadada*)> makeRegionEditor;
    std::function<QWidget*(ZaZoDadada*)> makeSettingsWindow;
    std::function<QWidget*(ZaZoDadada*)> makeHelpScreen;
    std::function<QWidget*(ZaZoDadada*)> makeCameraOrderScreen;
    std::function<QWidget*(ZaZoDadada*)> makeIONameScreen;
    std::function<QWidget*(ZaZoDadada*)> makeHardwareScreen;
    // The IO assignment screen (IOWidget) of the settings window, made with
    // the window as its parent.
    std::function<QWidget*(QWidget* settingsWindow)> makeIOWidget;
    // Opens the region editor (DrawROIWidget::Reset(false)).
    std::function<void()> openRegionEditor;
    // Deletes the extra templates of the region editor (SlotTempDeleteAll).
    std::function<void()> deleteExtraTemplates;
    // The region editor as alarm panel: closes it after the alarm ended
    // (Restart); skips this mold for all cameras (notCheckcur); presses its
    // re-detect button (SlotReCheck); offers pending region edits for saving
    // (SlotSaveData).
    std::function<void()> regionEditorRestart;
    std::function<void()> regionEditorSkipMold;
    std::function<void()> regionEditorReDetect;
    std::function<void()> regionEditorSaveData;
    // Shows image source s on the open region editor (setSource).
    std::function<void(int source)> regionEditorSetSource;
    // A new number of detections for the region editor (ChangeDetectNum).
    std::function<void(int detections)> regionEditorChangeDetectNum;

    // ---- dialogs the settings window opens ----
    // The update-package library (VersionDownloadDialog) with the window as
    // parent; *serverAnswered tells whether the update server answered.
    std::function<QDialog*(ZaZoDadada* window, bool* serverAnswered)> makeVersionDialog;
    // The shared network dialog (gpNetDialog, made on the first call) and
    // what follows its acceptance (slotUpdateKSQ).
    std::function<QDialog*()> networkDialog;
    std::function<void()> networkDialogAccepted;
    // KXN_NETMN::setWorkTask: the companion link, video and HTTP API switches
    // (startRemoteServices then restarts the services).
    std::function<void(bool worknetfunc, bool workvideo, bool workapifunc)> setServiceSwitches;
    // KXN_NETMN::isAllowSnd_2_VW: -1 not started, -2 no companion, -3 no
    // server, -4 not registered, 1 ready.
    std::function<int()> companionLinkState;
};

// The registered hooks (one set for the process).
Hooks& hooks();

// Registration of the subsystems above the main window, each defined in its
// own library and called by main before the main window is made.
// Remote services (mold_services): the hub's record, picture and start entries.
void registerRemoteServices();

// Logs "<what> is not available in this build" once per text.
void notAvailable(const char* what);

// Registration of the storage subsystem (result images, USB disks), defined
// by it and called by main when it is linked into the program.
void registerStorageHooks(Hooks& hooks);

} // namespace services

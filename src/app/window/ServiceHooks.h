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

    // ---- storage (image copier, disk watcher, writer thread) ----
    // Copy2MoveDisk: retention in days, then started when `start`.
    std::function<void(int days, bool start)> startImageCopier;
    // DiskManager made and started.
    std::function<void()> startDiskWatcher;
    // SaveFialImageThread made and started (the result slots exist).
    std::function<void()> startWriterThread;
    // Copy2MoveDisk's target mount path (empty: no disk takes images).
    std::function<QString()> diskTargetPath;

    // ---- statistics ----
    // ResStatisticsParam::init / setTimer and StatisticsWidget::createWidget
    // with the page names; `window` connects sendRecord and its status label.
    std::function<void(ZaZoDadada* window, const QString& group, int detections, bool on,
                       const QStringList& names)>
        setUpStatistics;
    // Shows the statistics screen full screen.
    std::function<void()> showStatistics;

    // ---- screens of the settings and region-editing subsystems ----
    // Each returns the screen made for the window (hidden), or null.
    std::function<QWidget*(ZaZoDadada*)> makeRegionEditor;
    std::function<QWidget*(ZaZoDadada*)> makeSettingsWindow;
    std::function<QWidget*(ZaZoDadada*)> makeHelpScreen;
    std::function<QWidget*(ZaZoDadada*)> makeCameraOrderScreen;
    std::function<QWidget*(ZaZoDadada*)> makeIONameScreen;
    std::function<QWidget*(ZaZoDadada*)> makeHardwareScreen;
    // Opens the region editor (DrawROIWidget::Reset(false)).
    std::function<void()> openRegionEditor;
    // Deletes the extra templates of the region editor (SlotTempDeleteAll).
    std::function<void()> deleteExtraTemplates;
};

// The registered hooks (one set for the process).
Hooks& hooks();

// Logs "<what> is not available in this build" once per text.
void notAvailable(const char* what);

} // namespace services

// The monitor's start-up: platform facts, logging, text table, pictures,
// main window, device identity, config.json, services, IO thread, full
// screen, event loop; then the orderly stop of every thread (ProgramEnd.h
// lists the ways out and their exit statuses).

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/io/PanelControl.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/MApplication.h"
#include "app/window/ProgramEnd.h"
#include "app/window/ServiceHooks.h"
#include "app/window/StartUp.h"
#include "app/window/ZaZoDadada.h"
#include "NetCore/Public/logmanager.h"
#include "NetCore/Public/publictools.h"
#include "params/WizardPara.h"
#include "services/modbus/ModbusRegistration.h"
#include "platform/CommandRunner.h"
#include "platform/DeviceFile.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"
#include "settings/update/UpdateRegistration.h"
#include "toolkit/SplashFrame.h"

#include <QMetaType>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

// Subsystems above the main window, linked into the program, register their
// service hooks here.
namespace statistics {
void registerTypes();
void registerHooks();
} // namespace statistics
// Entry points of the subsystems above the main window, linked into the
// program; each fills its hooks.
namespace settings {
void registerHooks();
void registerSubscreenHooks();
void registerNetworkHooks();
} // namespace settings
// The region editor's side panel.
void registerRegionEditor();

int main(int argc, char* argv[])
{
    const int help = programend::helpRequested(argc, argv);
    if (help >= 0)
        return help;
    // 1.-4. Platform facts, queued-signal types, IO privilege, LED device.
    startup::readKernelVersion();
    // The storage subsystem's hooks and its queued-signal types (UPanInfo).
    services::registerStorageHooks(services::hooks());
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString, QString>");
    statistics::registerTypes();
    statistics::registerHooks();
#if defined(__x86_64__) || defined(__i386__)
    (void)iopl(3);
#endif
    gfLED = platform::DeviceFile::open(QStringLiteral("/dev/led"));

    // 5.-8. Application object (and the panel's font names), splash, codec,
    // logging.
    if (!MApplication::_instance) {
        programend::beginConstruction();
        MApplication::_instance = new MApplication(argc, argv);
        programend::endConstruction();
    }
    // Qt has taken its own options out of argv; the program has none.
    const int usage = programend::checkLeftOptions(argc, argv);
    if (usage >= 0)
        return usage;
    startup::registerFontSubstitutions();
    g_splashframe = new SplashFrame();
    startup::splash(0, QStringLiteral("启动..."));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    // After the logging (whose crash handler also takes SIGTERM).
    programend::install(MApplication::_instance);

    // 9. On the panel: network cards and cameras get 15 s.
    if (!isOpen_Env()) {
        platform::CommandRunner::startDetached(QStringLiteral("python3 ./cnt_net/zelnet_upnetcard.py"));
        for (int step = 6; step <= 10; ++step) {
            QThread::sleep(1);
            startup::splash(step, QStringLiteral("配置网卡中..."));
        }
        startup::splash(15, QStringLiteral("等待相机开启..."));
        int step = 15;
        for (int i = 1; i <= 10; ++i) {
            QThread::sleep(1);
            step += i % 3 == 0 ? 2 : 3;
            startup::splash(step, QStringLiteral("等待相机开启..."));
        }
    }

    // 10.-15. Banner, mutexes, text table, pictures.
    startup::splash(50, QStringLiteral("相机等待完毕..."));
    qInfo() << "*********************** application" << kMoldVersion << "***********************";
    if (!pMutexIO)
        pMutexIO = new QMutex();
    QString tableError;
    if (!FillLanguageTable(&tableError))
        qWarning() << "text table:" << tableError;
    LoadPixmaps();
    services::registerRemoteServices();
    services::registerModbusServer();
    startup::splash(60, QStringLiteral("加载应用程序..."));

    // 16. The main window (with the screens of the subsystems above it).
    settings::registerHooks();
    registerRegionEditor();
    settings::registerUpdateHooks();
    settings::registerSubscreenHooks();
    settings::registerNetworkHooks();
    gpWin = new ZaZoDadada(nullptr);
    if (gpWin->rebootPending()) {
        qInfo() << "database restored from its default copy and reboot issued:"
                << (platform::CommandRunner::recording() ? "recording mode, the program exits"
                                                         : "the program exits");
        programend::stopAll(QStringLiteral("reboot issued at start-up"));
        return programend::kStatusQuit;
    }

    // 17.-19. Device identity and config.json.
    startup::splash(90, LanText(651));
    gDeviceID = getlocal_deviceid();
    // On a full disk the old file stays (it holds the network settings too).
    if (!writeVersionToJson())
        platform::StorageSpace::instance()->reportWriteFailure(QStringLiteral("config.json"),
                                                              filecopy::lastWriteError());

    // 20.-22. Remote services, image copier, disk watcher.
    const services::Hooks& hooks = services::hooks();
    if (hooks.startRemoteServices)
        hooks.startRemoteServices();
    else
        services::notAvailable("Remote services (HTTP interface, companion link)");
    if (hooks.startImageCopier)
        hooks.startImageCopier(gpWPara->days, gpWPara->useDiskSaveImage != 0);
    else
        services::notAvailable("USB image copier");
    if (hooks.startDiskWatcher)
        hooks.startDiskWatcher();
    else
        services::notAvailable("USB disk watcher");

    // 23.-25. IO thread, full screen, splash ends on the window.
    gpControlIO->InitIOThread(gpWin);
    gpWin->showFullScreen();
    startup::splash(100, LanText(652));
    if (g_splashframe) {
        g_splashframe->finish(gpWin);
        g_splashframe->deleteLater();
    }

    // 26.-27. Desktop notice, event loop.
    startup::showDesktopNotice();
    // A signal during start-up was noted; its quit came before the loop.
    int status = programend::requestedStatus();
    if (status < 0) {
        programend::armExitGuard();
        status = MApplication::_instance->exec();
    } else {
        qInfo() << "a signal came during start-up: the program stops with status" << status;
    }
    programend::stopAll(status == programend::kStatusQuit ? QStringLiteral("event loop quit")
                                                          : QStringLiteral("status %1").arg(status));
    qInfo() << "program ends with status" << status;
    return status;
}

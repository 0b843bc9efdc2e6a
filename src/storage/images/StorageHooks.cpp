// The storage subsystem's entry points for the main window and start-up.

#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/DiskManager.h"
#include "storage/images/MirrorNotice.h"
#include "storage/images/SaveFialImageThread.h"
#include "storage/images/SaveImageSettingDailog.h"
#include "storage/images/StorageFiles.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"

#include <QMetaType>
#include <QPointer>
#include <QThreadPool>
#include <QtDebug>

namespace services {

void registerStorageHooks(Hooks& hooks)
{
    qRegisterMetaType<UPanInfo>("UPanInfo");
    qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");

    hooks.startWriterThread = [] {
        if (gpSaveFialImageThread)
            return;
        gpSaveFialImageThread = new SaveFialImageThread(WriterSettings::forMainWindow());
        gpSaveFialImageThread->start(QThread::InheritPriority);
    };
    hooks.startImageCopier = [](int days, bool start) {
        Copy2MoveDisk* mirror = Copy2MoveDisk::getInstance();
        mirror->setDays(days);
        if (gpWin) {
            QObject::connect(mirror, &Copy2MoveDisk::diskStateChange, gpWin, &ZaZoDadada::onDiskState,
                             Qt::UniqueConnection);
            // A disk that takes no picture is told on the main window.
            static QPointer<MirrorNotice> notice;
            if (!notice)
                notice = new MirrorNotice(mirror, gpWin, [](const QString& text, const QString& type) {
                    if (gpWin)
                        gpWin->InsertRecord(text, type);
                });
        }
        if (start)
            mirror->start();
    };
    hooks.startDiskWatcher = [] {
        static bool connected = false;
        DiskManager* watcher = DiskManager::getInstance();
        if (!connected && gpWin) {
            // Delivered queued in the GUI thread; the mirror picks its target.
            QObject::connect(watcher, &DiskManager::diskInfoChange, gpWin, [](QVector<UPanInfo> list) {
                Copy2MoveDisk::getInstance()->diskInfoChange(list);
            });
            connected = true;
        }
        watcher->start();
    };
    hooks.stopWriterThread = [] {
        if (gpSaveFialImageThread)
            gpSaveFialImageThread->stopAndWait();
    };
    hooks.stopStorageThreads = [] {
        // The writer has stopped, so nothing is queued any more; a copy loop
        // held up by a slow disk ends after its current write.
        if (Copy2MoveDisk::_instance)
            Copy2MoveDisk::_instance->stop(2000);
        if (DiskManager::_instance)
            DiskManager::_instance->stop();
        if (!storage::workerPool()->waitForDone(10000))
            qWarning() << "storage worker still busy at the program's end";
    };
    hooks.diskTargetPath = [] { return Copy2MoveDisk::getInstance()->targetPath(); };
    hooks.imageStorageDialog = [](QWidget* parent, QJsonObject& values) {
        return SaveImageSettingDailog::edit(parent, values);
    };
    hooks.diskMountPaths = [] { return DiskManager::getInstance()->getMountPath(); };
    hooks.imageCopierSetDays = [](int days) { Copy2MoveDisk::getInstance()->setDays(days); };
    hooks.imageCopierStop = [] { Copy2MoveDisk::getInstance()->stop(); };
}

} // namespace services

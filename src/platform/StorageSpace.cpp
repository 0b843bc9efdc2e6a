#include "platform/StorageSpace.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex gInstanceLock;
StorageSpace* gInstance = nullptr;
// Guards the folder, the thresholds and the measurement function.
QMutex gSettingsLock;

constexpr qint64 kLowBytes = qint64(4) << 20;
constexpr qint64 kRecoveredBytes = qint64(8) << 20;
constexpr int kCheckMs = 2000;

} // namespace

StorageSpace::StorageSpace() = default;

StorageSpace* StorageSpace::instance()
{
    QMutexLocker lock(&gInstanceLock);
    if (!gInstance) {
        gInstance = new StorageSpace();
        // Its timer must run in a thread with an event loop that lasts.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && gInstance->thread() != app->thread())
            gInstance->moveToThread(app->thread());
    }
    return gInstance;
}

StorageSpace::Free StorageSpace::measure(const QString& folder)
{
    Free out;
    struct statvfs s;
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0)
        return out;
    // The program runs as root on the panel: the blocks kept for root are
    // its to use.
    const bool root = ::geteuid() == 0;
    out.ok = true;
    out.bytes = qint64(root ? s.f_bfree : s.f_bavail) * qint64(s.f_frsize);
    out.inodes = s.f_files == 0 ? -1 : qint64(root ? s.f_ffree : s.f_favail);
    return out;
}

bool StorageSpace::tooLittle(const Free& free, qint64 minBytes)
{
    return free.ok && (free.bytes < minBytes || free.inodes == 0);
}

StorageSpace::Free StorageSpace::measureNow() const
{
    std::function<Free(const QString&)> fn;
    QString folder;
    {
        QMutexLocker lock(&gSettingsLock);
        fn = measure_;
        folder = folder_;
    }
    return fn ? fn(folder) : measure(folder);
}

void StorageSpace::reportWriteFailure(const QString& what)
{
    qint64 low;
    QString folder;
    {
        QMutexLocker lock(&gSettingsLock);
        low = lowBytes_;
        folder = folder_;
    }
    const Free free = measureNow();
    if (!tooLittle(free, low))
        return;
    if (full_.exchange(true))
        return;
    qWarning().noquote() << QStringLiteral("storage: the file system of %1 is full (%2 bytes free): %3 not "
                                           "written; pictures are skipped, counts, statistics and records "
                                           "wait in memory until there is room")
                                    .arg(folder)
                                    .arg(free.bytes)
                                    .arg(what);
    emit sigFull(what);
    QMetaObject::invokeMethod(this, [this] { startChecks(); }, Qt::QueuedConnection);
}

bool StorageSpace::checking() const
{
    return timer_ && timer_->isActive();
}

void StorageSpace::startChecks()
{
    if (!full_)
        return;
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &StorageSpace::checkNow);
    }
    timer_->start(checkMs_.load());
}

void StorageSpace::checkNow()
{
    const bool ownThread = QThread::currentThread() == thread();
    if (!full_) {
        if (timer_ && ownThread)
            timer_->stop();
        return;
    }
    qint64 recovered;
    {
        QMutexLocker lock(&gSettingsLock);
        recovered = recoveredBytes_;
    }
    const Free free = measureNow();
    if (!free.ok || tooLittle(free, recovered))
        return;
    if (!full_.exchange(false))
        return;
    if (timer_ && ownThread)
        timer_->stop();
    qInfo().noquote() << QStringLiteral("storage: room again on the file system of %1 (%2 bytes free)")
                                 .arg(folder())
                                 .arg(free.bytes);
    emit sigSpaceReturned();
}

void StorageSpace::setFolder(const QString& folder)
{
    QMutexLocker lock(&gSettingsLock);
    folder_ = folder.isEmpty() ? QStringLiteral(".") : folder;
}

QString StorageSpace::folder() const
{
    QMutexLocker lock(&gSettingsLock);
    return folder_;
}

void StorageSpace::setThresholds(qint64 lowBytes, qint64 recoveredBytes)
{
    QMutexLocker lock(&gSettingsLock);
    lowBytes_ = lowBytes;
    recoveredBytes_ = recoveredBytes < lowBytes ? lowBytes : recoveredBytes;
}

void StorageSpace::setCheckInterval(int ms)
{
    checkMs_ = ms < 1 ? 1 : ms;
    if (timer_ && QThread::currentThread() == thread() && timer_->isActive())
        timer_->start(checkMs_.load());
}

void StorageSpace::setMeasure(std::function<Free(const QString&)> measure)
{
    QMutexLocker lock(&gSettingsLock);
    measure_ = std::move(measure);
}

void StorageSpace::reset()
{
    full_ = false;
    {
        QMutexLocker lock(&gSettingsLock);
        folder_ = QStringLiteral(".");
        lowBytes_ = kLowBytes;
        recoveredBytes_ = kRecoveredBytes;
        measure_ = {};
    }
    checkMs_ = kCheckMs;
    if (timer_ && QThread::currentThread() == thread())
        timer_->stop();
}

} // namespace platform

#include "platform/StorageSpace.h"

#include "platform/FileCopy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex gInstanceLock;
StorageSpace* gInstance = nullptr;
// Guards the folder, the thresholds and the measurement function.
QMutex gSettingsLock;
// Guards the reserve's file, size and the names noted as unsaved.
QMutex gReserveLock;

// The note file beside the reserve: a fixed size, blank when nothing is
// owed, overwritten in place so that noting needs no new block.
constexpr int kNoteBytes = 512;
QString noteFile(const QString& reserveFile) { return reserveFile + QStringLiteral(".unsaved"); }

// Overwrites the note in place with the names (padded with blanks) and
// syncs it. The note is not replaced through a file aside on purpose: it
// is written when the disk has no block left to give.
bool overwriteNote(const QString& file, const QStringList& names)
{
    QByteArray text = names.join(QLatin1Char(' ')).toUtf8().left(kNoteBytes - 1);
    text.append(QByteArray(kNoteBytes - text.size(), ' '));
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool isBookkeeping(const QString& what)
{
    return what != QLatin1String("result picture") && what != QLatin1String("reserve");
}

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

bool StorageSpace::reportWriteFailure(const QString& what)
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
        return false;
    if (full_.exchange(true)) {
        // Not even the reserve had room for it: noted until its owner
        // writes it (or told at the next start).
        if (reserveGiven_ && isBookkeeping(what)) {
            QMutexLocker lock(&gReserveLock);
            if (!reserveFile_.isEmpty() && !unsaved_.contains(what)) {
                unsaved_ << what;
                anyUnsaved_ = true;
                qWarning().noquote() << QStringLiteral("storage: %1 not written and the reserve is used up; "
                                                       "held in memory only").arg(what);
                writeNote();
            }
        }
        return false;
    }
    const bool given = giveReserve();
    qWarning().noquote() << QStringLiteral("storage: the file system of %1 is full (%2 bytes free): %3 not "
                                           "written; pictures are skipped%4")
                                    .arg(folder)
                                    .arg(free.bytes)
                                    .arg(what)
                                    .arg(given ? QStringLiteral(", the reserve is given to counts, statistics "
                                                                "and records")
                                               : QStringLiteral(", counts, statistics and records wait in "
                                                                "memory until there is room"));
    emit sigFull(what);
    QMetaObject::invokeMethod(this, [this] { startChecks(); }, Qt::QueuedConnection);
    return given;
}

void StorageSpace::caughtUp(const QString& what)
{
    if (!anyUnsaved_)
        return;
    QMutexLocker lock(&gReserveLock);
    if (!unsaved_.removeAll(what))
        return;
    anyUnsaved_ = !unsaved_.isEmpty();
    qInfo().noquote() << QStringLiteral("storage: %1 written again").arg(what);
    writeNote();
}

// Under the reserve lock.
void StorageSpace::writeNote()
{
    if (!reserveFile_.isEmpty() && !overwriteNote(noteFile(reserveFile_), unsaved_))
        qWarning().noquote() << "storage: the note of unsaved writes could not be written:" << noteFile(reserveFile_);
}

bool StorageSpace::giveReserve()
{
    QMutexLocker lock(&gReserveLock);
    if (reserveFile_.isEmpty() || reserveGiven_)
        return false;
    reserveGiven_ = true;
    return QFile::remove(reserveFile_);
}

// Writes the reserve (and a blank note when there is none) through the
// durable writer: real blocks, synced. Any thread; no lock held.
bool StorageSpace::makeReserve(const QString& file, qint64 bytes)
{
    if (file.isEmpty())
        return true;
    const QString note = noteFile(file);
    if (QFileInfo(note).size() != kNoteBytes && !filecopy::writeDurably(note, QByteArray(kNoteBytes, ' ')))
        return false;
    if (QFileInfo(file).size() >= bytes)
        return true;
    QString error;
    if (filecopy::writeDurably(file, QByteArray(int(bytes), '\0'), &error))
        return true;
    QFile::remove(file);
    qWarning().noquote() << "storage: the reserve" << file << "could not be made:" << error;
    return false;
}

void StorageSpace::keepReserve(const QString& file, qint64 bytes)
{
    {
        QMutexLocker lock(&gReserveLock);
        reserveFile_ = file;
        reserveBytes_ = bytes;
        reserveGiven_ = false;
    }
    if (makeReserve(file, bytes))
        return;
    // Too full for the reserve: what there is goes to the bookkeeping, and
    // an episode begins (when the disk is short of room at all), ended when
    // the reserve fits again.
    reserveGiven_ = true;
    reportWriteFailure(QStringLiteral("reserve"));
}

QStringList StorageSpace::takeUnsavedNote(const QString& reserveFile)
{
    QFile in(noteFile(reserveFile));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QStringList names = QString::fromUtf8(in.read(kNoteBytes)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    in.close();
    if (!names.isEmpty() && !overwriteNote(noteFile(reserveFile), {}))
        qWarning().noquote() << "storage: the note of unsaved writes could not be cleared:" << in.fileName();
    return names;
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
    QString reserveFile;
    qint64 reserve = 0;
    {
        QMutexLocker lock(&gReserveLock);
        if (reserveGiven_ && !reserveFile_.isEmpty()) {
            reserveFile = reserveFile_;
            reserve = reserveBytes_;
        }
    }
    // Room for the reserve besides the margin: it is taken back first, by a
    // pool thread (its synced blocks take too long for this thread); the
    // checks go on meanwhile and end the episode once it is made.
    const int remade = remake_.load();
    if (remade == kRemaking)
        return;
    const Free free = measureNow();
    if (!free.ok || tooLittle(free, recovered + reserve))
        return;
    if (reserve > 0) {
        if (remade == kIdle) {
            remake_ = kRemaking;
            QThreadPool::globalInstance()->start([this, reserveFile, reserve] {
                remake_ = makeReserve(reserveFile, reserve) ? kRemade : kIdle;
            });
            return;
        }
        remake_ = kIdle;
        reserveGiven_ = false;
    }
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
    {
        QMutexLocker lock(&gReserveLock);
        reserveFile_.clear();
        reserveBytes_ = 0;
        unsaved_.clear();
    }
    reserveGiven_ = false;
    anyUnsaved_ = false;
    remake_ = kIdle;
    if (timer_ && QThread::currentThread() == thread())
        timer_->stop();
}

} // namespace platform

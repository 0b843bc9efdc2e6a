// The end of an episode: the periodic check of a disk in an episode (it
// measures the room, probes a disk that refused or failed writes with a new
// file, and moves the episode on), the writers' own writes that end their
// faults, how a file system and SQLite's answers are read, and the
// settings.

#include "platform/StorageSpace.h"
#include "platform/StorageSpaceInternal.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

using storagespace::gStateLock;
using storagespace::kNoteBytes;
using storagespace::sinceStart;

namespace {

using State = StorageSpace::State;

// Whether the disk takes a new file: one is made beside the others,
// written, synced, renamed (as the writers put their files in place) and
// removed again. A disk whose new files, writes, syncs or renames fail
// answers with its error (EIO when it gives none). Quiet: it runs every
// check while a failing episode lasts; the state's change is logged.
int probeNewFile(const QString& folder)
{
    const QByteArray file = QFile::encodeName(QDir(folder).filePath(QStringLiteral("storage.probe")));
    const QByteArray renamed = file + ".taken";
    ::unlink(file.constData());
    ::unlink(renamed.constData());
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno ? errno : EIO;
    const QByteArray text(kNoteBytes, ' ');
    int error = 0;
    const ssize_t n = ::write(fd, text.constData(), size_t(text.size()));
    if (n != text.size())
        error = n < 0 ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(file.constData(), renamed.constData()) != 0)
        error = errno ? errno : EIO;
    ::unlink(file.constData());
    ::unlink(renamed.constData());
    return error;
}

} // namespace

bool StorageSpace::checking() const
{
    return timer_ && timer_->isActive();
}

void StorageSpace::startChecks()
{
    if (!episode_)
        return;
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &StorageSpace::checkSoon);
    }
    if (!timer_->isActive())
        timer_->start(checkMs_.load());
}

// The periodic check runs in a pool thread: its probe syncs, and a slow or
// failing disk must not hold up this thread. One at a time.
void StorageSpace::checkSoon()
{
    if (checkRunning_.exchange(true))
        return;
    QThreadPool::globalInstance()->start([this] {
        checkNow();
        checkRunning_ = false;
    });
}

void StorageSpace::stopChecksLater()
{
    QMetaObject::invokeMethod(this, [this] {
        if (timer_ && !episode_)
            timer_->stop();
    }, Qt::QueuedConnection);
}

void StorageSpace::checkNow()
{
    qint64 recovered;
    qint64 reserve = 0;
    State now;
    QString folder;
    Probe probe;
    bool seam;
    bool probeUseful = false;
    {
        QMutexLocker lock(&gStateLock);
        now = state_;
        recovered = recoveredBytes_;
        folder = folder_;
        probe = probe_;
        seam = bool(measure_);
        // The room the reserve will take, while it does not stand.
        if (!reserveFile_.isEmpty() && !reserveStands_)
            reserve = reserveBytes_;
        // Only faults left that end by their writers' own writes and that
        // nothing asks again (pictures, config.json): the probe would end
        // none and ask no writer to write again.
        for (auto it = faults_.cbegin(); it != faults_.cend() && !probeUseful; ++it)
            probeUseful = !endsByItsOwnWrite(it.key()) || askedAgain(it.key());
    }
    if (now == State::Writing) {
        stopChecksLater();
        return;
    }
    if (now == State::Recovering)
        return; // the remake's end moves on
    const Free free = measureNow();
    if (!free.ok)
        return;
    Event event = Event::Room;
    if (free.readOnly) {
        // Writers failing on a file system that turned read-only: told as
        // read-only at once, not only at their next write.
        if (now != State::Failing)
            return;
        event = Event::ReadOnly;
    } else if (tooLittle(free, recovered + reserve)) {
        event = Event::Writable; // writable again, but still too little room
    }
    // A disk that refused or failed writes is judged by a new file (what
    // the writers make), written and synced, never by a file it already
    // holds: in-place writes may succeed where new files fail.
    bool tryAgain = false;
    if (event != Event::ReadOnly && (now == State::ReadOnly || now == State::Failing)) {
        if (now == State::Failing && !probeUseful)
            return;
        const int error = probe ? probe(folder) : seam ? 0 : probeNewFile(folder);
        if (error == EROFS)
            event = Event::ReadOnly;
        else if (error == ENOSPC || error == EDQUOT)
            event = Event::Writable; // it takes writes, but has no room for a new file
        else if (error != 0)
            return; // still failing: nothing new to tell
        else
            tryAgain = true; // taken: what the probe shows is over
    }
    Step step;
    QVector<DiskNews> news;
    bool post = false;
    {
        QMutexLocker lock(&gStateLock);
        // A failure reported while this check measured decides first: the
        // next check judges the state it made.
        if (state_ != now)
            return;
        if (tryAgain) {
            // The probe made every call of the writers that write only now
            // and then; the others' faults end only by their own writes
            // (see the header).
            const QStringList keys = faults_.keys();
            for (const QString& key : keys)
                if (!endsByItsOwnWrite(key))
                    endFaultLocked(key, filecopy::kAllCalls);
            tryAgain = !faults_.isEmpty();
            if (tryAgain && now == State::Failing)
                event = Event::Stored; // nothing changes here
            else if (tryAgain)
                event = Event::WritesFail;
        }
        step = transition(event, QString());
        news = takeNewsLocked(&post);
    }
    newsTaken(news, post);
    announce(step, QString(), free);
    if (tryAgain)
        emit sigTryAgain();
}

bool StorageSpace::owes(const QString& what) const
{
    if (!anyUnsaved_)
        return false;
    QMutexLocker lock(&gStateLock);
    return unsaved_.contains(what);
}

bool StorageSpace::hasFault(const QString& what) const
{
    if (!anyFault_)
        return false;
    QMutexLocker lock(&gStateLock);
    return faults_.contains(what);
}

StorageSpace::Event StorageSpace::roomEventLocked(const Free& free) const
{
    // The room the reserve will take, while it does not stand.
    const qint64 reserve = !reserveFile_.isEmpty() && !reserveStands_ ? reserveBytes_ : 0;
    return tooLittle(free, recoveredBytes_ + reserve) ? Event::Writable : Event::Room;
}

// Under the state lock.
bool StorageSpace::endFaultLocked(const QString& what, unsigned calls)
{
    auto it = faults_.find(what);
    if (it == faults_.end())
        return faults_.isEmpty();
    *it &= ~calls;
    if (*it != 0)
        return false; // a call it did not go through failed: not over
    faults_.erase(it);
    anyFault_ = !faults_.isEmpty();
    // The subject's fault is over when none of its writers has one left
    // (the pictures of a camera write into several folders).
    const QString subject = subjectOf(what);
    const bool left = std::any_of(faults_.keyBegin(), faults_.keyEnd(),
                                  [&](const QString& key) { return subjectOf(key) == subject; });
    if (!left && telling_.over(subject, sinceStart()))
        qInfo().noquote() << QStringLiteral("storage: %1 written again").arg(subject);
    return faults_.isEmpty();
}

void StorageSpace::wrote(const QString& what, unsigned calls)
{
    if (!anyFault_)
        return;
    QVector<DiskNews> news;
    bool post = false;
    bool ends;
    {
        QMutexLocker lock(&gStateLock);
        if (!faults_.contains(what))
            return;
        const bool none = endFaultLocked(what, calls);
        news = takeNewsLocked(&post);
        ends = none && state_ == State::Failing;
    }
    newsTaken(news, post);
    if (!ends)
        return;
    // Its last fault is over: the episode ends (measured outside the lock).
    const Free free = measureNow();
    if (free.readOnly)
        return; // the checks judge it
    Step step;
    {
        QMutexLocker lock(&gStateLock);
        if (state_ != State::Failing || !faults_.isEmpty())
            return;
        step = transition(roomEventLocked(free), what);
        news = takeNewsLocked(&post);
    }
    newsTaken(news, post);
    announce(step, what, free);
}

void StorageSpace::setFolder(const QString& folder)
{
    QMutexLocker lock(&gStateLock);
    folder_ = folder.isEmpty() ? QStringLiteral(".") : folder;
}

QString StorageSpace::folder() const
{
    QMutexLocker lock(&gStateLock);
    return folder_;
}

void StorageSpace::setThresholds(qint64 lowBytes, qint64 recoveredBytes)
{
    QMutexLocker lock(&gStateLock);
    lowBytes_ = lowBytes;
    recoveredBytes_ = recoveredBytes < lowBytes ? lowBytes : recoveredBytes;
}

void StorageSpace::setRetellInterval(int ms)
{
    {
        QMutexLocker lock(&gStateLock);
        telling_.setRetellInterval(ms);
    }
    // The counts kept may be due at another time now.
    newsTaken({}, true);
}

int StorageSpace::retellInterval() const
{
    QMutexLocker lock(&gStateLock);
    return telling_.retellInterval();
}

void StorageSpace::setCheckInterval(int ms)
{
    checkMs_ = ms < 1 ? 1 : ms;
    if (timer_ && QThread::currentThread() == thread() && timer_->isActive())
        timer_->start(checkMs_.load());
}

void StorageSpace::setMeasure(std::function<Free(const QString&)> measure)
{
    QMutexLocker lock(&gStateLock);
    measure_ = std::move(measure);
}

void StorageSpace::setProbe(Probe probe)
{
    QMutexLocker lock(&gStateLock);
    probe_ = std::move(probe);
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
    out.readOnly = (s.f_flag & ST_RDONLY) != 0;
    return out;
}

bool StorageSpace::tooLittle(const Free& free, qint64 minBytes)
{
    return free.ok && (free.bytes < minBytes || free.inodes == 0);
}

int StorageSpace::sqliteErrno(const QString& nativeErrorCode)
{
    // Primary result codes (the low byte of an extended one).
    bool ok = false;
    const int code = nativeErrorCode.toInt(&ok) & 0xff;
    if (!ok)
        return 0;
    switch (code) {
    case 13: // SQLITE_FULL
        return ENOSPC;
    case 8: // SQLITE_READONLY: a file SQLite opened read-only by itself
        return EIO;
    case 10: // SQLITE_IOERR
        return EIO;
    default:
        return 0;
    }
}

int StorageSpace::sqliteErrno(const QString& nativeErrorCode, const QString& databaseText)
{
    if (const int error = sqliteErrno(nativeErrorCode))
        return error;
    // SQLite's texts of those codes.
    if (databaseText.contains(QLatin1String("disk is full")))
        return ENOSPC;
    if (databaseText.contains(QLatin1String("readonly")))
        return EIO;
    if (databaseText.contains(QLatin1String("disk I/O error")))
        return EIO;
    return 0;
}

} // namespace platform

// The periodic check of a disk in an episode: it measures the room, probes
// a disk that refused or failed writes with a new file, and moves the
// episode on.

#include "platform/StorageSpace.h"
#include "platform/StorageSpaceInternal.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

using storagespace::gStateLock;
using storagespace::kNoteBytes;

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
    }
    if (now == State::Writing) {
        stopChecksLater();
        return;
    }
    if (now == State::Recovering)
        return; // the remake's end moves on
    const Free free = measureNow();
    if (!free.ok || free.readOnly)
        return;
    Event event = Event::Room;
    if (tooLittle(free, recovered + reserve))
        event = Event::Writable; // writable again, but still too little room
    // A disk that refused or failed writes is judged by a new file (what
    // the writers make), written and synced, never by a file it already
    // holds: in-place writes may succeed where new files fail.
    bool tryAgain = false;
    if (now == State::ReadOnly || now == State::Failing) {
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
    {
        QMutexLocker lock(&gStateLock);
        // A failure reported while this check measured decides first: the
        // next check judges the state it made.
        if (state_ != now)
            return;
        if (tryAgain) {
            // The probe made every call of the writers that wait for the
            // episode's end; the bookkeeping's faults end only by its own
            // writes (see the header).
            for (auto it = faults_.begin(); it != faults_.end();)
                it = endsByItsOwnWrite(it.key()) ? std::next(it) : faults_.erase(it);
            anyFault_ = !faults_.isEmpty();
            tryAgain = !faults_.isEmpty();
            if (tryAgain && now == State::Failing)
                event = Event::Stored; // nothing changes here
            else if (tryAgain)
                event = Event::WritesFail;
        }
        step = transition(event, QString());
    }
    announce(step, QString(), free);
    if (tryAgain)
        emit sigTryAgain();
}

} // namespace platform

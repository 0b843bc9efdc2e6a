#include "platform/StorageSpace.h"
#include "platform/StorageSpaceInternal.h"

#include "platform/FileCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace storagespace {
// Guards the state, the settings, the reserve and the names owed.
QMutex gStateLock;

qint64 sinceStart()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

bool isBookkeeping(const QString& what)
{
    return what == QLatin1String("count.ini") || what == QLatin1String("statistics")
        || what == QLatin1String("record");
}

DiskTelling::Wide wideOf(StorageSpace::State state)
{
    switch (state) {
    case StorageSpace::State::Full:
        return DiskTelling::Wide::Full;
    case StorageSpace::State::Unstored:
        return DiskTelling::Wide::Unstored;
    case StorageSpace::State::ReadOnly:
        return DiskTelling::Wide::ReadOnly;
    default:
        return DiskTelling::Wide::None;
    }
}
} // namespace storagespace

using storagespace::gStateLock;
using storagespace::isBookkeeping;
using storagespace::kNoteBytes;
using storagespace::noteFile;
using storagespace::sinceStart;

namespace {

QMutex gInstanceLock;
StorageSpace* gInstance = nullptr;

using State = StorageSpace::State;

// Whether the file system of an existing file refuses to open it for
// writing (a read-only mount, or one the kernel turned read-only after an
// error, which statvfs does not always show). Nothing is written.
bool refusesWriting(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EROFS;
}

const char* stateName(State s)
{
    switch (s) {
    case State::Writing:
        return "writing";
    case State::Full:
        return "full";
    case State::Unstored:
        return "full, reserve used up";
    case State::Recovering:
        return "room again, reserve being made";
    case State::ReadOnly:
        return "read-only";
    case State::Failing:
        return "input/output errors";
    }
    return "?";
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
        qRegisterMetaType<platform::DiskNews>("platform::DiskNews");
        gInstance = new StorageSpace();
        // Its timer must run in a thread with an event loop that lasts.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && gInstance->thread() != app->thread())
            gInstance->moveToThread(app->thread());
    }
    return gInstance;
}

StorageSpace::Free StorageSpace::measureNow() const
{
    std::function<Free(const QString&)> fn;
    QString folder;
    QString probe;
    {
        QMutexLocker lock(&gStateLock);
        fn = measure_;
        folder = folder_;
        if (!reserveFile_.isEmpty())
            probe = noteFile(reserveFile_);
    }
    if (fn)
        return fn(folder);
    Free free = measure(folder);
    if (free.ok && !free.readOnly && !probe.isEmpty())
        free.readOnly = refusesWriting(probe);
    return free;
}

StorageSpace::State StorageSpace::state() const
{
    QMutexLocker lock(&gStateLock);
    return state_;
}

bool StorageSpace::reserveGiven() const
{
    QMutexLocker lock(&gStateLock);
    return !reserveFile_.isEmpty() && !reserveStands_;
}

// The transitions of the episode. Every change of state_ is here.
//
//   event         from                      to
//   NoRoom        any, the reserve stands   Full (reserve given: retry)
//   NoRoom        Writing, Recovering,      Unstored (bookkeeping) or Full
//                 ReadOnly, Failing
//   NoRoom        Full                      Unstored (bookkeeping)
//   ReadOnly      any                       ReadOnly
//   IoError       Writing                   Failing (the others keep their
//                                           state; the writer's fault is kept)
//   Room          any episode               Recovering (reserve kept, not
//                                           standing: remake), else Writing
//                                           (Failing while writers' faults
//                                           are left)
//   Remade        Recovering                Writing (Failing while writers'
//                                           faults are left)
//   Remade        Full, Unstored            Full, the new reserve given
//   RemakeFailed  Recovering                Full
//   Writable      ReadOnly, Failing         Full (no room yet), Unstored
//                                           (something owed)
//   Stored        Unstored, nothing owed    Full
//   WritesFail    ReadOnly                  Failing (writers' own faults
//                                           outlast the read-only disk)
//
// The periodic check sends Room or Writable (by the room it measures); from
// ReadOnly and Failing only when the probe's new file was taken (or met no
// room: Writable) and no fault of the writers that write again is left (else
// nothing from Failing, WritesFail from ReadOnly), ReadOnly when the probe
// met EROFS or the file system says it is read-only, nothing on any other
// error. The write that ends the last fault of a Failing episode sends Room
// or Writable. Every change of state is told to DiskTelling (Recovering is
// not news: the kind before it stands).
StorageSpace::Step StorageSpace::transition(Event event, const QString& what)
{
    Step step;
    const State before = state_;
    const bool bookkeeping = isBookkeeping(what);
    // The file system takes writes again: writers' own faults may be left.
    const State writable = faults_.isEmpty() ? State::Writing : State::Failing;
    switch (event) {
    case Event::NoRoom:
        if (reserveStands_) {
            step.retry = giveReserveLocked();
            state_ = State::Full;
        } else {
            state_ = bookkeeping || before == State::Unstored ? State::Unstored : State::Full;
        }
        break;
    case Event::ReadOnly:
        state_ = State::ReadOnly;
        break;
    case Event::IoError:
        if (before == State::Writing)
            state_ = State::Failing;
        break;
    case Event::Room:
        if (before == State::Writing || before == State::Recovering)
            break;
        if (!reserveFile_.isEmpty() && !reserveStands_) {
            state_ = State::Recovering;
            step.remake = !remaking_;
            remaking_ = true;
        } else {
            state_ = writable;
        }
        break;
    case Event::Remade:
        remaking_ = false;
        if (reserveFile_.isEmpty())
            break; // no longer kept (reset)
        reserveStands_ = true;
        if (before == State::Recovering) {
            state_ = writable;
        } else if (before == State::Full || before == State::Unstored) {
            // A failure came while it was made: it is given at once.
            giveReserveLocked();
            state_ = State::Full;
        }
        break;
    case Event::RemakeFailed:
        remaking_ = false;
        if (before == State::Recovering)
            state_ = State::Full;
        break;
    case Event::Writable:
        if (before == State::ReadOnly || before == State::Failing)
            state_ = unsaved_.isEmpty() ? State::Full : State::Unstored;
        break;
    case Event::Stored:
        if (before == State::Unstored && unsaved_.isEmpty())
            state_ = State::Full;
        break;
    case Event::WritesFail:
        if (before == State::ReadOnly)
            state_ = State::Failing;
        break;
    }
    step.begins = before == State::Writing && state_ != State::Writing;
    step.ends = before != State::Writing && state_ == State::Writing;
    step.changed = !step.begins && !step.ends && before != state_;
    episode_ = state_ != State::Writing;
    holdsAll_ = state_ != State::Writing && state_ != State::Failing;
    if (before != state_ && state_ != State::Recovering)
        telling_.setWide(storagespace::wideOf(state_), sinceStart());
    // Between Writing and Failing the telling logs what it tells.
    const bool writersOnly = (before == State::Writing || before == State::Failing)
                             && (state_ == State::Writing || state_ == State::Failing);
    step.quiet = writersOnly;
    if (before != state_ && !writersOnly)
        qInfo().noquote() << QStringLiteral("storage: %1 -> %2").arg(QLatin1String(stateName(before)),
                                                                      QLatin1String(stateName(state_)));
    return step;
}

bool StorageSpace::reportWriteFailure(const QString& what, int error, int cycles, int counted, int generation,
                                      unsigned calls)
{
    const Free free = measureNow();
    qint64 low;
    QString folder;
    bool roomToSpare;
    {
        QMutexLocker lock(&gStateLock);
        low = lowBytes_;
        folder = folder_;
        // As much room as a full disk's end asks for, and no full disk
        // known: a full disk would end at the next check, so the disk is
        // not what is full.
        roomToSpare = free.ok && roomEventLocked(free) == Event::Room && state_ != State::Full
                      && state_ != State::Unstored && state_ != State::Recovering;
    }
    Event event;
    if (free.readOnly || error == EROFS)
        event = Event::ReadOnly;
    else if (tooLittle(free, low) || error == EDQUOT || (error == ENOSPC && !roomToSpare))
        event = Event::NoRoom;
    else if (error == EIO || error == ENOSPC)
        event = Event::IoError; // this writer's own fault (no room for its file alone)
    else
        return false; // room on a writable disk: the writer's own log line tells it

    Step step;
    State now;
    bool noted = false;
    bool told = false;
    QVector<DiskNews> news;
    bool post = false;
    {
        QMutexLocker lock(&gStateLock);
        // The writer's fault: what ends it (see the header).
        if (event == Event::IoError) {
            faults_[what] |= calls ? calls : unsigned(filecopy::kAllCalls);
            anyFault_ = true;
        }
        step = transition(event, what);
        now = state_;
        if (event == Event::IoError)
            told = telling_.failed(subjectOf(what), sinceStart());
        // What the bookkeeping could not store is noted unless the reserve
        // just made room for it.
        if (!step.retry && isBookkeeping(what) && now != State::Full) {
            noted = noteLocked(what, cycles, counted, generation);
            if (what != QLatin1String("record")) {
                telling_.held(what);
                anyHeld_ = true;
            }
        }
        news = takeNewsLocked(&post);
    }
    if (noted)
        writeNote();
    // Logged when told: the file system's state whenever it begins or
    // changes, a writer's fault as DiskTelling tells it.
    if (((step.begins || step.changed) && now != State::Failing) || told) {
        QString how;
        switch (now) {
        case State::Full:
            how = step.retry ? QStringLiteral("pictures are skipped, the reserve is given to counts, statistics "
                                              "and records")
                             : QStringLiteral("pictures are skipped");
            break;
        case State::Unstored:
            how = QStringLiteral("no room even for counts, statistics and records: they are held in memory only");
            break;
        case State::ReadOnly:
            how = QStringLiteral("the file system is read-only: nothing is stored, counts, statistics and "
                                 "records are held in memory only");
            break;
        default:
            how = QStringLiteral("%1: %2")
                      .arg(error == ENOSPC ? QStringLiteral("no room for this file with room on the disk")
                                           : QStringLiteral("input/output error"),
                           isBookkeeping(what) ? QStringLiteral("%1 is held in memory only, the other writers go on")
                                                     .arg(subjectOf(what))
                                               : QStringLiteral("the other writers go on"));
            break;
        }
        qWarning().noquote() << QStringLiteral("storage: %1 not written in %2 (%3, %4 bytes free): %5")
                                        .arg(what, folder,
                                             error ? QString::fromLocal8Bit(std::strerror(error))
                                                   : QStringLiteral("reason not given"))
                                        .arg(free.bytes)
                                        .arg(how);
    }
    newsTaken(news, post);
    announce(step, what, free);
    return step.retry;
}

// Emits what a transition asks for and starts or stops the work it needs.
void StorageSpace::announce(const Step& step, const QString& what, const Free& free)
{
    if (step.begins)
        emit sigFull(what);
    if (step.changed)
        emit sigChanged();
    if (step.begins || step.changed)
        QMetaObject::invokeMethod(this, [this] { startChecks(); }, Qt::QueuedConnection);
    if (step.remake)
        remakeReserve();
    if (step.ends) {
        // Before the signal: whoever sees the end finds the checks stopped.
        if (timer_ && QThread::currentThread() == thread())
            timer_->stop();
        else
            stopChecksLater();
        if (!step.quiet)
            qInfo().noquote() << QStringLiteral("storage: the file system of %1 takes writes again (%2 bytes free)")
                                         .arg(folder())
                                         .arg(free.bytes);
        emit sigSpaceReturned();
    }
}

void StorageSpace::caughtUp(const QString& what, unsigned calls)
{
    // What is owed goes first: whoever sees the episode's end finds it written.
    caughtUpUnsaved(what);
    if (anyHeld_) {
        QVector<DiskNews> news;
        bool post = false;
        {
            QMutexLocker lock(&gStateLock);
            telling_.written(what);
            anyHeld_ = telling_.anyHeld();
            news = takeNewsLocked(&post);
        }
        newsTaken(news, post);
    }
    wrote(what, calls);
}

bool StorageSpace::giveReserveLocked()
{
    if (!reserveStands_)
        return false;
    reserveStands_ = false;
    return QFile::remove(reserveFile_);
}

// Whether the reserve's file is whole: its size and its blocks on the disk
// (a sparse or cut file holds no room).
static bool reserveWhole(const QString& file, qint64 bytes)
{
    struct stat s;
    if (::stat(QFile::encodeName(file).constData(), &s) != 0 || !S_ISREG(s.st_mode))
        return false;
    return qint64(s.st_size) >= bytes && qint64(s.st_blocks) * 512 >= bytes;
}

// Writes the reserve (and a blank note when there is none) through the
// durable writer: real blocks, synced; a whole reserve is kept as it is.
// Any thread; no lock held.
bool StorageSpace::makeReserve(const QString& file, qint64 bytes)
{
    if (file.isEmpty())
        return true;
    const QString note = noteFile(file);
    if (QFileInfo(note).size() != kNoteBytes && !filecopy::writeDurably(note, QByteArray(kNoteBytes, ' ')))
        return false;
    if (reserveWhole(file, bytes))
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
        QMutexLocker lock(&gStateLock);
        reserveFile_ = file;
        reserveBytes_ = bytes;
        reserveStands_ = false;
    }
    const bool made = makeReserve(file, bytes);
    const int error = made ? 0 : filecopy::lastWriteError();
    if (made) {
        QMutexLocker lock(&gStateLock);
        reserveStands_ = true;
        return;
    }
    // A disk that does not take it: an episode begins when the disk is
    // short of room, read-only or failing; it ends when the reserve stands.
    reportWriteFailure(QStringLiteral("reserve"), error);
}

// The reserve is made again by a pool thread (its synced blocks would hold
// up this thread), which also moves the episode on with the result.
void StorageSpace::remakeReserve()
{
    QString file;
    qint64 bytes;
    {
        QMutexLocker lock(&gStateLock);
        file = reserveFile_;
        bytes = reserveBytes_;
    }
    QThreadPool::globalInstance()->start([this, file, bytes] {
        const bool made = makeReserve(file, bytes);
        Step step;
        QVector<DiskNews> news;
        bool post = false;
        {
            QMutexLocker lock(&gStateLock);
            step = transition(made ? Event::Remade : Event::RemakeFailed, QString());
            news = takeNewsLocked(&post);
        }
        // (The end of a full disk is news: its box goes, its record.)
        newsTaken(news, post);
        announce(step, QString(), measureNow());
    });
}

void StorageSpace::reset()
{
    // A check or a remake under way finishes on the old settings first.
    QThreadPool::globalInstance()->waitForDone();
    {
        QMutexLocker lock(&gStateLock);
        probe_ = {};
        unsavedCause_.clear();
        state_ = State::Writing;
        folder_ = QStringLiteral(".");
        lowBytes_ = kLowBytes;
        recoveredBytes_ = kRecoveredBytes;
        measure_ = {};
        reserveFile_.clear();
        reserveBytes_ = 0;
        reserveStands_ = false;
        remaking_ = false;
        unsaved_.clear();
        unsavedCycles_ = 0;
        unsavedCounted_ = -1;
        unsavedGeneration_ = 0;
        faults_.clear();
        telling_.reset();
        outbox_.clear();
        armedDueMs_ = -1;
    }
    anyFault_ = false;
    anyHeld_ = false;
    holdsAll_ = false;
    episode_ = false;
    checkMs_ = kCheckMs;
    anyUnsaved_ = false;
    storagespace::forgetNoteFailures();
    if (QThread::currentThread() == thread()) {
        if (timer_)
            timer_->stop();
        if (tellTimer_)
            tellTimer_->stop();
    }
}

} // namespace platform

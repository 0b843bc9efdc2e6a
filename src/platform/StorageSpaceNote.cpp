// The note of unsaved writes beside the reserve: what the bookkeeping could
// not store (count.ini with its cycles, the statistics, the records) and the
// kind of episode that kept it from the disk, written by the writer that
// failed, taken out again when its owner wrote what it held, and read (and
// cleared) at the next start.

#include "platform/StorageSpace.h"
#include "platform/StorageSpaceInternal.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

using storagespace::gStateLock;
using storagespace::kNoteBytes;
using storagespace::noteFile;

namespace {

using State = StorageSpace::State;

// Orders the writes of the note (taken before the state lock, never inside
// it: the note is synced with no state lock held).
QMutex gNoteLock;
// Writes of the note that failed in a row (under the note lock).
int gNoteFailures = 0;

const QLatin1String kCounts("count.ini");
// "counted:<cycles>:<reset generation>": the cycles the last failed
// count.ini write held.
const QLatin1String kCountedWord("counted:");

// Overwrites the note in place with the text (padded with blanks) and
// syncs it. The note is not replaced through a file aside on purpose: it
// is written when the disk has no block left to give. A note the start
// could not make is made here when the disk allows it.
bool overwriteNote(const QString& file, const QByteArray& content)
{
    QByteArray text = content.left(kNoteBytes - 1);
    text.append(QByteArray(kNoteBytes - text.size(), ' '));
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The name of what an episode of this kind could not store, in the note
// ("disk:<cause>") and in Unsaved::cause.
QString causeOf(State s)
{
    switch (s) {
    case State::ReadOnly:
        return QStringLiteral("read-only");
    case State::Failing:
        return QStringLiteral("failing");
    default:
        return QStringLiteral("full");
    }
}
const QLatin1String kCauseWord("disk:");

} // namespace

void storagespace::forgetNoteFailures()
{
    QMutexLocker noteLock(&gNoteLock);
    gNoteFailures = 0;
}

void StorageSpace::caughtUpUnsaved(const QString& what)
{
    if (!anyUnsaved_)
        return;
    Step step;
    QVector<DiskNews> news;
    bool post = false;
    {
        QMutexLocker lock(&gStateLock);
        if (!unsaved_.removeAll(what))
            return;
        if (what == kCounts) {
            unsavedCycles_ = 0;
            unsavedCounted_ = -1;
            unsavedGeneration_ = 0;
        }
        anyUnsaved_ = !unsaved_.isEmpty();
        if (unsaved_.isEmpty())
            unsavedCause_.clear();
        // (A writer's own fault logs its end when it ends: wrote().)
        if (!faults_.contains(what))
            qInfo().noquote() << QStringLiteral("storage: %1 written again").arg(what);
        step = transition(Event::Stored, what);
        news = takeNewsLocked(&post);
    }
    newsTaken(news, post);
    writeNote();
    emit sigWrittenAgain(what);
    announce(step, what, Free());
}

// Under the state lock. True when the note must be written again.
bool StorageSpace::noteLocked(const QString& what, int cycles, int counted, int generation)
{
    if (reserveFile_.isEmpty())
        return false;
    const bool added = !unsaved_.contains(what);
    const bool more = what == kCounts && cycles > unsavedCycles_;
    // The newest failed write's counts: what the next start compares with
    // the counts it finds stored.
    const bool newCounted = what == kCounts && counted >= 0
                            && (counted != unsavedCounted_ || generation != unsavedGeneration_);
    // The cause told at the next start: the kind of the episode that kept
    // the bookkeeping from the disk (the latest, when it changed).
    const QString cause = causeOf(state_);
    const bool newCause = cause != unsavedCause_;
    if (!added && !more && !newCounted && !newCause)
        return false;
    if (added)
        unsaved_ << what;
    if (more)
        unsavedCycles_ = cycles;
    if (newCounted) {
        unsavedCounted_ = counted;
        unsavedGeneration_ = generation;
    }
    unsavedCause_ = cause;
    anyUnsaved_ = true;
    return true;
}

// Under the state lock. "count.ini:<cycles> counted:<cycles>:<generation>
// statistics record disk:<cause>".
QByteArray StorageSpace::noteTextLocked() const
{
    QStringList words;
    for (const QString& name : unsaved_) {
        words << (name == kCounts && unsavedCycles_ > 0 ? QStringLiteral("%1:%2").arg(name).arg(unsavedCycles_)
                                                        : name);
        if (name == kCounts && unsavedCounted_ >= 0)
            words << kCountedWord + QStringLiteral("%1:%2").arg(unsavedCounted_).arg(unsavedGeneration_);
    }
    if (!words.isEmpty() && !unsavedCause_.isEmpty())
        words << kCauseWord + unsavedCause_;
    return words.join(QLatin1Char(' ')).toUtf8();
}

// With no state lock held: the note is synced. The note lock keeps the
// writes in order, and each takes the text as it stands when its turn comes,
// so the last write holds the newest text. Written in the caller's thread
// (the writer that failed), at once: a kill right after it finds the note.
void StorageSpace::writeNote()
{
    QMutexLocker noteLock(&gNoteLock);
    QString file;
    QByteArray text;
    {
        QMutexLocker lock(&gStateLock);
        if (reserveFile_.isEmpty())
            return;
        file = noteFile(reserveFile_);
        text = noteTextLocked();
    }
    // Logged once per streak of failed writes, and its end with the count:
    // a disk that takes nothing fails the note at every write it refuses.
    if (!overwriteNote(file, text)) {
        if (gNoteFailures++ == 0)
            qWarning().noquote() << "storage: the note of unsaved writes could not be written:" << file;
        return;
    }
    if (gNoteFailures > 0)
        qInfo().noquote() << QStringLiteral("storage: the note of unsaved writes written again after %1 failed %2: %3")
                                 .arg(gNoteFailures)
                                 .arg(gNoteFailures == 1 ? QStringLiteral("write") : QStringLiteral("writes"), file);
    gNoteFailures = 0;
}

// Under the state lock.

StorageSpace::Unsaved StorageSpace::takeUnsaved(const QString& reserveFile)
{
    Unsaved out;
    QFile in(noteFile(reserveFile));
    if (!in.open(QIODevice::ReadOnly))
        return out;
    const QStringList words = QString::fromUtf8(in.read(kNoteBytes)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    in.close();
    for (const QString& word : words) {
        if (word.startsWith(kCauseWord)) {
            out.cause = word.mid(kCauseWord.size());
            continue;
        }
        if (word.startsWith(kCountedWord)) {
            const QStringList parts = word.mid(kCountedWord.size()).split(QLatin1Char(':'));
            bool cyclesRead = false;
            bool generationRead = false;
            const int counted = parts.value(0).toInt(&cyclesRead);
            const int generation = parts.value(1).toInt(&generationRead);
            if (parts.size() == 2 && cyclesRead && generationRead && counted >= 0 && generation >= 0) {
                out.counted = counted;
                out.generation = generation;
            }
            continue;
        }
        const int colon = word.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? word : word.left(colon);
        if (colon >= 0 && name == kCounts)
            out.cycles = qMax(0, word.mid(colon + 1).toInt());
        if (!out.names.contains(name))
            out.names << name;
    }
    if (!words.isEmpty() && !overwriteNote(noteFile(reserveFile), QByteArray()))
        qWarning().noquote() << "storage: the note of unsaved writes could not be cleared:" << in.fileName();
    return out;
}

QStringList StorageSpace::takeUnsavedNote(const QString& reserveFile) { return takeUnsaved(reserveFile).names; }

} // namespace platform

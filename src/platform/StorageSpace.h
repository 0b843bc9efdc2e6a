#pragma once
// Whether the installation folder's file system takes the program's writes.
//
// Every writer of a file the monitor owns (result pictures, statistics,
// count.ini, operation records, config.json, the reserve) tells this object
// when a write failed, with the error it met (errno, 0 when unknown). This
// is the one place that decides what the failure means and keeps the
// storage episode, a small state machine:
//
//   Writing     the disk takes writes (the reserve stands when one is kept).
//   Full        no room (bytes or inodes): result pictures stop; the reserve
//               is given to the bookkeeping (counts, statistics, records),
//               which goes on reaching the disk.
//   Unstored    no room even for the bookkeeping (the reserve is used up, or
//               there was none): counts, statistics and records wait in
//               memory; what is owed is noted for the next start.
//   Recovering  room is back (recoveredBytes besides the reserve): a pool
//               thread writes the reserve again; the episode ends when it
//               stands. The reserve made again does not count against the
//               room: once it stands nothing more is measured.
//   ReadOnly    the file system refuses writes (EROFS, or a file opened for
//               writing is refused): nothing is stored.
//   Failing     the disk reports input/output errors (EIO): nothing may be
//               stored.
//
// Who ends which episode (a fault is told at the size at which it
// happened: one bad spot under one file is not a failing disk):
//   - ReadOnly is the file system's: an EROFS from a system call, or the
//     file system's read-only flag (statvfs), or a file it refuses to open
//     for writing. SQLite's own "read-only" answer is not: SQLite opens a
//     file read-only by itself when a write of its journal or log failed,
//     on a disk that is not read-only at all, so that answer counts as a
//     write error (sqliteErrno). The whole file system refused, so the
//     probe (below) may end a ReadOnly episode.
//   - Failing keeps the faults that began it or came while it lasts: for
//     each writer, the kinds of call that failed (a new file, a write, a
//     sync, a rename: filecopy::WriteCall).
//     * The bookkeeping (count.ini, statistics, record) goes on writing
//       while an episode lasts (each cycle, each record, and whenever the
//       checks ask: sigTryAgain). Its fault ends only when that writer has
//       written its own file again through the call that failed (wrote(),
//       caughtUp()); nothing else shows that its file is written again.
//     * Every other writer (result pictures, the reserve, config.json,
//       PARAM.db, ...) waits for the episode's end. Its fault ends when the
//       probe goes through: a new file in the watched folder, made, written,
//       synced and renamed, every call such a writer makes.
//     The episode ends when no fault is left. A probe that goes through while
//     only the bookkeeping's faults are left ends nothing; it asks the
//     bookkeeping to write again (sigTryAgain). A ReadOnly episode whose
//     probe goes through while the bookkeeping still has faults of its own
//     becomes Failing.
//   A probe that meets no room turns the episode into Full; one that meets
//   EROFS into ReadOnly; any other error leaves it as it is, untold. A file
//   the disk did not make (the note, when the start's first write failed)
//   decides nothing.
//
// Telling a disk that fails again and again: an episode of write faults
// (ReadOnly or Failing) that begins within retellInterval() (5 minutes) of
// the last one told is logged neither at its beginning nor at its end, only
// counted; the next one told says how many were left untold. The signals
// come for every episode all the same (the writers act on them); the main
// window tells the operator by the same rule.
//
// The state, the reserve and the names owed are guarded by one lock and
// change only in transition() (the table is in the implementation); no
// sync is ever made under it; the note is synced by the writer that
// failed, in its own thread, never by the checks. The periodic checks (every checkMs while the
// episode lasts; timed in the thread this object lives in, the GUI thread)
// and the reserve's remake run in pool threads, one check at a time, so a
// slow or failing disk holds up no cycle; reportWriteFailure() and
// caughtUp() may be called from any thread and give up the reserve at once
// (the caller is told to try again).
//
// Decision of a failure (in this order): a file system that refuses a file
// opened for writing, or an EROFS from the writer, is ReadOnly; less than
// lowBytes (or no inode) free, or an ENOSPC / EDQUOT from the writer, is
// Full (Unstored for the bookkeeping when no reserve is left to give); an
// EIO from the writer is Failing. Anything else with room on a writable
// disk (a missing folder, a denied file) begins no episode: the writer's
// log line tells it.
//
// Signals: sigFull(what) when an episode begins (whatever its kind),
// sigChanged() when its kind changes while it lasts (Full -> Unstored, ...),
// sigSpaceReturned() when it ends. state() tells the kind.
//
// The reserve (keepReserve, the first step of the start): a file of real
// blocks (zeros written and synced, never sparse) held for the bookkeeping,
// kept as it is at start when whole (size and blocks). Any failure for lack
// of room while it stands gives it up. Beside it a note file of 512 bytes,
// overwritten in place (no new block needed): what the bookkeeping could not
// store, for count.ini how many cycles and the cycles the failed write held
// (with their reset generation), and the kind of episode that kept it from
// the disk; caughtUp() takes a name out again once its owner wrote what
// it held. What is still noted when the
// program ends (a crash, a power cut) is told at the next start
// (takeUnsavedNote).

#include "platform/FileCopy.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QTimer;

namespace platform {

class StorageSpace : public QObject {
    Q_OBJECT
public:
    enum class State { Writing, Full, Unstored, Recovering, ReadOnly, Failing };

    // What a measurement of a file system found.
    struct Free {
        bool ok = false;        // false: the folder could not be measured
        qint64 bytes = 0;       // free bytes usable by this process
        qint64 inodes = -1;     // free inodes; -1: the file system has no count
        bool readOnly = false;  // the file system refuses writes
    };

    // What the last run could not store (takeUnsavedNote).
    struct Unsaved {
        QStringList names; // "count.ini", "statistics", "record"
        int cycles = 0;    // cycles counted but not in count.ini (0: unknown)
        QString cause;     // "full", "read-only", "failing" (empty: full, an older note)
        // The cycles the last count.ini write that failed held, counted
        // since reset generation `generation` (-1: not noted, an older note).
        int counted = -1;
        int generation = 0;
    };

    // The one instance, made on first use (in any thread; it moves itself
    // to the application's main thread).
    static StorageSpace* instance();

    // A write of `what` (a short name for the log: "result picture",
    // "statistics", "count.ini", "record", "config.json", "reserve")
    // failed with `error` (errno; 0 when unknown). For count.ini, `cycles`
    // is how many cycles the failed write would have stored beyond what is
    // on the disk, and `counted` the cycles it held (of reset generation
    // `generation`; -1: not told). `calls`: the kinds of call that failed
    // (filecopy::WriteCall bits; every kind when not known). Any thread.
    // True when this call gave up the reserve: the caller tries its write
    // once more.
    bool reportWriteFailure(const QString& what, int error = 0, int cycles = 0, int counted = -1,
                            int generation = 0, unsigned calls = filecopy::kAllCalls);
    // A write of `what` went through the calls `calls`: its fault of those
    // kinds is over (the episode ends when none is left). Any thread;
    // cheap when no fault is kept.
    void wrote(const QString& what, unsigned calls = filecopy::kAllCalls);
    // A write of `what` succeeded (through `calls`): whatever of it was
    // noted as unsaved is on the disk now, and its fault is over (wrote()).
    // Any thread; cheap when nothing is noted.
    void caughtUp(const QString& what, unsigned calls = filecopy::kAllCalls);
    // Whether what `what` holds is still noted as not on the disk.
    bool owes(const QString& what) const;
    // Whether a fault of `what` (an I/O error) is not over yet.
    bool hasFault(const QString& what) const;
    // Whether a fault of `what` ends only by its own write (the
    // bookkeeping), not by the probe.
    static bool endsByItsOwnWrite(const QString& what);
    // The episode's state.
    State state() const;
    // True while an episode lasts (any state but Writing): pictures wait.
    bool isFull() const { return episode_.load(); }
    // True while the periodic check runs (in the object's thread only).
    bool checking() const;

    // Measures the file system of folder with statvfs.
    static Free measure(const QString& folder);
    // Whether a measurement counts as full (below minBytes, or no inode
    // left); an unreadable measurement is not full.
    static bool tooLittle(const Free& free, qint64 minBytes);
    // The errno a failed SQLite statement stands for (from its native error
    // code: full, I/O error; 0 for anything else). SQLite's read-only
    // answer is an I/O error: SQLite gives it on a file it reopened
    // read-only by itself after a write failed; a file system that is truly
    // read-only is seen by the disk watch itself (its flag, EROFS).
    static int sqliteErrno(const QString& nativeErrorCode);
    // The same with SQLite's own text as a fallback: a failed commit comes
    // with no code, only the text ("disk I/O error", ...).
    static int sqliteErrno(const QString& nativeErrorCode, const QString& databaseText);

    // Holds `bytes` in `file` (on the watched file system) from now on:
    // kept when it is whole, else written, together with its note file
    // (file + ".unsaved"). A disk that does not take it begins an episode.
    // Any thread; the first step of the start.
    void keepReserve(const QString& file, qint64 bytes);
    // The name of the reserve's file in the installation folder (the main
    // window keeps it there; an export of the folder leaves it behind).
    static QString reserveName() { return QStringLiteral("storage.reserve"); }
    // True while the reserve does not stand (given up, being made again, or
    // could not be made).
    bool reserveGiven() const;
    // What the last run could not store even with the reserve (read from
    // the note file at file + ".unsaved"); the note is cleared.
    static QStringList takeUnsavedNote(const QString& reserveFile);
    static Unsaved takeUnsaved(const QString& reserveFile);

    // ---- Settings and test seams (defaults in brackets) ----
    // The folder watched ["." : the installation folder, the working
    // directory]; thresholds [4 MiB, 8 MiB]; interval of the checks while
    // an episode lasts [2000 ms].
    void setFolder(const QString& folder);
    QString folder() const;
    void setThresholds(qint64 lowBytes, qint64 recoveredBytes);
    void setCheckInterval(int ms);
    // The least time between two tellings of write faults [300000 ms].
    void setRetellInterval(int ms);
    int retellInterval() const { return retellMs_.load(); }
    // Replaces the measurement (statvfs and the write probe; empty: those
    // again).
    void setMeasure(std::function<Free(const QString&)> measure);
    // Replaces the probe of a read-only or failing disk (a new file in the
    // folder, written and synced): answers the errno it met, 0 when the
    // disk took it. Without one, a replaced measurement stands for the
    // probe too (it succeeds).
    using Probe = std::function<int(const QString& folder)>;
    void setProbe(Probe probe);
    // Ends an episode without signals and puts every setting back (the
    // reserve is no longer kept; its files stay).
    void reset();
    // Measures (and probes a read-only or failing disk) now, in the calling
    // thread, and moves the episode on when the disk takes writes again.
    // The periodic check calls it in a pool thread.
    void checkNow();

signals:
    // An episode began; `what` is the write that met it.
    void sigFull(QString what);
    // The episode's kind changed while it lasts (see state()).
    void sigChanged();
    // The episode ended: the disk takes writes again.
    void sigSpaceReturned();
    // While an episode lasts only by the bookkeeping's own faults and the
    // disk takes a new file: count.ini and the statistics are to be
    // written again (the records try again by themselves).
    void sigTryAgain();
    // Something noted as unsaved is on the disk again (owes()).
    void sigWrittenAgain(QString what);

private:
    enum class Event { NoRoom, ReadOnly, IoError, Room, Remade, RemakeFailed, Writable, Stored, WritesFail };
    struct Step {
        bool retry = false;   // the reserve was given up: try again
        bool begins = false;  // an episode began
        bool changed = false; // its kind changed
        bool ends = false;    // it ended
        bool remake = false;  // start the reserve's remake
        bool quiet = false;   // a repeated episode of write faults: not logged
        int untold = 0;       // episodes left untold before this one
    };

    StorageSpace();
    Free measureNow() const;
    // The one place the state changes (under the state lock).
    Step transition(Event event, const QString& what);
    void announce(const Step& step, const QString& what, const Free& free);
    void startChecks();
    void checkSoon();
    void stopChecksLater();
    void remakeReserve();
    bool giveReserveLocked();
    static bool makeReserve(const QString& file, qint64 bytes);
    bool noteLocked(const QString& what, int cycles, int counted, int generation);
    QByteArray noteTextLocked() const;
    void writeNote();
    void caughtUpUnsaved(const QString& what);
    // The event of a disk that takes writes again, by its room (state lock).
    Event roomEventLocked(const Free& free) const;

    // Mirrors state_ != Writing, for the cheap isFull().
    std::atomic<bool> episode_{false};
    QTimer* timer_ = nullptr; // made and used in the object's thread
    std::atomic<int> checkMs_{2000};
    std::atomic<bool> checkRunning_{false}; // a periodic check is under way
    // Guarded by the state lock in the implementation.
    State state_ = State::Writing;
    QString folder_ = QStringLiteral(".");
    qint64 lowBytes_ = qint64(4) << 20;
    qint64 recoveredBytes_ = qint64(8) << 20;
    std::function<Free(const QString&)> measure_;
    Probe probe_;
    QString reserveFile_;
    qint64 reserveBytes_ = 0;
    bool reserveStands_ = false;
    bool remaking_ = false;
    QStringList unsaved_;
    int unsavedCycles_ = 0;
    int unsavedCounted_ = -1; // the cycles the last failed count.ini write held
    int unsavedGeneration_ = 0;
    QString unsavedCause_; // the kind of episode the note names
    std::atomic<bool> anyUnsaved_{false};
    // The faults of the current episode: per writer, the calls that failed.
    QHash<QString, unsigned> faults_;
    std::atomic<bool> anyFault_{false};
    // Telling of repeated write faults.
    std::atomic<int> retellMs_{300000};
    qint64 lastToldMs_ = -1; // when an episode of write faults was last logged
    int untold_ = 0;         // episodes of write faults since, not logged
    bool quiet_ = false;     // the current episode is not logged
};

} // namespace platform

#pragma once
// Whether the installation folder's file system takes the program's writes.
//
// Every writer of a file the monitor owns (result pictures, statistics,
// count.ini, operation records, config.json, subscriber.ini, PARAM.db and
// its good copy, the reserve) tells this object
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
//   Failing     one writer or more met errors of their own on their files
//               (EIO, or no room for that file alone). Such a fault
//               belongs to its writer alone: the other writers go on
//               (pictures too), and the writer that failed goes on trying.
// Full, Unstored, Recovering and ReadOnly are the file system's and hold
// every writer (holdsEveryWriter(): pictures stop, so that the room left is
// the bookkeeping's); Failing holds none but the writers that failed.
//
// Who ends which fault (a fault is told at the size at which it happened:
// one bad spot under one file is not a failing disk):
//   - ReadOnly is the file system's: an EROFS from a system call, or the
//     file system's read-only flag (statvfs), or a file it refuses to open
//     for writing. SQLite's own "read-only" answer is not: SQLite opens a
//     file read-only by itself when a write of its journal or log failed,
//     on a disk that is not read-only at all, so that answer counts as a
//     write error (sqliteErrno). The whole file system refused, so the
//     probe (below) may end a ReadOnly episode.
//   - Failing keeps the faults that began it or came while it lasts: for
//     each writer, the kinds of call that failed (a new file, a write, a
//     sync, a rename: filecopy::WriteCall). A writer's name is its fault's
//     key; the result pictures report one per folder (pictureWriter()), and
//     the operator is told of the NG or the OK pictures of one camera, what
//     the folder holds (subjectOf()).
//     * Writers whose fault ends only when that writer has written its own
//       file again through the call that failed (wrote(), caughtUp()):
//       nothing else shows that its file is written again. Asked to write
//       again whenever the checks' probe goes through (sigTryAgain): the
//       bookkeeping (count.ini, statistics, record: also at each cycle and
//       each record), subscriber.ini and the good copy of PARAM.db
//       ("PARAM.db.good"). Not asked, as nothing is owed until their owner
//       writes again: the result pictures (every picture of a cycle is
//       tried) and config.json (the start's and the network settings'
//       saves: a save that failed is not in force, see the network dialog).
//     * The writers that write only now and then and whose old file stands
//       whole (the reserve, PARAM.db, resstatistics.json, ...): their fault
//       ends when the probe goes through: a new file in the watched folder,
//       made, written, synced and renamed, every call such a writer makes.
//     The episode ends when no fault is left. A probe that goes through while
//     faults of the first kind are left ends none of them; it asks those
//     writers to write again (sigTryAgain). No probe is made while only
//     faults are left that nothing asks to write again (pictures,
//     config.json). A ReadOnly episode whose probe goes through while
//     writers still have faults of their own becomes Failing; so does a full
//     disk with room again.
//   A probe that meets no room turns the episode into Full; one that meets
//   EROFS into ReadOnly; any other error leaves it as it is, untold. A file
//   the disk did not make (the note, when the start's first write failed)
//   decides nothing. A check that finds the file system read-only while
//   writers fail turns the episode into ReadOnly.
//
// Telling: what the operator is told, when, and what a fold of repeated
// faults may hide is DiskTelling's (its rules head DiskTelling.h). This
// object feeds it every change of the file system's state, every writer's
// I/O error and every end of one, and what the bookkeeping holds in memory;
// its news come out, in order and in this object's thread, as sigNews().
// The log follows the same telling: a fault is logged when it is told.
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
// lowBytes (or no inode) free, an EDQUOT (a quota, which statvfs does not
// measure), or an ENOSPC from the writer while the disk has less room than
// a full disk's end asks for (recoveredBytes, and the reserve's size while
// it does not stand) or is known full, is Full (Unstored for the bookkeeping
// when no reserve is left to give); an EIO from the writer, or an ENOSPC
// with that much room on the disk (no room for that file alone: a full disk
// would end at the next check and begin again at the next write), is that
// writer's fault (Failing, unless the file system's own state holds every
// writer already). Anything else with room on a writable disk (a missing
// folder, a denied file) begins no episode: the writer's log line tells it.
//
// Signals for the writers: sigFull(what) when an episode begins (whatever its
// kind), sigChanged() when its kind changes while it lasts (Full -> Unstored,
// ...), sigSpaceReturned() when it ends. state() tells the kind. sigNews()
// is the operator's.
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

#include "platform/DiskTelling.h"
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
    // bookkeeping, subscriber.ini, the good copy of PARAM.db, config.json,
    // the pictures), not by the probe.
    static bool endsByItsOwnWrite(const QString& what);
    // Whether `what` is asked to write again when the probe goes through
    // (sigTryAgain): a writer whose fault ends by its own write, but not the
    // pictures or config.json.
    static bool askedAgain(const QString& what);
    // The name the result pictures of camera `camera` (from 1) written into
    // `folder` report under: "result picture camera<n>/<detect>/<kind>",
    // from the folder's last two names.
    static QString pictureWriter(int camera, const QString& folder);
    // What the operator is told a writer's fault is about: for the pictures
    // the camera and what the folder holds ("result picture camera2/NG", the
    // camera alone when the folder is neither NG nor OK), for the others
    // the name up to the first '/'.
    static QString subjectOf(const QString& what);
    // The camera (from 1) whose pictures a subject is; 0 for any other.
    static int pictureCamera(const QString& subject);
    // What those pictures are: 0 the NG pictures, 1 the OK pictures, -1 not
    // told (or no pictures).
    static int pictureKind(const QString& subject);
    // The episode's state.
    State state() const;
    // True while an episode lasts (any state but Writing).
    bool inEpisode() const { return episode_.load(); }
    // True while the file system holds every writer (full, no room for the
    // bookkeeping, the reserve being made again, read-only): pictures wait.
    // A writer's own I/O fault holds no other writer.
    bool holdsEveryWriter() const { return holdsAll_.load(); }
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
    // The retell interval of DiskTelling [300000 ms].
    void setRetellInterval(int ms);
    int retellInterval() const;
    // Emits the news not yet given (only while something receives them:
    // news wait for the main window, which calls this once it listens).
    // The object's thread.
    void deliverNews();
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
    // While writers' own faults that only their own writes end are left
    // and the disk takes a new file: each such writer that askedAgain()
    // names and whose fault is left writes its file again (count.ini, the
    // statistics, the records, subscriber.ini, the good copy of PARAM.db).
    void sigTryAgain();
    // Something noted as unsaved is on the disk again (owes()).
    void sigWrittenAgain(QString what);
    // What the operator is to be told (DiskTelling), in order.
    void sigNews(platform::DiskNews news);

private:
    enum class Event { NoRoom, ReadOnly, IoError, Room, Remade, RemakeFailed, Writable, Stored, WritesFail };
    struct Step {
        bool retry = false;   // the reserve was given up: try again
        bool begins = false;  // an episode began
        bool changed = false; // its kind changed
        bool ends = false;    // it ended
        bool remake = false;  // start the reserve's remake
        bool quiet = false;   // between Writing and Failing: the telling logs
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
    // Ends the faults of `what` of the calls `calls`; true when none is left.
    // Tells DiskTelling when its subject has no fault left (state lock).
    bool endFaultLocked(const QString& what, unsigned calls);
    // Takes DiskTelling's news into the outbox (state lock); returns them
    // for the log, and whether a delivery is to be asked for.
    QVector<DiskNews> takeNewsLocked(bool* post);
    // Logs news taken (no lock) and asks for their delivery.
    void newsTaken(const QVector<DiskNews>& news, bool post);
    void pollTelling();

    // Mirror state_ != Writing and the states that hold every writer.
    std::atomic<bool> episode_{false};
    std::atomic<bool> holdsAll_{false};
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
    // The telling (state lock): its news wait in the outbox for delivery in
    // this object's thread; the timer calls poll() when it is due.
    DiskTelling telling_;
    QVector<DiskNews> outbox_;
    qint64 armedDueMs_ = -1;
    std::atomic<bool> deliveryPosted_{false};
    std::atomic<bool> anyHeld_{false};
    QTimer* tellTimer_ = nullptr; // made and used in the object's thread
};

} // namespace platform

#pragma once
// What the operator is told of the disk's faults, and when: the one owner of
// the telling, with one clock (the caller passes the monotonic time in ms,
// as OutputJudge does). The disk watch (StorageSpace) feeds it what it
// decides; the main window only shows what comes out (DiskNews): the texts,
// the boxes and the records.
//
// Two kinds of fault:
//   - the file system's state: full (the reserve given to the bookkeeping),
//     full with no room left even for the bookkeeping ("unstored"), and
//     read-only. It holds every writer.
//   - a writer's own write error: one "subject" (count.ini, statistics,
//     record, config.json, subscriber.ini, PARAM.db, the good copy of
//     PARAM.db, the NG or the OK pictures of one camera, ...). It holds that
//     writer only; the others go on.
//
// The rules:
//   1. Read-only and "unstored" are told at once whenever they begin or the
//      state's kind changes, whatever was told before: never folded. A full
//      disk (the reserve keeps the bookkeeping going) is told at once when
//      it begins, unless a full disk was told within the retell interval (5
//      minutes) before: then it is folded as rule 3 folds a subject (told if
//      it lasts kLastingMs, else counted and told with its count, FullAgain).
//      The end of a told state ends its box; a told full disk's end is
//      recorded (SpaceBack) unless writers' faults are still open, which are
//      then told. A folded full disk that ends untold says nothing.
//   2. A subject's fault that begins is told: the live box names every
//      subject whose fault is open and told (WriteFaults), and one record
//      says the same. The subjects whose faults begin within kGatherMs of
//      the first are told together, in one box and one record (a whole disk
//      failing reaches its writers one after the other); one that was over
//      again within that time is named in the record, and the box names
//      what is left. A subject that joins later is a new cause: told the
//      same way. While the file system's state is told, subjects' faults are
//      kept and told when that state ends (if still open).
//   3. The fold, only for a fault that comes and goes: a subject's fault that
//      begins again within the retell interval after that subject was last
//      told is counted, not told. A fault lasts by its time, not by how often
//      its writer tried meanwhile: one still open kLastingMs (10 s) after it
//      began is told while it lasts.
//   4. Once the retell interval since a subject was last told has passed,
//      the faults of it that were counted are told once with their count
//      (Repeats, several subjects due together in one), and the subject
//      counts as told then; the full disks counted the same way (FullAgain).
//      Such a telling is of the past: its box stays until the operator
//      answers it; nothing here ends it.
//   5. The live box stays until the operator answers it or the fault it
//      tells is over: a subject over while others stay names the rest
//      (FaultsLeft, no record); the last one over ends it (LiveOver).
//   6. When no fault is open any more after write faults or a read-only disk
//      were told, the return is recorded once: HeldWritten, naming what was
//      held in memory meanwhile ("count.ini", "statistics"), once it is all
//      written (held() / written()); WritesBack ("the disk takes writes
//      again") when nothing was held. A return still waiting is dropped when
//      a new fault is told.
//
// Not thread-safe: the disk watch calls it under its state lock. Each call
// may queue news; take() hands them over in order. poll() is to be called
// at nextDueMs() (or later).

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace platform {

struct DiskNews {
    enum class Kind {
        None,
        Full,        // the disk is full; the reserve keeps the bookkeeping going
        Unstored,    // full, and no room even for the bookkeeping
        ReadOnly,    // the file system refuses writes
        WriteFaults, // `names` cannot be stored (their writers' own write errors)
        FaultsLeft,  // the live box, if still shown, now names only `names` (no record)
        LiveOver,    // the live box's fault is over: it goes (no record)
        Repeats,     // `names` failed `count` more times since last told (a box of its own)
        SpaceBack,   // record: room again after a full disk
        WritesBack,  // record: the disk takes writes again (nothing was held)
        HeldWritten, // record: it takes writes again, `names` (held in memory) written
        FullAgain,   // the disk was full `count` more times since last told (a box of its own)
    };
    Kind kind = Kind::None;
    QStringList names; // subjects (DiskTelling's order: as they began); HeldWritten: what was held
    int count = 0;     // Repeats, FullAgain
};

class DiskTelling {
public:
    enum class Wide { None, Full, Unstored, ReadOnly };

    static constexpr int kRetellMs = 5 * 60 * 1000;
    static constexpr int kLastingMs = 10000;
    static constexpr int kGatherMs = 1000;

    // Also moves the time at which the counts kept now are told.
    void setRetellInterval(int ms);
    int retellInterval() const { return retellMs_; }

    // The file system's state now (None: it takes writes, whatever the
    // writers' own faults).
    void setWide(Wide wide, qint64 nowMs);
    // A write of `subject` failed with an error of its own. True when this
    // failure begins a fault that is told (now or with the others that begin
    // within kGatherMs): the caller logs its details then.
    bool failed(const QString& subject, qint64 nowMs);
    // The fault of `subject` is over (its write went through). True when its
    // fault had been told.
    bool over(const QString& subject, qint64 nowMs);
    // count.ini or the statistics are held in memory (the disk did not take
    // them), and written again.
    void held(const QString& name);
    void written(const QString& name);
    // Faults gathered, lasting faults and counts that are due.
    void poll(qint64 nowMs);
    // When poll() has something to do (-1: nothing waits on the clock).
    qint64 nextDueMs() const;

    // The news since the last take(), oldest first.
    QVector<DiskNews> take();
    bool anyOpen() const;
    bool anyHeld() const { return !heldNow_.isEmpty(); }

    void reset();

private:
    // A subject's fault; also the full disk's (full_), which folds the same
    // way.
    struct Subject {
        bool open = false;
        qint64 openedMs = 0;
        bool told = false;       // this opening was told
        bool gathered = false;   // this opening is told when the gathering ends
        bool countedNow = false; // this opening is among `counted`
        qint64 toldMs = -1;      // when it was last told (-1: never)
        int counted = 0;         // openings since then, not told
        qint64 dueMs = -1;       // when the counted ones are told
        quint64 order = 0;       // when it first opened (the order of the names)
    };

    void tellFaults(qint64 nowMs);
    void tellWide(qint64 nowMs);
    void markTold(Subject& s, qint64 nowMs);
    void count(Subject& s);
    QStringList toldOpen() const;
    void returnIfDue();
    void push(DiskNews::Kind kind, const QStringList& names = {}, int count = 0);

    int retellMs_ = kRetellMs;
    Wide wide_ = Wide::None;
    QHash<QString, Subject> subjects_;
    Subject full_;
    quint64 opened_ = 0;
    // When the subjects gathered since the first of them are told (-1: none
    // gathered).
    qint64 gatherDueMs_ = -1;
    // The live box: what it tells (None, a Wide kind, or WriteFaults).
    DiskNews::Kind live_ = DiskNews::Kind::None;
    // A return is to be recorded once no fault is open (write faults or a
    // read-only disk were told); it waits for the held bookkeeping.
    bool returnOwed_ = false;
    // Held in memory since the return was owed (in the order held), and
    // held now.
    QStringList heldSince_;
    QSet<QString> heldNow_;
    QVector<DiskNews> news_;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::DiskNews)

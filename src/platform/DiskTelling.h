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
//   - a writer's input/output error: one "subject" (count.ini, statistics,
//     record, config.json, subscriber.ini, PARAM.db, the pictures of one
//     camera, ...). It holds that writer only; the others go on.
//
// The rules:
//   1. The file system's state is told at once whenever it begins or its
//      kind changes, whatever was told before: never folded. Its end ends its
//      box; a full disk's end is recorded (SpaceBack) unless writers' faults
//      are still open, which are then told.
//   2. A subject's fault is told at once when it begins: the live box names
//      every subject whose fault is open and told (WriteFaults), and a record
//      says the same. A subject that joins is a new cause: told the same way.
//      While the file system's state is told, subjects' faults are kept and
//      told when that state ends (if still open).
//   3. The fold, only for a fault that comes and goes: a subject's fault that
//      begins again within the retell interval (5 minutes) after that subject
//      was last told is counted, not told. If it lasts it is told while it
//      lasts: once it has failed kLastingWrites (3) writes in a row, or is
//      still open kLastingMs (10 s) after it began, whichever comes first.
//   4. Once the retell interval since a subject was last told has passed,
//      the faults of it that were counted are told once with their count
//      (Repeats, several subjects due together in one), and the subject
//      counts as told then. Such a telling is of the past: its box stays
//      until the operator answers it; nothing here ends it.
//   5. The live box stays until the operator answers it or the fault it
//      tells is over: a subject over while others stay names the rest
//      (FaultsLeft, no record); the last one over ends it (LiveOver).
//   6. When no fault is open any more after write faults or a read-only disk
//      were told, the return is recorded once: HeldWritten ("held counts and
//      statistics written") only when count.ini or the statistics were held
//      in memory meanwhile, once they are written (held() / written());
//      WritesBack ("the disk takes writes again") when nothing was held. A
//      return still waiting is dropped when a new fault is told.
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
        WriteFaults, // `names` cannot be stored (input/output errors)
        FaultsLeft,  // the live box, if still shown, now names only `names` (no record)
        LiveOver,    // the live box's fault is over: it goes (no record)
        Repeats,     // `names` failed `count` more times since last told (a box of its own)
        SpaceBack,   // record: room again after a full disk
        WritesBack,  // record: the disk takes writes again (nothing was held)
        HeldWritten, // record: it takes writes again, held counts and statistics written
    };
    Kind kind = Kind::None;
    QStringList names; // subjects (DiskTelling's order: as they began)
    int count = 0;     // Repeats
};

class DiskTelling {
public:
    enum class Wide { None, Full, Unstored, ReadOnly };

    static constexpr int kRetellMs = 5 * 60 * 1000;
    static constexpr int kLastingWrites = 3;
    static constexpr int kLastingMs = 10000;

    // Also moves the time at which the counts kept now are told.
    void setRetellInterval(int ms);
    int retellInterval() const { return retellMs_; }

    // The file system's state now (None: it takes writes, whatever the
    // writers' own faults).
    void setWide(Wide wide, qint64 nowMs);
    // A write of `subject` failed with an input/output error. True when this
    // failure is told now (the caller logs its details then).
    bool failed(const QString& subject, qint64 nowMs);
    // The fault of `subject` is over (its write went through). True when its
    // fault had been told.
    bool over(const QString& subject, qint64 nowMs);
    // count.ini or the statistics are held in memory (the disk did not take
    // them), and written again.
    void held(const QString& name);
    void written(const QString& name);
    // Lasting faults and counts that are due.
    void poll(qint64 nowMs);
    // When poll() has something to do (-1: nothing waits on the clock).
    qint64 nextDueMs() const;

    // The news since the last take(), oldest first.
    QVector<DiskNews> take();
    bool anyOpen() const;
    bool anyHeld() const { return !heldNow_.isEmpty(); }

    void reset();

private:
    struct Subject {
        bool open = false;
        qint64 openedMs = 0;
        int failsInRow = 0;      // failed writes since it opened
        bool told = false;       // this opening was told
        bool countedNow = false; // this opening is among `counted`
        qint64 toldMs = -1;      // when it was last told (-1: never)
        int counted = 0;         // openings since then, not told
        qint64 dueMs = -1;       // when the counted ones are told
        quint64 order = 0;       // when it first opened (the order of the names)
    };

    void tellFaults(qint64 nowMs);
    void markTold(Subject& s, qint64 nowMs);
    QStringList toldOpen() const;
    void afterClose();
    void returnIfDue();
    void push(DiskNews::Kind kind, const QStringList& names = {}, int count = 0);

    int retellMs_ = kRetellMs;
    Wide wide_ = Wide::None;
    QHash<QString, Subject> subjects_;
    quint64 opened_ = 0;
    // The live box: what it tells (None, a Wide kind, or WriteFaults).
    DiskNews::Kind live_ = DiskNews::Kind::None;
    // A return is to be recorded once no fault is open (write faults or a
    // read-only disk were told); it waits for the held bookkeeping.
    bool returnOwed_ = false;
    bool heldEver_ = false;
    QSet<QString> heldNow_;
    QVector<DiskNews> news_;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::DiskNews)

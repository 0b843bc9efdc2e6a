#pragma once
// Whether the installation folder's file system has room to write.
//
// The writers of the program's own files (result pictures, statistics,
// count.ini, operation records) tell this object when a write failed. It
// then measures the folder's file system (statvfs): when fewer than
// lowBytes are free (or no inode is), a full-disk episode begins and
// sigFull() is emitted once. While the episode lasts the file system is
// measured again every checkMs in the thread this object lives in (the GUI
// thread, never inside a machine-cycle pass); as soon as recoveredBytes are
// free and inodes are left the episode ends and sigSpaceReturned() is
// emitted once. The owners of what could not be written keep it in memory
// and write it then: the counters and the statistics day are whole states
// (the next write carries everything), the records wait in a queue.
//
// The reserve (keepReserve, made by the main window at start): a file of
// real blocks (zeros written and synced, never sparse) held for the
// bookkeeping. The write failure that begins an episode removes it, so the
// counters, the statistics and the records go on reaching the disk while
// it is full (the caller is told to try again at once); result pictures
// are what stops (the writer skips them while isFull()). The episode ends
// only when the reserve fits again besides recoveredBytes and a pool
// thread has written it again (its synced blocks would hold up the GUI
// thread). A bookkeeping write that fails while the reserve is given
// up is noted in a small file made with the reserve and overwritten in
// place (no new block needed); caughtUp() takes it out again once its owner
// wrote what it held. What is still noted when the program ends (a crash, a
// power cut) is told at the next start (takeUnsavedNote).
//
// A failed write with room on the disk (a missing folder, a read-only file)
// begins no episode; the writer's own log line is all there is.
//
// reportWriteFailure() may be called from any thread. The object lives in
// the application's main thread; its signals reach receivers there queued
// or directly, as Qt's automatic connection decides.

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
    // What a measurement of a file system found.
    struct Free {
        bool ok = false;        // false: the folder could not be measured
        qint64 bytes = 0;       // free bytes usable by this process
        qint64 inodes = -1;     // free inodes; -1: the file system has no count
    };

    // The one instance, made on first use (in any thread; it moves itself
    // to the application's main thread).
    static StorageSpace* instance();

    // A write of `what` (a short name for the log: "result picture",
    // "statistics", "count.ini", "record") failed. Any thread. True when
    // this call gave up the reserve: the caller tries its write once more.
    bool reportWriteFailure(const QString& what);
    // A write of `what` succeeded: whatever of it was noted as unsaved is
    // on the disk now. Any thread; cheap when nothing is noted.
    void caughtUp(const QString& what);
    // True while a full-disk episode lasts.
    bool isFull() const { return full_.load(); }
    // True while the periodic check runs (in the object's thread only).
    bool checking() const;

    // Measures the file system of folder with statvfs.
    static Free measure(const QString& folder);
    // Whether a measurement counts as full (below minBytes, or no inode
    // left); an unreadable measurement is not full.
    static bool tooLittle(const Free& free, qint64 minBytes);

    // Holds `bytes` in `file` (on the watched file system) from now on:
    // written when missing or short, together with its note file
    // (file + ".unsaved"). A disk too full for it begins an episode with the
    // reserve given up. Any thread; at start, before the bookkeeping writes.
    void keepReserve(const QString& file, qint64 bytes);
    // The name of the reserve's file in the installation folder (the main
    // window keeps it there; an export of the folder leaves it behind).
    static QString reserveName() { return QStringLiteral("storage.reserve"); }
    // True while the reserve is given up (or could not be made).
    bool reserveGiven() const { return reserveGiven_.load(); }
    // The names of what the last run could not store even with the reserve
    // (read from the note file at file + ".unsaved"); the note is cleared.
    static QStringList takeUnsavedNote(const QString& reserveFile);

    // ---- Settings and test seams (defaults in brackets) ----
    // The folder watched ["." : the installation folder, the working
    // directory]; thresholds [4 MiB, 8 MiB]; interval of the checks while
    // full [2000 ms].
    void setFolder(const QString& folder);
    QString folder() const;
    void setThresholds(qint64 lowBytes, qint64 recoveredBytes);
    void setCheckInterval(int ms);
    // Replaces the statvfs measurement (empty: statvfs again).
    void setMeasure(std::function<Free(const QString&)> measure);
    // Ends an episode without signals and puts every setting back (the
    // reserve is no longer kept; its files stay).
    void reset();
    // Measures now (in the calling thread) and ends the episode when there
    // is room again. The periodic check calls it.
    void checkNow();

signals:
    // A full-disk episode began; `what` is the write that met it.
    void sigFull(QString what);
    // The episode ended: there is room again.
    void sigSpaceReturned();

private:
    StorageSpace();
    Free measureNow() const;
    void startChecks();
    bool giveReserve();
    static bool makeReserve(const QString& file, qint64 bytes);
    void writeNote();

    std::atomic<bool> full_{false};
    QTimer* timer_ = nullptr; // made and used in the object's thread
    // Guarded by the settings lock in the implementation.
    QString folder_ = QStringLiteral(".");
    qint64 lowBytes_ = qint64(4) << 20;
    qint64 recoveredBytes_ = qint64(8) << 20;
    std::atomic<int> checkMs_{2000};
    std::function<Free(const QString&)> measure_;
    // The reserve (guarded by the reserve lock in the implementation).
    QString reserveFile_;
    qint64 reserveBytes_ = 0;
    std::atomic<bool> reserveGiven_{false};
    QStringList unsaved_;
    std::atomic<bool> anyUnsaved_{false};
    // The reserve made again after an episode, by a pool thread.
    enum { kIdle, kRemaking, kRemade };
    std::atomic<int> remake_{kIdle};
};

} // namespace platform

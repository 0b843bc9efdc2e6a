#pragma once
// The USB mirror of the result pictures: every picture the writer saves is
// queued and written again onto the target disk under
// <mount path>/monitor_<uuid>/<yyyyMMdd>/camera<c>/detect<d>/NG|OK/, one
// picture every 50 ms, keeping a set number of day folders.
//
// The mirror writes and removes only on its disk: monitor_<uuid> and every
// folder below it are used only while they are plain folders of the disk's
// own file system (storage::checkStickFolder), a link there is neither
// followed nor removed, and is told once a disk (mirrorFoundLink). The walks
// below such a folder (listing a day's pictures, removing a day) keep the
// same rule: a file system mounted below a day folder is neither entered
// nor emptied.
//
// Before each picture the mirror makes room for it on a full disk through
// its storage::StickRoom (which pictures go, in which order, how much room
// a picture is owed: see StickRoom.h), only the room the picture needs:
// OK pictures before NG ones, the oldest day first, and an NG picture goes
// only for another NG picture. What went is logged at most once a minute
// with its count.
// A disk that still takes no picture (read-only, failing, or full of other
// files) is told once per episode by mirrorCannotWrite, its end by
// mirrorWritesAgain. A disk whose room is held by NG pictures, so that OK
// pictures are no longer written to it, is told once per episode by
// mirrorKeepsNg, its end (an OK picture written again, to that disk or to
// another one that replaced it) by mirrorTakesOkAgain; NG pictures written
// meanwhile do not end it.

#include "storage/images/StickFolders.h"
#include "storage/images/StickRoom.h"
#include "storage/images/UPanInfo.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class Copy2MoveDisk : public QObject {
    Q_OBJECT
public:
    static Copy2MoveDisk* getInstance();
    static Copy2MoveDisk* _instance;

    static constexpr int kQueueLimit = 11;
    // How long writes must keep failing with I/O errors before it is told
    // (a pulled disk is taken away by the watcher's report well before).
    static constexpr int kWriteErrorPatienceMs = 3000;
    // At most one log line about removed pictures in this time.
    static constexpr int kDropLogMs = 60000;

    // Why the mirror cannot write (mirrorCannotWrite).
    enum Cause { NoRoom = 0, ReadOnly = 1, WriteError = 2 };
    static Cause causeOf(int errorNumber);

    explicit Copy2MoveDisk(QObject* parent = nullptr);
    ~Copy2MoveDisk() override;

    // Runs the copy loop unless it runs already (then it just goes on).
    void start();
    // Asks the loop to end and waits for it at most waitMs: a loop stuck on
    // a dead disk ends by itself after its current write. The queue stays.
    void stop(int waitMs = 200);
    bool isRunning() const;

    // Queues one picture of the local folder (…/alarmimage/<tail>) under
    // name (without ".jpg"). Writer thread; does nothing while stopped or
    // without a target disk.
    void add_map_actqueue(QString folder, QString name, QImage picture);

    // Day folders kept on the disk; below 1 counts as 31.
    void setDays(int days);
    int getDays() const;

    QString targetPath() const;
    QString targetUuid() const;
    // Pictures waiting in the queue (the one being written is no longer in it).
    int queued() const;
    // True when nothing waits and no picture is being written.
    bool idle() const;

    // Test hooks: the clock that names the day folder, the mounts file the
    // target is checked against, and the loop's turn time.
    void setClock(std::function<QDateTime()> clock);
    void setMountsFile(const QString& file);
    void setTurnMs(int ms);

public slots:
    // Chooses the target disk from the watcher's list (GUI thread).
    void diskInfoChange(QVector<UPanInfo> list);

signals:
    void diskStateChange(bool present);
    // From the copy loop's thread: the first picture of an episode that
    // could not be written to the disk (cause, and the system's reason; an
    // I/O error only once it has lasted kWriteErrorPatienceMs),
    // and the first one written again after it. A disk found failing is
    // told again only after a picture was written or for another disk.
    void mirrorCannotWrite(int cause, QString reason);
    void mirrorWritesAgain();
    // From the copy loop's thread: the first OK picture of an episode that
    // is not written because only NG pictures could give it room, and the
    // first OK picture written after it to any disk (the one told, emptied,
    // or another in its place). A hold is told again for another disk, or
    // for the same one plugged in again; its end is told once.
    void mirrorKeepsNg();
    void mirrorTakesOkAgain();
    // From the copy loop's thread, once a disk (until it is no longer the
    // target): `folder` (relative to the disk's mount point) is a link that
    // the mirror neither writes nor removes through.
    void mirrorFoundLink(QString folder);

private:
    struct Pending {
        QString target;
        QString uuid;
        QImage picture;
    };
    void loop();
    void writeOne(const QString& path, const Pending& pending);
    bool targetMounted(const QString& target) const;
    // The disk as the room sees it (defined beside writeOne).
    class DiskStick;

    // Judges `folder` below the target's mount (making missing folders
    // with create); a link found is logged and told (once a disk).
    storage::StickFolder judge(const QString& mount, const QString& folder, bool create = false,
                               QString* step = nullptr, int* code = nullptr);
    // The day limit: the oldest day folder goes when there are too many.
    void purge(const QString& mount, const QString& monitorDir, const QString& keep);
    // Counts what went for a picture, and warns of a removal that gave no room.
    void noteRoom(const storage::StickRoom::Outcome& made, const QString& monitorDir, const QString& day);
    // Counts what went and logs it when a line is due.
    void noteDropped(int count, int ng, const QString& day);
    // Tells the start and the end of an episode of failing writes.
    void noteWrite(const QString& uuid, const QString& path, bool written, int code, const QString& error);
    // Tells the start and the end of an episode of OK pictures held out by
    // NG pictures: an OK picture held (written false) or written.
    void noteOkHeld(const QString& uuid, const QString& path, bool written);

    mutable QMutex stateMutex_; // stop flag, target, loop state, settings
    bool stopFlag = true;
    bool loopRunning_ = false;
    QString targetPath_;
    QString targetUuid_;
    int days = 31;
    QString mountsFile_ = QStringLiteral("/proc/mounts");
    int turnMs_ = 50;
    std::function<QDateTime()> clock_;

    QFuture<void> worker;
    mutable QMutex queueMutex;
    QMap<QString, Pending> queue;
    bool writing_ = false; // a picture taken from the queue is being written

    // The copy loop's own (no lock): the disk whose writes fail (empty:
    // none).
    QString failingUuid_;
    // A disk whose writes fail with an I/O error, not told yet, and since when.
    QString erringUuid_;
    QElapsedTimer erringSince_;
    // What may go from the disk for a picture, and the disk it knows.
    storage::StickRoom room_;
    QString roomDisk_;
    // Removed pictures not logged yet, and the last line's time.
    int droppedUnlogged_ = 0;
    int droppedNgUnlogged_ = 0;
    QString droppedDay_;
    QElapsedTimer dropLogged_;
    // The disk a link was told for (empty: none yet).
    QString linkToldUuid_;
    // The disk whose room NG pictures hold from OK pictures, told (empty:
    // none), and whether a disk was taken away since: then a hold is told
    // again, while the end still waits for an OK picture on any disk.
    QString okHeldUuid_;
    bool okHeldRetell_ = false;
    // The disk of the picture being written.
    QString writingUuid_;
};

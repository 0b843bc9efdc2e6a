#pragma once
// The USB mirror of the result pictures: every picture the writer saves is
// queued and written again onto the target disk under
// <mount path>/monitor_<uuid>/<yyyyMMdd>/camera<c>/detect<d>/NG|OK/, one
// picture every 50 ms, keeping a set number of day folders. Before each
// picture the mirror makes room for it beside roomToKeep(): the oldest day
// folders go first; when only today is left, today's oldest pictures go, as
// many as the new one needs, so the newest picture always finds room. A disk that still takes no picture
// (read-only, failing, or full of other files) is told once per episode by
// mirrorCannotWrite, its end by mirrorWritesAgain.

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

    // Why the mirror cannot write (mirrorCannotWrite).
    enum Cause { NoRoom = 0, ReadOnly = 1, WriteError = 2 };
    static Cause causeOf(int errorNumber);

    // Free room kept on a disk of `capacity` bytes: a twentieth of it, at
    // least 4 MiB and at most 512 MiB.
    static qint64 roomToKeep(qint64 capacity);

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

private:
    struct Pending {
        QString target;
        QString uuid;
        QImage picture;
    };
    void loop();
    void writeOne(const QString& path, const Pending& pending);
    bool targetMounted(const QString& target) const;
    void purge(const QString& monitorDir, const QString& keep);
    // Removes the oldest day folder before `keep`; false when there is none
    // (or it cannot go).
    bool dropOldestDay(const QString& monitorDir, const QString& keep);
    // Removes the oldest picture of the day folder `keep` other than
    // `current` (oldest by time, then by name); false when there is none
    // (or it cannot go).
    bool dropOldestPicture(const QString& monitorDir, const QString& keep, const QString& current);
    // Makes room for `bytes` beside roomToKeep() by dropping the oldest
    // days; when none is left, for `bytes` alone by dropping today's oldest
    // pictures. Stops early on a read-only disk.
    void makeRoom(const QString& monitorDir, const QString& keep, const QString& current, qint64 bytes);
    // Drops an old day, else today's oldest picture; false when nothing went.
    bool dropOne(const QString& monitorDir, const QString& keep, const QString& current);
    // Tells the start and the end of an episode of failing writes.
    void noteWrite(const QString& uuid, const QString& path, bool written, int code, const QString& error);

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
    // none), and today's pictures oldest first, from one listing of the
    // day folder, taken from the front as room is needed.
    QString failingUuid_;
    // A disk whose writes fail with an I/O error, not told yet, and since when.
    QString erringUuid_;
    QElapsedTimer erringSince_;
    struct Listed {
        qint64 modified;
        QString path;
    };
    QString listedDay_;
    QVector<Listed> listed_;
    int listedNext_ = 0;
    int picturesDropped_ = 0;
};

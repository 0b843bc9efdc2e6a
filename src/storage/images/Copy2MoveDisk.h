#pragma once
// The USB mirror of the result pictures: every picture the writer saves is
// queued and written again onto the target disk under
// <mount path>/monitor_<uuid>/<yyyyMMdd>/camera<c>/detect<d>/NG|OK/, one
// picture every 50 ms, keeping a set number of day folders. When the disk's
// free room runs low the oldest day folders go as well, before the new day's
// pictures would find no room: the mirror keeps roomToKeep() free.

#include "storage/images/UPanInfo.h"

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class Copy2MoveDisk : public QObject {
    Q_OBJECT
public:
    static Copy2MoveDisk* getInstance();
    static Copy2MoveDisk* _instance;

    static constexpr int kQueueLimit = 11;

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
    // Drops the oldest days until the disk has roomToKeep() free again.
    void makeRoom(const QString& monitorDir, const QString& keep);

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
};

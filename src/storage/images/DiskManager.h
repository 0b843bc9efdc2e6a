#pragma once
// The removable-disk watcher: finds USB disk partitions in the udev
// database, mounts each on a mount point of its own, unmounts the ones that
// were pulled out and reports every change of the list.

#include "storage/images/UPanInfo.h"

#include "platform/CommandRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

// Where the watcher looks and how it runs commands. The defaults are the
// system's own places; tests point them at trees of their own.
struct DiskEnvironment {
    QString udevData = QStringLiteral("/run/udev/data/");
    QString devDisk = QStringLiteral("/dev/disk");
    QString mountsFile = QStringLiteral("/proc/mounts");
    // Mount points: the base, then base0 .. base3.
    QString mountBase = QStringLiteral("/mnt");
    // Wait after a mount command before the mounts file is read.
    int mountSettleMs = 300;
    // Runs one shell command with a time limit (platform::CommandRunner).
    std::function<platform::CommandResult(const QString& command, int timeoutMs)> run;

    static DiskEnvironment system();
    QStringList mountPoints() const;
};

enum DiskInfoType { DiskByUuid = 0, DiskByPath = 1 };

// Looks name up under <devDisk>/by-uuid/ (type 0) or by-path/ (type 1); a
// symbolic link sets device to its absolute target, anything else leaves it.
void get_device(const QString& name, QString& device, DiskInfoType type);
void get_device(const QString& devDisk, const QString& name, QString& device, DiskInfoType type);

// Finds a USB partition with blkid and mounts it on the mount base; the
// base on success, else an empty text.
QString FindAU();
QString FindAU(const DiskEnvironment& env);
// Kept routines that nothing in the program calls.
bool FindU_ByManual();
QStringList getMountPointsByUUID(const QString& uuid);
void unmountMountPoints(const QStringList& mountPoints);

class DiskManager : public QObject {
    Q_OBJECT
public:
    static DiskManager* getInstance();
    static DiskManager* _instance;

    // The start-up scan (system disk, left-over mounts) runs here.
    explicit DiskManager(QObject* parent = nullptr, DiskEnvironment env = DiskEnvironment::system());
    ~DiskManager() override;

    // Runs the watcher loop (one pass every 50 ms) on a worker thread.
    void start();
    // Ends the loop and waits for it (the program's end, and tests).
    void stop();
    // One pass of the loop (tests drive it directly).
    void scanOnce();

    QStringList getMountPath() const;
    QStringList getMountPaths() const { return getMountPath(); }
    QString get_efficientMountPath() const;
    UPanInfo get_mountDisk(const QString& uuid) const;
    void updateUPanInfo(const UPanInfo& info);
    void removeUPanInfo(int index);
    void removeUPanInfo(const QString& uuid);
    bool mountCommand(const QString& device, const QString& mountPoint);
    void clear_mount(const QString& text);
    void umountCommand(const QString& path);

    QVector<UPanInfo> disks_copy() const;
    int diskCount() const;
    QStringList ignoredEntries() const { return ignoreList; }
    QString systemDisk() const { return systemDisk_; }
    const DiskEnvironment& environment() const { return env_; }

signals:
    void diskInfoChange(QVector<UPanInfo> list);

private:
    struct Entry {
        QString name;
        QDateTime mtime;
    };
    QVector<Entry> listEntries() const;
    QStringList readLines(const QString& name) const;
    QString deviceOf(const QString& uuid) const;
    // A copy of the listed disk at index, taken under the mutex.
    bool diskAt(int index, UPanInfo* disk) const;
    bool onSystemDisk(const QString& device) const;
    void findSystemDisk(const QVector<Entry>& entries);
    void loop();

    DiskEnvironment env_;
    QDir baseDir;
    QStringList ignoreList;
    // Entries ignored for lack of a UUID, with the time they were read: read
    // again once that time changes.
    QHash<QString, QDateTime> noUuidEntries_;
    QVector<UPanInfo> disks;
    mutable QMutex mutex;
    QFuture<void> worker;
    std::atomic<bool> stopFlag{true};
    QString systemDisk_;
};

#include "storage/images/DiskManager.h"

#include "storage/images/StorageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

DiskManager* DiskManager::_instance = nullptr;

DiskEnvironment DiskEnvironment::system()
{
    DiskEnvironment env;
    env.run = [](const QString& command, int timeoutMs) { return platform::CommandRunner::run(command, timeoutMs); };
    // With recorded commands (tests) a udev database and /dev/disk of the
    // test's own: <MOLD_DISK_ROOT>/run/udev/data and <MOLD_DISK_ROOT>/dev/disk.
    const QString root = qEnvironmentVariable("MOLD_DISK_ROOT");
    if (!root.isEmpty() && platform::CommandRunner::recording()) {
        env.udevData = root + QStringLiteral("/run/udev/data/");
        env.devDisk = root + QStringLiteral("/dev/disk");
    }
    return env;
}

QStringList DiskEnvironment::mountPoints() const
{
    QStringList points{mountBase};
    for (int i = 0; i < 4; ++i)
        points << mountBase + QString::number(i);
    return points;
}

void get_device(const QString& devDisk, const QString& name, QString& device, DiskInfoType type)
{
    QString folder;
    if (type == DiskByUuid)
        folder = devDisk + QStringLiteral("/by-uuid/");
    else if (type == DiskByPath)
        folder = devDisk + QStringLiteral("/by-path/");
    else
        return;
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return;
    const QFileInfo link(folder + name);
    if (link.isSymLink())
        device = QDir::cleanPath(link.symLinkTarget());
}

void get_device(const QString& name, QString& device, DiskInfoType type)
{
    get_device(QStringLiteral("/dev/disk"), name, device, type);
}

DiskManager* DiskManager::getInstance()
{
    // The GUI and the writer thread may both come first.
    static QBasicMutex creation;
    QMutexLocker lock(&creation);
    if (!_instance)
        _instance = new DiskManager(nullptr);
    return _instance;
}

namespace {

// The value of a udev database line: behind the last "/" for links ("S:"),
// behind the last "=" for properties ("E:").
QString valueOf(const QString& line)
{
    const QChar sep = line.startsWith(QLatin1String("S:")) ? QLatin1Char('/') : QLatin1Char('=');
    return line.section(sep, -1);
}

} // namespace

DiskManager::DiskManager(QObject* parent, DiskEnvironment env)
    : QObject(parent), env_(std::move(env))
{
    if (!env_.run)
        env_.run = DiskEnvironment::system().run;
    baseDir = QDir(env_.udevData);
    const QVector<Entry> entries = listEntries();
    findSystemDisk(entries);
    if (!systemDisk_.isEmpty()) {
        QMap<QString, QString> uuids;
        for (const Entry& entry : entries) {
            for (const QString& line : readLines(entry.name)) {
                if (line.startsWith(QLatin1String("S:disk/by-uuid/")))
                    uuids.insert(entry.name, valueOf(line));
            }
        }
        for (auto it = uuids.cbegin(); it != uuids.cend(); ++it) {
            if (onSystemDisk(deviceOf(it.value())))
                ignoreList << it.key();
        }
    }
    for (const QString& point : env_.mountPoints())
        clear_mount(point);
}

DiskManager::~DiskManager()
{
    stop();
}

void DiskManager::findSystemDisk(const QVector<Entry>& entries)
{
    // The disk under "/" decides when "/" lies on a block device.
    for (const storage::MountEntry& m : storage::readMounts(env_.mountsFile)) {
        if (m.mountPoint != QLatin1String("/"))
            continue;
        if (m.device.startsWith(QLatin1String("/dev/"))) {
            QString node = QFileInfo(m.device).canonicalFilePath();
            if (node.isEmpty())
                node = m.device;
            systemDisk_ = storage::diskOfPartition(node);
            return;
        }
    }
    // Otherwise the last ext4 partition read (newest first) names it; with
    // none the system disk stays unknown and nothing is ignored.
    for (const Entry& entry : entries) {
        QString uuid, fsType;
        for (const QString& line : readLines(entry.name)) {
            if (line.startsWith(QLatin1String("S:disk/by-uuid/")))
                uuid = valueOf(line);
            else if (line.startsWith(QLatin1String("E:ID_FS_TYPE")))
                fsType = valueOf(line);
        }
        if (fsType == QLatin1String("ext4")) {
            const QString device = deviceOf(uuid);
            if (!device.isEmpty())
                systemDisk_ = storage::diskOfPartition(device);
        }
    }
}

bool DiskManager::onSystemDisk(const QString& device) const
{
    if (systemDisk_.isEmpty() || device.isEmpty() || !device.startsWith(systemDisk_))
        return false;
    static const QRegularExpression partition(QStringLiteral("^p?\\d*$"));
    return partition.match(device.mid(systemDisk_.size())).hasMatch();
}

QVector<DiskManager::Entry> DiskManager::listEntries() const
{
    QVector<Entry> entries;
    const QFileInfoList infos =
        QDir(env_.udevData).entryInfoList({QStringLiteral("b8:*")}, QDir::Files | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : infos)
        entries.append({info.fileName(), info.lastModified()});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.mtime != b.mtime ? a.mtime > b.mtime : a.name < b.name;
    });
    return entries;
}

QStringList DiskManager::readLines(const QString& name) const
{
    QFile file(QDir(env_.udevData).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

QString DiskManager::deviceOf(const QString& uuid) const
{
    QString device;
    get_device(env_.devDisk, uuid, device, DiskByUuid);
    return device;
}

void DiskManager::start()
{
    if (!stopFlag.exchange(false))
        return; // already running
    worker = QtConcurrent::run(storage::workerPool(), [this] { loop(); });
}

void DiskManager::stop()
{
    stopFlag = true;
    worker.waitForFinished();
}

void DiskManager::loop()
{
    while (!stopFlag) {
        QThread::msleep(50);
        if (stopFlag)
            break;
        scanOnce();
    }
}

void DiskManager::scanOnce()
{
    // 1. This pass's partitions with a UUID, newest entry first per UUID.
    QMap<QString, UPanInfo> found;
    for (const Entry& entry : listEntries()) {
        if (ignoreList.contains(entry.name))
            continue;
        auto seen = noUuidEntries_.constFind(entry.name);
        if (seen != noUuidEntries_.cend() && seen.value() == entry.mtime)
            continue;
        UPanInfo info;
        for (const QString& line : readLines(entry.name)) {
            if (line.startsWith(QLatin1String("S:disk/by-uuid/")))
                info.uuid = valueOf(line);
            else if (line.startsWith(QLatin1String("E:ID_BUS")))
                info.bus = valueOf(line);
            else if (line.startsWith(QLatin1String("S:disk/by-label")))
                info.label = valueOf(line);
        }
        if (info.uuid.isEmpty()) {
            // A whole disk or a partition without a file system: read again
            // once the entry changes (formatted later).
            noUuidEntries_.insert(entry.name, entry.mtime);
            continue;
        }
        noUuidEntries_.remove(entry.name);
        if (!found.contains(info.uuid))
            found.insert(info.uuid, info);
    }

    bool changed = false;
    // 2. Known disks: gone, moved, or unchanged.
    for (int i = diskCount() - 1; i >= 0; --i) {
        UPanInfo disk;
        if (!diskAt(i, &disk))
            continue;
        if (!found.contains(disk.uuid)) {
            clear_mount(disk.device);
            removeUPanInfo(i);
            changed = true;
            continue;
        }
        found.remove(disk.uuid);
        const QString device = deviceOf(disk.uuid);
        if (device == disk.device)
            continue;
        if (device.isEmpty()) {
            clear_mount(disk.device);
            removeUPanInfo(i);
            changed = true;
            continue;
        }
        disk.device = device;
        disk.mountPath.clear();
        updateUPanInfo(disk);
    }

    // 3. New disks whose device node exists already.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!get_mountDisk(it.key()).uuid.isEmpty())
            continue;
        UPanInfo disk = it.value();
        disk.device = deviceOf(disk.uuid);
        if (!disk.device.isEmpty())
            updateUPanInfo(disk);
    }

    // 4. Mount every listed disk without a mount path.
    for (int i = diskCount() - 1; i >= 0; --i) {
        UPanInfo disk;
        if (!diskAt(i, &disk))
            continue;
        if (!disk.mountPath.isEmpty())
            continue;
        const QString point = get_efficientMountPath();
        if (point.isEmpty()) {
            // Every mount point is taken: the disk stays unlisted.
            removeUPanInfo(disk.uuid);
            continue;
        }
        QDir().mkpath(point);
        clear_mount(disk.device);
        if (mountCommand(disk.device, point)) {
            disk.mountPath = point;
            updateUPanInfo(disk);
            changed = true;
        } else {
            removeUPanInfo(disk.uuid);
        }
    }

    if (changed)
        emit diskInfoChange(disks_copy());
}

bool DiskManager::diskAt(int index, UPanInfo* disk) const
{
    QMutexLocker lock(&mutex);
    if (index < 0 || index >= disks.size())
        return false;
    *disk = disks.at(index);
    return true;
}

QVector<UPanInfo> DiskManager::disks_copy() const
{
    QMutexLocker lock(&mutex);
    return disks;
}

int DiskManager::diskCount() const
{
    QMutexLocker lock(&mutex);
    return disks.size();
}

QStringList DiskManager::getMountPath() const
{
    QMutexLocker lock(&mutex);
    QStringList paths;
    for (const UPanInfo& disk : disks)
        if (!disk.mountPath.isEmpty())
            paths << disk.mountPath;
    return paths;
}

QString DiskManager::get_efficientMountPath() const
{
    const QStringList taken = getMountPaths();
    for (const QString& point : env_.mountPoints())
        if (!taken.contains(point))
            return point;
    return {};
}

UPanInfo DiskManager::get_mountDisk(const QString& uuid) const
{
    QMutexLocker lock(&mutex);
    UPanInfo result;
    for (const UPanInfo& disk : disks)
        if (disk.uuid == uuid)
            result = disk;
    return result;
}

void DiskManager::updateUPanInfo(const UPanInfo& info)
{
    QMutexLocker lock(&mutex);
    bool listed = false;
    for (UPanInfo& disk : disks) {
        if (disk.uuid != info.uuid)
            continue;
        disk.device = info.device;
        disk.bus = info.bus;
        disk.mountPath = info.mountPath;
        listed = true;
    }
    if (!listed)
        disks.append(info);
}

void DiskManager::removeUPanInfo(int index)
{
    QMutexLocker lock(&mutex);
    if (index >= 0 && index < disks.size())
        disks.removeAt(index);
}

void DiskManager::removeUPanInfo(const QString& uuid)
{
    QMutexLocker lock(&mutex);
    for (int i = disks.size() - 1; i >= 0; --i)
        if (disks.at(i).uuid == uuid)
            disks.removeAt(i);
}

bool DiskManager::mountCommand(const QString& device, const QString& mountPoint)
{
    const platform::CommandResult result = env_.run(
        QStringLiteral("mount %1 %2").arg(storage::shellWord(device), storage::shellWord(mountPoint)), 2000);
    if (result.timedOut)
        return false;
    QThread::msleep(ulong(qMax(0, env_.mountSettleMs)));
    bool readable = false;
    const QVector<storage::MountEntry> mounts = storage::readMounts(env_.mountsFile, &readable);
    return std::any_of(mounts.cbegin(), mounts.cend(), [&](const storage::MountEntry& m) {
        return m.device == device && m.mountPoint == mountPoint;
    });
}

void DiskManager::clear_mount(const QString& text)
{
    if (text.isEmpty())
        return;
    bool readable = false;
    const QVector<storage::MountEntry> mounts = storage::readMounts(env_.mountsFile, &readable);
    const auto count = std::count_if(mounts.cbegin(), mounts.cend(), [&](const storage::MountEntry& m) {
        return m.device == text || m.mountPoint == text;
    });
    for (int i = 0; i < count; ++i)
        env_.run(QStringLiteral("umount ") + storage::shellWord(text), 200);
}

void DiskManager::umountCommand(const QString& path)
{
    env_.run(QStringLiteral("umount ") + storage::shellWord(path), -1);
}

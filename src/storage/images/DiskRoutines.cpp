// Routines that find and mount a USB disk without the watcher.

#include "storage/images/DiskManager.h"
#include "storage/images/StorageFiles.h"

#include <QProcess>
#include <QtDebug>

#include <algorithm>

QString FindAU()
{
    return FindAU(DiskEnvironment::system());
}

QString FindAU(const DiskEnvironment& env)
{
    const auto run = env.run ? env.run : DiskEnvironment::system().run;
    QByteArray out = run(QStringLiteral("blkid"), 1000).output;
    const int nul = out.indexOf('\0');
    if (nul >= 0)
        out.truncate(nul);
    if (out.isEmpty())
        return {};

    // A candidate counts only once the system disk (the ext4 line) is known.
    QString systemDisk;
    QStringList candidates;
    for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString device = line.section(QLatin1Char(':'), 0, 0, QString::SectionSkipEmpty);
        if (line.contains(QLatin1String("TYPE=\"ext4\""))) {
            systemDisk = storage::diskOfPartition(device);
        } else if (line.contains(QLatin1String("TYPE=\"vfat\"")) || line.contains(QLatin1String("TYPE=\"ntfs\""))
                   || line.contains(QLatin1String("TYPE=\"exfat\""))) {
            if (!systemDisk.isEmpty() && storage::diskOfPartition(device) != systemDisk)
                candidates << device;
        }
    }
    if (candidates.isEmpty())
        return {};
    const QString device = candidates.first();
    qInfo() << "FindAU" << "pickdev" << device;

    const QString base = env.mountBase;
    bool readable = false;
    QVector<storage::MountEntry> mounts = storage::readMounts(env.mountsFile, &readable);
    if (!readable)
        return {};
    const auto onBase = std::count_if(mounts.cbegin(), mounts.cend(),
                                      [&](const storage::MountEntry& m) { return m.mountPoint == base; });
    for (int i = 0; i < onBase; ++i)
        run(QStringLiteral("umount %1").arg(storage::shellWord(base)), 1000);
    run(QStringLiteral("mount %1 %2").arg(storage::shellWord(device), storage::shellWord(base)), 1000);
    mounts = storage::readMounts(env.mountsFile, &readable);
    if (!readable)
        return {};
    const bool mounted = std::any_of(mounts.cbegin(), mounts.cend(), [&](const storage::MountEntry& m) {
        return m.device == device && m.mountPoint == base;
    });
    return mounted ? base : QString();
}

bool FindU_ByManual()
{
    platform::CommandRunner::system(QStringLiteral("umount %1").arg(QStringLiteral("/mnt")));
    if (platform::CommandRunner::system(QStringLiteral("mount /dev/sdb1 %1").arg(QStringLiteral("/mnt"))) == 0)
        return true;
    return platform::CommandRunner::system(QStringLiteral("mount /dev/sdc1 %1").arg(QStringLiteral("/mnt"))) == 0;
}

QStringList getMountPointsByUUID(const QString& uuid)
{
    QStringList points;
    const platform::CommandResult result = platform::CommandRunner::run(QStringLiteral("findmnt -rn -o TARGET,UUID"), 30000);
    for (const QString& line : QString::fromUtf8(result.output).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 2 && parts.at(1) == uuid)
            points << parts.at(0);
    }
    return points;
}

void unmountMountPoints(const QStringList& mountPoints)
{
    for (const QString& point : mountPoints) {
        const platform::CommandResult result =
            platform::CommandRunner::run(QStringLiteral("sudo umount ") + storage::shellWord(point), 30000);
        if (result.exitCode == 0)
            qDebug() << "Successfully unmounted" << point;
        else
            qDebug() << "Failed to unmount" << point << result.output;
    }
}

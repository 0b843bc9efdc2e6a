#pragma once
// A fake device world for the disk watcher: a udev database folder, a
// /dev/disk tree of links, a mounts file and a command runner that keeps the
// mounts file as mount and umount would.

#include "storage/images/DiskManager.h"
#include "storage/images/StorageFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace storagetest {

class FakeDisks {
public:
    explicit FakeDisks(const QString& root) : root_(root)
    {
        QDir().mkpath(udev());
        QDir().mkpath(root_ + "/dev/disk/by-uuid");
        setMounts({"/dev/sda2 / ext4 rw 0 0", "proc /proc proc rw 0 0"});
    }

    QString udev() const { return root_ + "/udev/"; }
    QString mountsFile() const { return root_ + "/mounts"; }
    QString base() const { return root_ + "/mnt"; }

    DiskEnvironment environment()
    {
        DiskEnvironment env;
        env.udevData = udev();
        env.devDisk = root_ + "/dev/disk";
        env.mountsFile = mountsFile();
        env.mountBase = base();
        env.mountSettleMs = 0;
        env.run = [this](const QString& command, int) { return run(command); };
        return env;
    }

    // A database entry with the given lines, modified ageS seconds ago.
    void entry(const QString& name, const QStringList& lines, int ageS = 0)
    {
        QFile f(udev() + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines.join("\n").toUtf8() + "\n");
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageS).addMSecs(++stamp_), QFileDevice::FileModificationTime);
    }
    // A USB partition: entry plus by-uuid link to device.
    void stick(const QString& name, const QString& uuid, const QString& device, const QString& label = {},
               const QString& fsType = "vfat", int ageS = 0)
    {
        QStringList lines{"S:disk/by-path/pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0-part1",
                          "S:disk/by-uuid/" + uuid, "E:ID_FS_TYPE=" + fsType, "E:ID_BUS=usb"};
        if (!label.isEmpty())
            lines << "S:disk/by-label/" + label;
        entry(name, lines, ageS);
        link(uuid, device);
    }
    void link(const QString& uuid, const QString& device)
    {
        const QString at = root_ + "/dev/disk/by-uuid/" + uuid;
        QFile::remove(at);
        QFile::link(device, at);
    }
    void pull(const QString& name, const QString& uuid)
    {
        QFile::remove(udev() + name);
        QFile::remove(root_ + "/dev/disk/by-uuid/" + uuid);
    }
    void setMounts(const QStringList& lines)
    {
        QFile f(mountsFile());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines.join("\n").toUtf8() + "\n");
    }
    QStringList mounts() const
    {
        QFile f(mountsFile());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split("\n", Qt::SkipEmptyParts);
    }

    QStringList takeCommands()
    {
        QMutexLocker lock(&mutex_);
        QStringList out = commands_;
        commands_.clear();
        return out;
    }

    QByteArray blkidOutput;

private:
    platform::CommandResult run(const QString& command)
    {
        QMutexLocker lock(&mutex_);
        commands_ << command;
        platform::CommandResult result;
        result.exitCode = 0;
        const QStringList words = shellWords(command);
        QStringList lines = mounts();
        if (words.value(0) == "mount" && words.size() == 3) {
            lines << QString("%1 %2 vfat rw 0 0").arg(words[1], QString(words[2]).replace(" ", "\\040"));
        } else if (words.value(0) == "umount" && words.size() == 2) {
            for (int i = lines.size() - 1; i >= 0; --i) {
                const QStringList f = lines[i].split(' ');
                if (f.value(0) == words[1] || f.value(1) == words[1]) {
                    lines.removeAt(i);
                    break;
                }
            }
        } else if (words.value(0) == "blkid") {
            result.output = blkidOutput;
        }
        setMounts(lines);
        return result;
    }

    // Splits a command into words, honouring single quotes.
    static QStringList shellWords(const QString& command)
    {
        QStringList words;
        QString word;
        bool quoted = false, any = false;
        for (const QChar ch : command) {
            if (ch == '\'') {
                quoted = !quoted;
                any = true;
            } else if (ch == ' ' && !quoted) {
                if (any)
                    words << word;
                word.clear();
                any = false;
            } else {
                word += ch;
                any = true;
            }
        }
        if (any)
            words << word;
        return words;
    }

    QString root_;
    QMutex mutex_;
    QStringList commands_;
    int stamp_ = 0;
};

} // namespace storagetest

// The disk watcher on a fake udev database, /dev/disk tree and mounts file,
// with a runner that keeps the mounts file like mount and umount.

#include "FakeDisks.h"
#include "TempInstall.h"

#include "storage/images/DiskManager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using storagetest::FakeDisks;

class DiskWatcherTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
        fake_ = std::make_unique<FakeDisks>(path("world"));
        // The system disk: whole disk without UUID, its root partition.
        fake_->entry("b8:0", {"E:ID_BUS=ata"}, 100);
        fake_->entry("b8:2", {"S:disk/by-uuid/SYS-UUID", "E:ID_FS_TYPE=ext4", "E:ID_BUS=ata"}, 100);
        fake_->link("SYS-UUID", "/dev/sda2");
    }
    std::unique_ptr<DiskManager> make()
    {
        auto watcher = std::make_unique<DiskManager>(nullptr, fake_->environment());
        fake_->takeCommands();
        return watcher;
    }
    static UPanInfo listed(const QString& uuid, const QString& label, const QString& device, const QString& mount)
    {
        UPanInfo d;
        d.uuid = uuid;
        d.label = label;
        d.device = device;
        d.bus = "usb";
        d.mountPath = mount;
        return d;
    }
    std::unique_ptr<FakeDisks> fake_;
};

TEST_F(DiskWatcherTest, SticksAreMountedListedAndReportedAndPullingUnmountsThem)
{
    auto watcher = make();
    QSignalSpy changes(watcher.get(), &DiskManager::diskInfoChange);
    watcher->scanOnce();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(fake_->takeCommands().isEmpty());

    fake_->stick("b8:17", "1234-ABCD", "/dev/sdb1", "STICK");
    watcher->scanOnce();
    const UPanInfo first = listed("1234-ABCD", "STICK", "/dev/sdb1", fake_->base());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).value<QVector<UPanInfo>>(), QVector<UPanInfo>{first});
    EXPECT_EQ(fake_->takeCommands(), QStringList{"mount /dev/sdb1 " + fake_->base()});
    EXPECT_TRUE(QDir(fake_->base()).exists());

    fake_->stick("b8:33", "5678-EF01", "/dev/sdc1");
    watcher->scanOnce();
    const UPanInfo second = listed("5678-EF01", "", "/dev/sdc1", fake_->base() + "0");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).value<QVector<UPanInfo>>(), (QVector<UPanInfo>{first, second}));
    EXPECT_EQ(fake_->takeCommands(), QStringList{"mount /dev/sdc1 " + fake_->base() + "0"});
    EXPECT_EQ(watcher->getMountPath(), (QStringList{fake_->base(), fake_->base() + "0"}));

    // Nothing changed: no command, no report.
    watcher->scanOnce();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(fake_->takeCommands(), QStringList{});

    // Mounted twice (someone else mounted it too): one umount per line.
    QStringList mounts = fake_->mounts();
    mounts << "/dev/sdb1 /media/other vfat rw 0 0" << "/dev/sdb10 /media/ten vfat rw 0 0";
    fake_->setMounts(mounts);
    fake_->pull("b8:17", "1234-ABCD");
    watcher->scanOnce();
    EXPECT_EQ(fake_->takeCommands(), (QStringList{"umount /dev/sdb1", "umount /dev/sdb1"}));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).value<QVector<UPanInfo>>(), QVector<UPanInfo>{second});
    EXPECT_TRUE(fake_->mounts().contains("/dev/sdb10 /media/ten vfat rw 0 0"));

    fake_->pull("b8:33", "5678-EF01");
    watcher->scanOnce();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.takeFirst().at(0).value<QVector<UPanInfo>>().isEmpty());
    EXPECT_TRUE(watcher->getMountPath().isEmpty());
}

TEST_F(DiskWatcherTest, AReformattedStickIsReplacedInOnePass)
{
    auto watcher = make();
    fake_->stick("b8:17", "1234-ABCD", "/dev/sdb1");
    watcher->scanOnce();
    fake_->takeCommands();
    QSignalSpy changes(watcher.get(), &DiskManager::diskInfoChange);

    QFile::remove(path("world/dev/disk/by-uuid/1234-ABCD"));
    fake_->stick("b8:17", "9999-0000", "/dev/sdb1", "NEW");
    watcher->scanOnce();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.takeFirst().at(0).value<QVector<UPanInfo>>(),
              QVector<UPanInfo>{listed("9999-0000", "NEW", "/dev/sdb1", fake_->base())});
    EXPECT_EQ(fake_->takeCommands(), (QStringList{"umount /dev/sdb1", "mount /dev/sdb1 " + fake_->base()}));
}

TEST_F(DiskWatcherTest, AnEntryWithoutUuidIsReadAgainOnceItChanges)
{
    auto watcher = make();
    QSignalSpy changes(watcher.get(), &DiskManager::diskInfoChange);
    fake_->entry("b8:16", {"E:ID_BUS=usb"});
    watcher->scanOnce();
    watcher->scanOnce();
    EXPECT_EQ(changes.count(), 0);

    // Formatted without a partition table: the same entry gains a UUID.
    fake_->stick("b8:16", "AAAA-BBBB", "/dev/sdb");
    watcher->scanOnce();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(watcher->get_mountDisk("AAAA-BBBB").device, "/dev/sdb");
}

TEST_F(DiskWatcherTest, MountPointsAndDevicesMatchOnlyTheirOwnLines)
{
    // Left-overs of an earlier run: one line each on base and base0, and a
    // foreign mount whose path merely begins with the base.
    fake_->setMounts({"/dev/sda2 / ext4 rw 0 0", "/dev/sdx1 " + fake_->base() + " vfat rw 0 0",
                      "/dev/sdy1 " + fake_->base() + "0 vfat rw 0 0",
                      "/dev/sdz1 " + fake_->base() + "-data vfat rw 0 0"});
    DiskManager watcher(nullptr, fake_->environment());
    EXPECT_EQ(fake_->takeCommands(), (QStringList{"umount " + fake_->base(), "umount " + fake_->base() + "0"}));

    // A mount path with a space is unescaped from the mounts file and quoted
    // for the shell.
    DiskEnvironment env = fake_->environment();
    env.mountBase = path("world/usb disk");
    DiskManager spaced(nullptr, env);
    fake_->takeCommands();
    fake_->stick("b8:17", "1234-ABCD", "/dev/sdb1");
    spaced.scanOnce();
    EXPECT_EQ(fake_->takeCommands(),
              QStringList{"mount /dev/sdb1 '" + path("world/usb disk") + "'"});
    EXPECT_EQ(spaced.getMountPath(), QStringList{path("world/usb disk")});
}

TEST_F(DiskWatcherTest, ASixthDiskStaysUnlistedAndUnmounted)
{
    auto watcher = make();
    for (int i = 0; i < 6; ++i)
        fake_->stick(QString("b8:%1").arg(17 + 16 * i), QString("0000-000%1").arg(i), QString("/dev/sd%11").arg(QChar('b' + i)));
    watcher->scanOnce();
    watcher->scanOnce();
    const QStringList points = watcher->getMountPath();
    EXPECT_EQ(points.size(), 5);
    for (const QString& point : DiskEnvironment(fake_->environment()).mountPoints())
        EXPECT_TRUE(points.contains(point)) << point.toStdString();
    EXPECT_EQ(fake_->takeCommands().filter("mount /dev/").size(), 5);
    EXPECT_EQ(watcher->diskCount(), 5);
}

TEST_F(DiskWatcherTest, TheSystemDiskIsFoundAndOnlyItsPartitionsAreIgnored)
{
    struct Case {
        const char* what;
        QStringList mounts;
        bool withExt4;
        QString systemDisk;
        bool stickPresentAtStartMounted;
        bool ext4StickMounted;
    };
    const Case cases[] = {
        {"root on a block device", {"/dev/sda2 / ext4 rw 0 0"}, true, "/dev/sda", true, true},
        {"root on overlay: the ext4 rule", {"overlay / overlay rw 0 0"}, true, "/dev/sdc", true, false},
        {"root unknown: nothing ignored", {"overlay / overlay rw 0 0"}, false, "", true, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fake_ = std::make_unique<FakeDisks>(path(QString("world-%1").arg(t.what[5])));
        fake_->setMounts(t.mounts);
        fake_->entry("b8:2", {"S:disk/by-uuid/SYS-UUID", "E:ID_BUS=ata"}, 200);
        fake_->link("SYS-UUID", "/dev/sda2");
        // A vfat stick present at start and an ext4 USB disk, read last.
        fake_->stick("b8:17", "1111-2222", "/dev/sdb1", "", "vfat", 100);
        if (t.withExt4)
            fake_->stick("b8:33", "EXT4-UUID", "/dev/sdc1", "", "ext4", 150);
        DiskManager watcher(nullptr, fake_->environment());
        EXPECT_EQ(watcher.systemDisk(), t.systemDisk);
        EXPECT_FALSE(watcher.ignoredEntries().contains("b8:17"));
        watcher.scanOnce();
        EXPECT_EQ(!watcher.get_mountDisk("1111-2222").mountPath.isEmpty(), t.stickPresentAtStartMounted);
        if (t.withExt4) {
            EXPECT_EQ(!watcher.get_mountDisk("EXT4-UUID").mountPath.isEmpty(), t.ext4StickMounted);
        }
    }
}

TEST_F(DiskWatcherTest, FindAUTakesAUsbPartitionOnlyAfterTheSystemDisk)
{
    struct Case {
        const char* what;
        QByteArray blkid;
        QStringList mountsBefore;
        QString result;
        QStringList commands;
    };
    const QString base = fake_->base();
    const QByteArray ext4 = "/dev/sda2: UUID=\"abc\" TYPE=\"ext4\"\n";
    const QByteArray usb = "/dev/sdb1: LABEL=\"STICK\" UUID=\"1234-ABCD\" TYPE=\"vfat\"\n";
    const Case cases[] = {
        {"USB line before the ext4 line", usb + ext4, {}, "", {"blkid"}},
        {"USB line after the ext4 line", ext4 + usb, {}, base, {"blkid", "mount /dev/sdb1 " + base}},
        {"already on the base", ext4 + usb, {"/dev/sdb1 " + base + " vfat rw 0 0"}, base,
         {"blkid", "umount " + base, "mount /dev/sdb1 " + base}},
        {"a partition of the system disk only", ext4 + "/dev/sda1: TYPE=\"vfat\"\n", {}, "", {"blkid"}},
        {"nothing printed", "", {}, "", {"blkid"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        fake_->setMounts(QStringList{"/dev/sda2 / ext4 rw 0 0"} + t.mountsBefore);
        fake_->blkidOutput = t.blkid;
        EXPECT_EQ(FindAU(fake_->environment()), t.result);
        EXPECT_EQ(fake_->takeCommands(), t.commands);
    }
}

TEST_F(DiskWatcherTest, TheLoopReportsFromItsOwnThread)
{
    auto watcher = make();
    QSignalSpy changes(watcher.get(), &DiskManager::diskInfoChange);
    watcher->start();
    fake_->stick("b8:17", "1234-ABCD", "/dev/sdb1");
    EXPECT_TRUE(changes.wait(3000));
    watcher->stop();
    EXPECT_EQ(watcher->getMountPath(), QStringList{fake_->base()});
}

} // namespace

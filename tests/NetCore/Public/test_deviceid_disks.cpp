// The device identity on real block devices: a system disk (an ext4 loop
// image mounted under the test's folder, in a mount namespace of the test's
// own, holding the installation folder) and an ext4 stick attached and
// detached beside it. The identity is the system disk's whatever the stick
// does. Root only (loop devices, mounts); skipped with a message otherwise.

#include "TempInstall.h"
#include "SmallFileSystem.h"

#include "NetCore/Public/publictools.h"
#include "platform/CommandRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

// The test's own commands run for real (the recording runner would only
// log losetup and mount).
platform::CommandResult realRun(const QString& command, int timeoutMs = 30000)
{
    const bool recording = platform::CommandRunner::recording();
    platform::CommandRunner::setRecording(false);
    const platform::CommandResult result = platform::CommandRunner::run(command, timeoutMs);
    platform::CommandRunner::setRecording(recording);
    return result;
}

bool canRun(const char* tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }

class Cleanup {
public:
    ~Cleanup()
    {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
            (*it)();
    }
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

class DeviceIdDisksTest : public moldtest::TempInstallTest {
protected:
    // An ext4 image of 8 MiB with the given UUID, attached to a free loop
    // device; its path, or "" (then `why` tells).
    QString attachExt4(const QString& name, const QString& uuid, Cleanup& cleanup, QString* why)
    {
        const QString image = path(name);
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(8) << 20)) {
            *why = "cannot make " + image;
            return QString();
        }
        f.close();
        const platform::CommandResult mkfs = realRun("mkfs.ext4 -q -F -U " + uuid + " '" + image + "'");
        if (mkfs.exitCode != 0) {
            *why = "mkfs.ext4: " + QString::fromUtf8(mkfs.output);
            return QString();
        }
        const platform::CommandResult attach = realRun("losetup -f --show '" + image + "'");
        const QString loop = QString::fromUtf8(attach.output).trimmed();
        if (attach.exitCode != 0 || !loop.startsWith("/dev/loop")) {
            *why = "losetup: " + QString::fromUtf8(attach.output);
            return QString();
        }
        // Detached at the end unless the test did it (the number may be
        // someone else's by then).
        cleanup.add([loop, image] {
            if (realRun("losetup -j '" + image + "'").output.startsWith(loop.toUtf8() + ':'))
                realRun("losetup -d " + loop);
        });
        return loop;
    }

    // The identity's disk source as the program takes it, with the
    // installation folder given.
    QString systemUuid(const QString& folder)
    {
        SystemDisk disk = systemDisk();
        disk.folder = QFileInfo(folder).canonicalFilePath();
        return found_diskuuid_by_blkid(
                [](const QString& command, int) { return platform::CommandRunner::run(command, 10000).output; },
                disk);
    }
};

TEST_F(DeviceIdDisksTest, AStickComingAndGoingLeavesTheSystemDisksUuid)
{
    QString why;
    if (geteuid() != 0 || !canRun("losetup") || !canRun("blkid") || !canRun("mkfs.ext4"))
        why = "needs root, losetup, blkid and mkfs.ext4";
    else if (!moldtest::SmallFileSystem::enterOwnMounts(&why))
        why = "no mount namespace of its own: " + why;
    if (!why.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        GTEST_SKIP() << qPrintable(why);
    }
    Cleanup cleanup;
    const QString systemId = "7c1d3e2a-55aa-4b1c-8e0f-9f1e2d3c4b5a";
    const QString system = attachExt4("system.img", systemId, cleanup, &why);
    if (system.isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(why));
        GTEST_SKIP() << qPrintable(why);
    }
    const QString root = path("system");
    QDir().mkpath(root);
    const platform::CommandResult mount = realRun("mount " + system + " '" + root + "'");
    ASSERT_EQ(mount.exitCode, 0) << mount.output.constData();
    cleanup.add([root] { realRun("umount -l '" + root + "'"); });
    const QString folder = root + "/mold";
    ASSERT_TRUE(QDir().mkpath(folder));

    ASSERT_EQ(systemUuid(folder), systemId) << "the file system holding the installation folder";

    // A stick with an ext4 file system comes, is mounted, and goes.
    Cleanup stickCleanup;
    const QString stick = attachExt4("stick.img", "0d0e0f10-1112-4314-9516-171819202122", stickCleanup, &why);
    ASSERT_FALSE(stick.isEmpty()) << qPrintable(why);
    EXPECT_EQ(systemUuid(folder), systemId) << "with the stick attached";
    const QString stickPoint = path("usb");
    QDir().mkpath(stickPoint);
    ASSERT_EQ(realRun("mount " + stick + " '" + stickPoint + "'").exitCode, 0);
    EXPECT_EQ(systemUuid(folder), systemId) << "with the stick mounted";
    ASSERT_EQ(realRun("umount '" + stickPoint + "'").exitCode, 0);
    realRun("losetup -d " + stick);
    EXPECT_EQ(systemUuid(folder), systemId) << "with the stick gone";
}

} // namespace

// The watcher and the mirror on real file systems: disk images the test
// makes, a loop device, mounts under a temporary base. Needs root; every
// mount and loop device is undone at the end, also when a case fails. The
// host's own disks are never touched.

#include "StorageTestSupport.h"
#include "TempInstall.h"
#include "MessageCapture.h"

#include "storage/images/Copy2MoveDisk.h"
#include "storage/images/DiskManager.h"
#include "storage/images/StorageFiles.h"

#include "platform/CommandRunner.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

using storagetest::WriterHarness;
using storagetest::decodes;

const QDateTime kTime(QDate(2024, 3, 5), QTime(14, 22, 9));

// Runs a command of the test's own for real (the recording runner would
// only log mount and losetup).
platform::CommandResult realRun(const QString& command, int timeoutMs = 30000)
{
    platform::CommandRunner::setRecording(false);
    const platform::CommandResult result = platform::CommandRunner::run(command, timeoutMs);
    platform::CommandRunner::setRecording(true);
    return result;
}

bool mountedAt(const QString& point)
{
    const QVector<storage::MountEntry> mounts = storage::readMounts("/proc/mounts");
    return std::any_of(mounts.cbegin(), mounts.cend(), [&](const storage::MountEntry& m) { return m.mountPoint == point; });
}

// Undoes, in reverse order, whatever a case set up.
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

void unmountAll(const QString& point)
{
    for (int i = 0; i < 5 && mountedAt(point); ++i)
        realRun("umount -l " + storage::shellWord(point));
}

class RealDiskTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
    }
    // An image file of sizeMiB made with mkfs (arguments before the file).
    bool makeImage(const QString& file, int sizeMiB, const QString& mkfs)
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(sizeMiB) << 20))
            return false;
        f.close();
        return realRun(mkfs + " " + storage::shellWord(file)).exitCode == 0;
    }
    static bool canRun(const char* tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); }
    static void skipped() { std::printf("needs root and a loop device: skipped\n"); }
};

class FuseFat {
public:
    bool start(const QString& image, const QString& point)
    {
        QDir().mkpath(point);
        process_.setProgram(QStandardPaths::findExecutable("fusefat"));
        process_.setArguments({"-f", "-o", "rw+", image, point});
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(3000))
            return false;
        point_ = point;
        return moldtest::waitFor([&] { return mountedAt(point); });
    }
    // Pulls the disk: the FUSE driver this test started dies, by its pid.
    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(3000);
        }
    }
    void stop()
    {
        if (!point_.isEmpty())
            unmountAll(point_);
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                kill();
        }
    }
    ~FuseFat() { stop(); }

private:
    QProcess process_;
    QString point_;
};

TEST_F(RealDiskTest, WatcherMountsAndUnmountsALoopDisk)
{
    if (geteuid() != 0 || !canRun("losetup") || !canRun("blkid")) {
        skipped();
        GTEST_SKIP();
    }
    Cleanup cleanup;
    // vfat where the kernel has it, else ext2.
    QFile filesystems("/proc/filesystems");
    const bool vfat = filesystems.open(QIODevice::ReadOnly) && filesystems.readAll().contains("\tvfat");
    const QString mkfs = vfat && canRun("mkfs.vfat") ? "mkfs.vfat -i 5A5A1234" : "mkfs.ext2 -q -F";
    const QString image = path("stick.img");
    if (!makeImage(image, 16, mkfs)) {
        skipped();
        GTEST_SKIP();
    }
    const platform::CommandResult attach = realRun("losetup -f --show " + storage::shellWord(image));
    const QString loop = QString::fromUtf8(attach.output).trimmed();
    if (attach.exitCode != 0 || !loop.startsWith("/dev/loop")) {
        skipped();
        GTEST_SKIP();
    }
    cleanup.add([loop] { realRun("losetup -d " + loop); });
    const QString uuid = QString::fromUtf8(realRun("blkid -p -s UUID -o value " + loop).output).trimmed();
    ASSERT_FALSE(uuid.isEmpty());

    // The fake database entry and link point at the loop device; mounts are
    // the real ones, under the test's own base.
    QDir().mkpath(path("udev"));
    QDir().mkpath(path("dev/disk/by-uuid"));
    QFile::link(loop, path("dev/disk/by-uuid/" + uuid));
    DiskEnvironment env;
    env.udevData = path("udev/");
    env.devDisk = path("dev/disk");
    env.mountsFile = "/proc/mounts";
    env.mountBase = path("mnt");
    for (const QString& point : env.mountPoints())
        cleanup.add([point] { unmountAll(point); });
    QStringList refused;
    const QStringList points = env.mountPoints();
    env.run = [&](const QString& command, int timeoutMs) {
        bool allowed = command == "umount " + loop;
        for (const QString& point : points)
            allowed = allowed || command == "mount " + loop + " " + point || command == "umount " + point;
        if (!allowed) {
            refused << command;
            return platform::CommandResult{};
        }
        return realRun(command, timeoutMs);
    };

    DiskManager watcher(nullptr, env);
    QSignalSpy changes(&watcher, &DiskManager::diskInfoChange);
    QFile entry(path("udev/b8:17"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("S:disk/by-uuid/" + uuid + "\nS:disk/by-label/STICK\nE:ID_BUS=usb\n").toUtf8());
    entry.close();

    watcher.scanOnce();
    ASSERT_EQ(changes.count(), 1);
    const auto listed = changes.takeFirst().at(0).value<QVector<UPanInfo>>();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].device, loop);
    EXPECT_EQ(listed[0].mountPath, env.mountBase);
    EXPECT_EQ(QString::fromUtf8(realRun("findmnt -n -o SOURCE " + env.mountBase).output).trimmed(), loop);

    QFile::remove(entry.fileName());
    watcher.scanOnce();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.takeFirst().at(0).value<QVector<UPanInfo>>().isEmpty());
    EXPECT_TRUE(realRun("findmnt -n -o SOURCE " + env.mountBase).output.trimmed().isEmpty());
    EXPECT_TRUE(refused.isEmpty()) << refused.join(" | ").toStdString();
}

// The writer feeding the mirror with full-size pictures on a FAT disk image.
class MirrorOnFatTest : public RealDiskTest {
protected:
    void SetUp() override
    {
        RealDiskTest::SetUp();
        if (geteuid() != 0 || !canRun("mkfs.vfat") || !canRun("fusefat") || !QFile::exists("/dev/fuse")) {
            skipped();
            GTEST_SKIP();
        }
        harness_ = std::make_unique<WriterHarness>(path(""), 2, 2, 2448, 2048);
    }
    void TearDown() override
    {
        if (mirror_)
            mirror_->stop(3000);
        mirror_.reset();
        harness_.reset();
        RealDiskTest::TearDown();
    }
    // Mirror on point (uuid 1234-ABCD) and a writer whose clock moves one
    // second per picture.
    SaveFialImageThread* makeWriterAndMirror(const QString& point)
    {
        mirror_ = std::make_unique<Copy2MoveDisk>();
        mirror_->setClock([] { return kTime; });
        UPanInfo disk;
        disk.uuid = "1234-ABCD";
        disk.mountPath = point;
        mirror_->diskInfoChange({disk});
        mirror_->start();
        WriterSettings s = harness_->settings();
        s.clock = [this] { return kTime.addSecs(seconds_++); };
        auto collect = s.mirror;
        s.mirror = [this, collect](const QString& folder, const QString& name, const QImage& picture) {
            collect(folder, name, picture);
            mirror_->add_map_actqueue(folder, name, picture);
        };
        writer_ = std::make_unique<SaveFialImageThread>(s);
        return writer_.get();
    }
    // A noisy picture (a few hundred KiB as JPEG).
    void raiseNoisy(int c, int d, int kind, int seed)
    {
        harness_->raise(c, d, kind);
        QMutexLocker lock(pMutexSaveFail);
        auto* words = reinterpret_cast<quint32*>(gpFailImage[c][2 * d + kind]);
        quint32 x = 2463534242u + quint32(seed);
        for (int i = 0; i < 2448 * 2048; i += 3) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            words[i] = 0xff000000u | (x & 0xffffffu);
        }
    }
    // Every "*.jpg" under folder decodes; returns how many there are.
    static int checkAllDecode(const QString& folder)
    {
        int n = 0;
        QDirIterator it(folder, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            EXPECT_TRUE(decodes(file)) << file.toStdString();
            ++n;
        }
        return n;
    }
    // Every report names an existing, decodable local file.
    void checkReports()
    {
        const auto reports = harness_->takeReports();
        for (const auto& r : reports) {
            EXPECT_TRUE(QFile::exists(r.path)) << r.path.toStdString();
            EXPECT_TRUE(r.path.startsWith(path("alarmimage/")));
        }
        EXPECT_EQ(checkAllDecode(path("alarmimage")), reports.size());
    }
    bool waitIdle() { return storagetest::waitMirrorIdle(*mirror_); }

    std::unique_ptr<WriterHarness> harness_;
    std::unique_ptr<Copy2MoveDisk> mirror_;
    std::unique_ptr<SaveFialImageThread> writer_;
    int seconds_ = 0;
};

TEST_F(MirrorOnFatTest, PicturesLayoutPurgeAndAPulledDisk)
{
    const QString image = path("usb.img"), point = path("mnt");
    ASSERT_TRUE(makeImage(image, 64, "mkfs.vfat -i 1234ABCD"));
    auto fat = std::make_unique<FuseFat>();
    if (!fat->start(image, point)) {
        skipped(); // no FUSE mounts in this environment
        GTEST_SKIP();
    }
    const QString monitor = point + "/monitor_1234-ABCD";
    for (int d = 1; d <= 31; ++d)
        QDir().mkpath(monitor + QString("/202401%1").arg(d, 2, 10, QChar('0')));
    SaveFialImageThread* writer = makeWriterAndMirror(point);

    raiseNoisy(1, 0, 1, 1);
    writer->passOnce();
    ASSERT_TRUE(waitIdle());
    const QString first = monitor + "/20240305/camera2/detect1/OK/2024-03-05_14.22.09.jpg";
    EXPECT_TRUE(decodes(first)) << first.toStdString();
    QStringList days = QDir(monitor).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(days.size(), 31);
    EXPECT_FALSE(days.contains("20240101"));

    // Pulled in the middle of a burst: the driver dies, the watcher's report
    // follows. Nothing hangs and nothing lands under the bare mount point.
    QSignalSpy state(mirror_.get(), &Copy2MoveDisk::diskStateChange);
    QSignalSpy told(mirror_.get(), &Copy2MoveDisk::mirrorCannotWrite);
    for (int i = 0; i < 4; ++i)
        raiseNoisy(i % 2, i / 2, 0, 10 + i);
    writer->passOnce();
    // The disk goes once the mirror has taken the first picture of the burst.
    ASSERT_TRUE(moldtest::waitFor([&] { return mirror_->queued() < 4; }));
    fat->kill();
    mirror_->diskInfoChange({});
    mirror_->stop(moldtest::kWaitMs);
    EXPECT_FALSE(mirror_->isRunning());
    ASSERT_EQ(state.count(), 1);
    EXPECT_FALSE(state.at(0).at(0).toBool());
    EXPECT_EQ(told.count(), 0) << "a pulled disk is told as pulled, not as a disk that takes no picture";
    unmountAll(point);
    EXPECT_TRUE(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Attached again: whatever made it onto the disk decodes.
    fat = std::make_unique<FuseFat>();
    ASSERT_TRUE(fat->start(image, point));
    EXPECT_GE(checkAllDecode(monitor), 1);
    fat->stop();
    checkReports();
}

// An 8 MB FAT disk holds one or two 5 MP pictures: it keeps the newest NG
// picture, whole, its oldest NG pictures of the day making room, and no
// write fails. The OK pictures find the disk held by NG pictures and are not
// written.
TEST_F(MirrorOnFatTest, AFullDiskKeepsTheNewestPictureAndLeavesNoTruncatedOne)
{
    const QString image = path("small.img"), point = path("mnt");
    ASSERT_TRUE(makeImage(image, 8, "mkfs.vfat -i 1234ABCD"));
    FuseFat fat;
    if (!fat.start(image, point)) {
        skipped(); // no FUSE mounts in this environment
        GTEST_SKIP();
    }
    SaveFialImageThread* writer = makeWriterAndMirror(point);
    moldtest::MessageCapture capture;
    int seed = 100;
    for (int round = 0; round < 8; ++round) {
        for (int c = 0; c < 2; ++c)
            for (int d = 0; d < 2; ++d)
                raiseNoisy(c, d, round % 2, seed++);
        writer->passOnce();
        writer->passOnce();
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_GE(capture.count("of the oldest pictures removed"), 1) << "the image never filled up";
    EXPECT_EQ(capture.count("USB mirror: cannot"), 0) << capture.lines().join("\n").toStdString();
    const int onDisk = checkAllDecode(point);
    EXPECT_GT(onDisk, 0);
    EXPECT_LT(onDisk, 32);
    // The last NG picture the writer handed over is among them.
    const QStringList ng = harness_->mirrored.filter("/NG/");
    ASSERT_FALSE(ng.isEmpty());
    const QString local = ng.last();
    const QString last = point + "/monitor_1234-ABCD/20240305/" + local.mid(local.indexOf("alarmimage/") + 11) + ".jpg";
    EXPECT_TRUE(QFileInfo::exists(last)) << last.toStdString();
    checkReports();
}

} // namespace

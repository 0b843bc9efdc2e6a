#include "SmallFileSystem.h"

#include "platform/StorageSpace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace moldtest {

namespace {

const char kFiller[] = "filler.bin";

int gOwnMounts = -1; // -1 not tried, 0 failed, 1 done
QString gWhy;

} // namespace

bool SmallFileSystem::enterOwnMounts(QString* why)
{
    if (gOwnMounts < 0) {
        if (::geteuid() != 0) {
            gOwnMounts = 0;
            gWhy = QStringLiteral("not root");
        } else if (::unshare(CLONE_NEWNS) != 0) {
            gOwnMounts = 0;
            gWhy = QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            // Without this a mount could still reach the host's tree.
            gOwnMounts = 0;
            gWhy = QStringLiteral("private mounts: ") + QString::fromLocal8Bit(std::strerror(errno));
        } else {
            gOwnMounts = 1;
        }
    }
    if (why)
        *why = gWhy;
    return gOwnMounts == 1;
}

SmallFileSystem::~SmallFileSystem()
{
    unmount();
}

bool SmallFileSystem::mount(const QString& dir, qint64 bytes, QString* why)
{
    if (!enterOwnMounts(why))
        return false;
    QDir().mkpath(dir);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("moldtest", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        if (why)
            *why = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    dir_ = dir;
    mounted_ = true;
    return true;
}

void SmallFileSystem::unmount()
{
    if (!mounted_)
        return;
    ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    mounted_ = false;
}

bool SmallFileSystem::setReadOnly(bool readOnly, QString* why)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (!mounted_ || ::mount(nullptr, QFile::encodeName(dir_).constData(), nullptr, flags, nullptr) != 0) {
        if (why)
            *why = QStringLiteral("remount: ") + QString::fromLocal8Bit(std::strerror(mounted_ ? errno : EINVAL));
        return false;
    }
    return true;
}

bool SmallFileSystem::fill()
{
    const QByteArray file = QFile::encodeName(QDir(dir_).filePath(QLatin1String(kFiller)));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static char block[64 * 1024];
    std::memset(block, 'x', sizeof block);
    // Big blocks first, then single bytes for the last page.
    for (size_t size : {sizeof block, size_t(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, block, size);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
    }
    ::close(fd);
    return freeBytes() < 4096;
}

void SmallFileSystem::release()
{
    QFile::remove(QDir(dir_).filePath(QLatin1String(kFiller)));
}

void SmallFileSystem::release(qint64 bytes)
{
    QFile filler(QDir(dir_).filePath(QLatin1String(kFiller)));
    filler.resize(qMax<qint64>(0, filler.size() - bytes));
}

qint64 SmallFileSystem::freeBytes() const
{
    struct statvfs s;
    if (::statvfs(QFile::encodeName(dir_).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bfree) * qint64(s.f_frsize);
}

bool SmallFileSystem::enterOwnMountsBeforeTests()
{
    class OwnMounts : public ::testing::Environment {
    public:
        void SetUp() override { enterOwnMounts(); }
    };
    ::testing::AddGlobalTestEnvironment(new OwnMounts);
    return true;
}

bool setKept(const QString& file, bool kept)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = kept ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

platform::StorageSpace* watchDisk(const QString& dir)
{
    platform::StorageSpace* space = platform::StorageSpace::instance();
    space->reset();
    space->setFolder(dir);
    space->setThresholds(64 * 1024, 256 * 1024);
    space->setCheckInterval(50);
    return space;
}

} // namespace moldtest

#include "platform/DeviceFile.h"

#include "platform/CommandRunner.h"
#include "platform/RequestLog.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

QMutex gMutex;              // guards gOpen and the log file
QHash<int, QString> gOpen;  // descriptor -> device path

void appendLog(const QString& text)
{
    appendRequestLog(DeviceFile::logPath(), "RECORDED", text);
}

} // namespace

int DeviceFile::open(const QString& path)
{
    QMutexLocker lock(&gMutex);
    const bool record = CommandRunner::recording();
    if (record)
        appendLog("open " + path);
    const QByteArray target = record ? QByteArray("/dev/null") : path.toLocal8Bit();
    int fd;
    do {
        fd = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        gOpen.insert(fd, path);
    return fd;
}

int DeviceFile::ioctl(int fd, unsigned long request)
{
    QMutexLocker lock(&gMutex);
    const auto it = gOpen.constFind(fd);
    if (it == gOpen.constEnd())
        return -1;
    if (CommandRunner::recording()) {
        const QString hex = QString::number(qulonglong(request), 16).toUpper();
        appendLog("ioctl " + it.value() + " 0x" + hex.rightJustified(8, '0'));
        return 0;
    }
    return ::ioctl(fd, request);
}

void DeviceFile::close(int fd)
{
    QMutexLocker lock(&gMutex);
    if (gOpen.remove(fd) > 0)
        ::close(fd);
}

QString DeviceFile::logPath() { return QStringLiteral("./device_requests.log"); }

QStringList DeviceFile::loggedRequests()
{
    QMutexLocker lock(&gMutex);
    return readRequestLog(logPath());
}

} // namespace platform

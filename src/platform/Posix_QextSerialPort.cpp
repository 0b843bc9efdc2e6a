#include "platform/Posix_QextSerialPort.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

Posix_QextSerialPort::Posix_QextSerialPort(const QString& name, QueryMode mode)
    : QextSerialBase(name, mode)
{
}

Posix_QextSerialPort::~Posix_QextSerialPort()
{
    close();
}

bool Posix_QextSerialPort::open(OpenMode mode)
{
    if (isOpen())
        return true;
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((mode & ReadWrite) == ReadWrite)
        flags |= O_RDWR;
    else if (mode & WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    const QByteArray path = port_.toLocal8Bit();
    int fd;
    do {
        fd = ::open(path.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        setErrorString(QStringLiteral("not a terminal device"));
        return false;
    }
    fd_ = fd;
    if (!applySettings()) {
        const QString err = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        setErrorString(err);
        return false;
    }
    tcflush(fd_, TCIOFLUSH);
    // The device does its own queueing; QIODevice must not buffer ahead,
    // or bytesAvailable and read would disagree with the line.
    return QIODevice::open(mode | Unbuffered);
}

void Posix_QextSerialPort::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (isOpen())
        QIODevice::close();
}

bool Posix_QextSerialPort::applySettings()
{
    if (fd_ < 0)
        return true; // stored; applied at open
    termios tio;
    if (tcgetattr(fd_, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Only the values in the enumerations exist, so each setting maps to
    // one termios value.
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= CS8;
    tio.c_cflag &= ~(PARENB | PARODD);
    tio.c_cflag &= ~CSTOPB;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never block in the kernel; the time-out is applied by poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd_, TCSANOW, &tio) == 0;
}

void Posix_QextSerialPort::setBaudRate(BaudRateType rate)
{
    settings_.BaudRate = rate;
    applySettings();
}

void Posix_QextSerialPort::setDataBits(DataBitsType bits)
{
    settings_.DataBits = bits;
    applySettings();
}

void Posix_QextSerialPort::setParity(ParityType parity)
{
    settings_.Parity = parity;
    applySettings();
}

void Posix_QextSerialPort::setStopBits(StopBitsType bits)
{
    settings_.StopBits = bits;
    applySettings();
}

void Posix_QextSerialPort::setFlowControl(FlowType flow)
{
    settings_.FlowControl = flow;
    applySettings();
}

void Posix_QextSerialPort::setTimeout(long millisec)
{
    settings_.Timeout_Millisec = millisec < 0 ? 0 : millisec;
}

qint64 Posix_QextSerialPort::bytesAvailable() const
{
    if (fd_ < 0)
        return 0;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0 || n < 0)
        n = 0;
    return n + QIODevice::bytesAvailable();
}

bool Posix_QextSerialPort::waitForReadyRead(int msecs)
{
    if (fd_ < 0)
        return false;
    if (bytesAvailable() > 0)
        return true;
    if (msecs <= 0)
        return false;
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += msecs / 1000;
    end.tv_nsec += long(msecs % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec += 1;
        end.tv_nsec -= 1000000000L;
    }
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long leftNs = (long long)(end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
        if (leftNs <= 0)
            return false;
        const timespec left{time_t(leftNs / 1000000000LL), long(leftNs % 1000000000LL)};
        pollfd p{fd_, POLLIN, 0};
        const int r = ::ppoll(&p, 1, &left, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // A hang-up or error without data would report ready for ever.
        return (p.revents & POLLIN) && bytesAvailable() > 0;
    }
}

int Posix_QextSerialPort::waitFor(short events) const
{
    pollfd p{fd_, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, int(settings_.Timeout_Millisec));
    } while (r < 0 && errno == EINTR);
    return r;
}

qint64 Posix_QextSerialPort::readData(char* data, qint64 maxSize)
{
    if (fd_ < 0)
        return -1;
    if (maxSize <= 0)
        return 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = ::read(fd_, data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        if (attempt == 0 && waitFor(POLLIN) <= 0)
            return 0;
    }
    return 0;
}

qint64 Posix_QextSerialPort::writeData(const char* data, qint64 size)
{
    if (fd_ < 0)
        return -1;
    qint64 done = 0;
    bool waited = false;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return done > 0 ? done : -1;
        }
        // Output queue full: wait once for room, then give up on the rest.
        if (waited || waitFor(POLLOUT) <= 0)
            break;
        waited = true;
    }
    return done;
}

#pragma once
// Character devices of the panel computer that the program drives with
// ioctl requests (the LED and backlight device /dev/led).
//
// With the command runner's recording switch on (CommandRunner::recording(),
// e.g. environment MOLD_RECORD_COMMANDS=1) no real device is touched: open()
// logs the request and hands out a descriptor of /dev/null in place of the
// device, and ioctl() only logs. The log is ./device_requests.log in the
// working folder, one line per request:
//     "<yyyy-MM-dd hh:mm:ss.zzz> RECORDED open /dev/led"
//     "<yyyy-MM-dd hh:mm:ss.zzz> RECORDED ioctl /dev/led 0x5A018B00"
//
// ioctl() acts only on descriptors that open() handed out and that are still
// open, so a stale or uninitialised descriptor never reaches another file.

#include <QString>
#include <QStringList>

namespace platform {

class DeviceFile {
public:
    // Opens the device for reading and writing. Returns the descriptor, or
    // -1 when it does not open.
    static int open(const QString& path);
    // Issues `request` without a third argument. Returns ioctl's result, 0
    // for a recorded request, -1 for a descriptor not handed out by open().
    static int ioctl(int fd, unsigned long request);
    static void close(int fd);

    static QString logPath();
    static QStringList loggedRequests();
};

} // namespace platform

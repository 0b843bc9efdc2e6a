#include "app/io/PanelControl.h"

#include "platform/CommandRunner.h"
#include "platform/DeviceFile.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>

#include <cstdio>
#include <cstdlib>

QString linux_kernel_proc_version;
int gfLED = -1;
int* gpScreenOff = nullptr;

namespace {

unsigned char gLedByte = 0xFF;

} // namespace

void LCDOnOff(int on)
{
    static const QRegularExpression sysfsKernel(
            QStringLiteral("^Linux version 6.\\d+\\.\\d+-\\d+-generic*"));
    const bool sysfs = sysfsKernel.match(linux_kernel_proc_version).hasMatch();
    qInfo() << "LCDOnOff isOn" << on << sysfs;
    if (sysfs) {
        platform::CommandRunner::system(
                on ? QStringLiteral("echo 0 > /sys/class/backlight/intel_backlight/bl_power")
                   : QStringLiteral("echo 1 > /sys/class/backlight/intel_backlight/bl_power"));
    } else if (gfLED >= 0) {
        platform::DeviceFile::ioctl(gfLED, on ? kLedReqBacklightOn : kLedReqBacklightOff);
    }
    if (gpScreenOff)
        *gpScreenOff = on ? 0 : 1;
}

void LEDOnOff(int index, int on)
{
    if (index < 0 || index > 7)
        return;
    if (on & 1)
        gLedByte = static_cast<unsigned char>(gLedByte | (1u << index));
    else
        gLedByte = static_cast<unsigned char>(gLedByte & ~(1u << index));
    if (gfLED >= 0)
        platform::DeviceFile::ioctl(gfLED, kLedReqLeds + gLedByte);
}

void StopWTD()
{
    QThread::sleep(1);
}

namespace {

std::function<void(int)>& exitPreparation()
{
    static std::function<void(int)> prepare;
    return prepare;
}

} // namespace

void setExitPreparation(std::function<void(int status)> prepare)
{
    exitPreparation() = std::move(prepare);
}

void Exit(int status)
{
    StopWTD();
    if (exitPreparation())
        exitPreparation()(status);
    std::fflush(nullptr);
    std::exit(status);
}

QString funcNumberToQString(int d, int t)
{
    return QString("D%1_T%2").arg(d).arg(t);
}

qint64 CaclTime()
{
    static QElapsedTimer stamp;
    static struct {
        qint64 sum = 0, count = 0, max = 0, min = 0, last = 0, beforeLast = 0;
    } stats;
    qint64 ms = 0;
    if (stamp.isValid()) {
        ms = stamp.restart();
        stats.sum += ms;
        ++stats.count;
        if (stats.count == 1 || ms > stats.max)
            stats.max = ms;
        if (stats.count == 1 || ms < stats.min)
            stats.min = ms;
        stats.beforeLast = stats.last;
        stats.last = ms;
    } else {
        stamp.start();
    }
    std::printf("%lld\n", static_cast<long long>(ms));
    std::fflush(stdout);
    return ms;
}

unsigned char LEDByte() { return gLedByte; }

void LEDResetByte() { gLedByte = 0xFF; }

#pragma once
// Backlight, LEDs and program exit of the touch-panel computer.
//
// The backlight is switched one of two ways, chosen by the kernel version
// text: on a 6.x generic kernel through the graphics driver's sysfs file (a
// shell command through platform::CommandRunner), otherwise by ioctl
// requests on /dev/led, which also drives the LEDs. /dev/led is reached
// through platform::DeviceFile, so in recording mode its requests are only
// logged (./device_requests.log), and the sysfs command only appears in the
// command runner's log.
//
// Start-up reads /proc/version into linux_kernel_proc_version and opens the
// LED device: gfLED = platform::DeviceFile::open("/dev/led").
// All functions run in the GUI thread.

#include <QString>

#include <functional>

// Text of /proc/version, read once at start-up.
extern QString linux_kernel_proc_version;
// Descriptor of /dev/led; requests are issued while it is >= 0 (0 is a valid
// descriptor). -1 until start-up opens the device.
extern int gfLED;
// The main window points this at its screenOff member (1 while the backlight
// is off); LCDOnOff keeps it up to date. Null: nothing to update.
extern int* gpScreenOff;

// /dev/led requests (issued without a third argument).
constexpr unsigned long kLedReqBacklightOn = 0x5A018B00UL;
constexpr unsigned long kLedReqBacklightOff = 0x5A018A00UL;
constexpr unsigned long kLedReqLeds = 0x5A018000UL; // plus the LED byte

// Backlight on (non-zero) or off (0); sets *gpScreenOff to 0 or 1 whether or
// not the switch worked.
void LCDOnOff(int on);
// Sets LED `index` (0..7; others are refused) to the lowest bit of `on` and
// sends all eight LED states. The LED byte starts with every bit set.
void LEDOnOff(int index, int on);
// Waits 1 s; called on the way to every reboot, power-off and exit.
void StopWTD();
// StopWTD(), the program's orderly stop (see setExitPreparation), then ends
// the process with `status` at once, without returning to the event loop.
[[noreturn]] void Exit(int status);
// What Exit runs before the process ends (main registers the orderly stop of
// every thread); empty: nothing.
void setExitPreparation(std::function<void(int status)> prepare);

// "D<d>_T<t>".
QString funcNumberToQString(int d, int t);
// Time in ms since the stamp of the previous call, with running sum, count,
// maximum, minimum and the last two values; prints the value to stdout and
// returns it (the first call returns 0).
qint64 CaclTime();

// ---- Test seam ----
// The LED byte as last requested.
unsigned char LEDByte();
// Back to every LED bit set.
void LEDResetByte();

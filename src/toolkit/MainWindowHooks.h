#pragma once
// What the toolkit's boxes need of the main window: screen wake, the
// production-count state, the machine outputs and the steps before a
// power-off. The main window implements this interface and installs itself
// with setMainWindowHooks(); until then (and in tools that show widgets on
// their own) the pointer is null and the boxes skip these actions.

namespace toolkit {

class MainWindowHooks {
public:
    virtual ~MainWindowHooks() = default;

    // Backlight: true while the screen is switched off (ZaZoDadada::screenOff).
    virtual bool screenOff() const = 0;
    // LCDOnOff(on): switches the backlight and keeps the screen-off state.
    virtual void lcdOnOff(int on) = 0;
    // Seconds without a touch until the screen goes off (WizardPara::screenOffTime).
    virtual int screenOffTime() const = 0;
    // Restarts the main window's screen-off timer (lcdTimer) with ms.
    virtual void restartScreenOffTimer(int ms) = 0;

    // Machine outputs: ControlPort::IOSetOut and ControlPort::IOFlashOut.
    virtual void ioSetOut(int channel, int on) = 0;
    virtual void ioFlashOut() = 0;

    // Production count reached: sets moldOkCounter and moldOkReached to 0.
    virtual void resetMoldOkCount() = 0;

    // Before a power-off: StopWTD() (watchdog off) and ZaZoDadada::FLushAll()
    // (database connections closed, 500 ms wait).
    virtual void stopWatchdog() = 0;
    virtual void flushAll() = 0;

    // Repaints the main window (the numeric keypad's Confirm does it after
    // hiding the keypad). The default does nothing.
    virtual void updateWindow() {}
};

// The installed hooks, or null.
MainWindowHooks* mainWindowHooks();
void setMainWindowHooks(MainWindowHooks* hooks);

// Output channels of the IO board that the boxes switch.
constexpr int kOutClamp = 0;
constexpr int kOutThimble = 1;
constexpr int kOutAlarm = 2;

} // namespace toolkit

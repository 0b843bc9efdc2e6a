#pragma once
// Test double of the main window as the toolkit's boxes see it: keeps the
// screen state and writes every call into a journal.

#include "toolkit/MainWindowHooks.h"

#include <QString>
#include <QStringList>

namespace moldtest {

class FakeMainWindowHooks : public toolkit::MainWindowHooks {
public:
    FakeMainWindowHooks() { toolkit::setMainWindowHooks(this); }
    ~FakeMainWindowHooks() override
    {
        if (toolkit::mainWindowHooks() == this)
            toolkit::setMainWindowHooks(nullptr);
    }

    bool screenOff() const override { return screenIsOff; }
    void lcdOnOff(int on) override
    {
        calls << QString("lcdOnOff %1").arg(on);
        screenIsOff = on == 0;
    }
    int screenOffTime() const override { return screenOffSeconds; }
    void restartScreenOffTimer(int ms) override { calls << QString("lcdTimer %1").arg(ms); }
    void ioSetOut(int channel, int on) override
    {
        calls << QString("IOSetOut %1 %2").arg(channel).arg(on);
    }
    void ioFlashOut() override { calls << "IOFlashOut"; }
    void resetMoldOkCount() override { calls << "resetMoldOkCount"; }
    void stopWatchdog() override { calls << "StopWTD"; }
    void flushAll() override { calls << "FLushAll"; }
    void updateWindow() override { calls << "updateWindow"; }

    bool screenIsOff = false;
    int screenOffSeconds = 0;
    QStringList calls;
};

} // namespace moldtest

#pragma once
// Shared fixture of the IO tests: a temporary installation folder, a fresh
// parameter set as gpWPara, the IO globals as at program load, and a serial
// device path that leads nowhere unless a test points it at a simulated
// board. No test ever opens a real serial port or device.

#include "MessageCapture.h"
#include "TempInstall.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "params/WizardPara.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

namespace iotest {

// Collects the Qt log lines of every thread while it exists.
using moldtest::MessageCapture;

class IoTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        ControlPort::resetSharedState();
        para_ = std::make_unique<WizardPara>();
        para_->sysFun = SysFunStandard;
        for (int& c : para_->outContact)
            c = 0;
        para_->spareInSync = 0;
        para_->spareOutSync = 0;
        gpWPara = para_.get();
        qputenv("MOLD_SERIAL_DEVICE", path("no-such-tty").toLocal8Bit());
    }
    void TearDown() override
    {
        port_.reset();
        gpWPara = nullptr;
        qunsetenv("MOLD_SERIAL_DEVICE");
        TempInstallTest::TearDown();
    }

    // As a board report through the IO thread: the inputs and their edges.
    static void setInputs(int bits)
    {
        QMutexLocker lock(pMutexIO);
        gDataInRose |= bits & ~gDataIn;
        gDataInFell |= gDataIn & ~bits;
        gDataIn = bits;
    }
    static int dataIn()
    {
        QMutexLocker lock(pMutexIO);
        return gDataIn;
    }
    static int dataOut()
    {
        QMutexLocker lock(pMutexIO);
        return gDataOut;
    }

    std::unique_ptr<WizardPara> para_;
    std::unique_ptr<ControlPort> port_;
};

} // namespace iotest

#pragma once
// Shared fixture of the IO tests: a temporary installation folder, a fresh
// parameter set as gpWPara, the IO globals as at program load, and a serial
// device path that leads nowhere unless a test points it at a simulated
// board. No test ever opens a real serial port or device.

#include "TempInstall.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "params/WizardPara.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>
#include <mutex>

namespace iotest {

// Collects the Qt log lines of every thread while it exists.
class MessageCapture {
public:
    MessageCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous_);
        std::lock_guard<std::mutex> lock(mutex());
        current() = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines_;
    }
    int count(const QString& text) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        int n = 0;
        for (const QString& l : lines_)
            n += l.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (current())
            current()->lines_ << msg;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static MessageCapture*& current()
    {
        static MessageCapture* c = nullptr;
        return c;
    }
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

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

    static void setInputs(int bits)
    {
        QMutexLocker lock(pMutexIO);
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

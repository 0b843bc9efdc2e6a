#pragma once
// The real IO thread against the simulated board over a pseudo-terminal:
// the fixture of the link's tests (test_io_link.cpp, test_io_edge.cpp).

#include "IoTestSupport.h"

#include "iosim/SimBoard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Wait.h"

namespace iotest {

// Stands in for the main window: counts the queued Run() calls that the IO
// thread's input changes cause.
class RunCounter : public QObject {
    Q_OBJECT
public:
    int runs = 0;
public slots:
    void Run() { ++runs; }
};

class IoLinkTest : public IoTest {
protected:
    void SetUp() override
    {
        IoTest::SetUp();
        // These cases check the line while the board is there; a silence
        // they make on purpose must not turn into a lost board and a reopen
        // (test_board_loss.cpp covers that) on a slow machine.
        IOThread::setLossTiming(60000, 1000);
        ASSERT_TRUE(board_.start()) << board_.error();
        qputenv("MOLD_SERIAL_DEVICE", QByteArray::fromStdString(board_.devicePath()));
    }
    void TearDown() override
    {
        port_.reset(); // stops the thread before the board goes
        board_.stop();
        IoTest::TearDown();
    }

    // ControlPort with its thread running, its input signal delivered queued
    // to runner_ as in the program.
    ControlPort& startLink()
    {
        port_ = std::make_unique<ControlPort>();
        port_->InitIOThread(&runner_);
        return *port_;
    }

    // Waits with the event loop running, so queued Run() calls arrive.
    static bool waitFor(const std::function<bool()>& condition, int ms)
    {
        return moldtest::waitFor(condition, ms);
    }
    bool waitRequests(size_t n, int ms = 5000)
    {
        return waitFor([&] { return board_.requestCount() >= n; }, ms);
    }
    bool waitDataIn(int bits, int ms = 2000)
    {
        return waitFor([&] { return dataIn() == bits; }, ms);
    }
    // Lets the thread run a number of passes (at least 5 ms each).
    void passes(int n)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() <= n * 6) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
    }
    int changes() const { return runner_.runs; }

    size_t countCmd(int cmd) const
    {
        const auto r = board_.requests();
        return size_t(std::count_if(r.begin(), r.end(),
                                    [cmd](const iosim::Request& q) { return q.cmd == cmd; }));
    }

    static std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
    {
        std::vector<uint8_t> out;
        for (const std::vector<uint8_t>& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    iosim::SimBoard board_;
    RunCounter runner_;
};

} // namespace iotest

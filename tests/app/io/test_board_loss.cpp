// The IO thread and a board that goes away (it stops answering, its device
// is removed, or it was never there): the loss is told once after the
// silence, the port is reopened on the same path about every second, and
// when the board answers again its return is told before the inputs of its
// answer, and the outputs wanted then are sent to it once.

#include "BoardEvents.h"
#include "IoTestSupport.h"

#include "iosim/SimBoard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include "Wait.h"

using iosim::SimBoard;
using iotest::BoardEvents;
using iotest::IoTest;
using iotest::MessageCapture;

namespace {

constexpr int kLostAfterMs = 1500;
constexpr int kReopenMs = 1000;

class BoardLossTest : public IoTest {
protected:
    void SetUp() override
    {
        IoTest::SetUp();
        IOThread::setLossTiming(kLostAfterMs, kReopenMs);
        link_ = path("ttyIO");
        qputenv("MOLD_SERIAL_DEVICE", link_.toLocal8Bit());
        board_ = std::make_unique<SimBoard>();
    }
    void TearDown() override
    {
        port_.reset();
        board_->stop();
        IoTest::TearDown();
    }

    bool startBoard()
    {
        board_ = std::make_unique<SimBoard>();
        return board_->start(link_.toStdString());
    }

    // The thread's reports, in the order it made them, with their times.
    ControlPort& startLink()
    {
        port_ = std::make_unique<ControlPort>();
        port_->InitIOThread(nullptr);
        IOThread* t = port_->ioThread;
        auto note = [this](const char* what) { reports_.note(what); };
        QObject::connect(t, &IOThread::sigBoardLost, t, [note] { note("lost"); }, Qt::DirectConnection);
        QObject::connect(t, &IOThread::sigBoardBack, t, [note] { note("back"); }, Qt::DirectConnection);
        QObject::connect(t, &IOThread::sigIOChange, t, [note] { note("inputs"); }, Qt::DirectConnection);
        return *port_;
    }
    std::vector<std::string> events() const { return reports_.events(); }
    int64_t timeOf(const std::string& what) const { return reports_.timeOf(what); }

    // Waits with the event loop running (the GUI-side state is queued).
    static bool waitFor(const std::function<bool()>& condition, int ms)
    {
        return moldtest::waitFor(condition, ms);
    }

    QString link_;
    std::unique_ptr<SimBoard> board_;
    BoardEvents reports_;
};

TEST_F(BoardLossTest, LostBoardIsToldReopenedAndGivenItsOutputsAgain)
{
    enum class Way { Silent, DeviceRemoved, NeverThere };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"the board stops answering", Way::Silent},
        {"its device is removed", Way::DeviceRemoved},
        {"it was never there", Way::NeverThere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlPort::resetSharedState();
        IOThread::setLossTiming(kLostAfterMs, kReopenMs);
        reports_.clear();
        MessageCapture log;
        if (c.way != Way::NeverThere) {
            ASSERT_TRUE(startBoard()) << board_->error();
        }
        ControlPort& p = startLink();
        int64_t quietFrom = SimBoard::nowNs();
        if (c.way != Way::NeverThere) {
            ASSERT_TRUE(waitFor([&] { return board_->requestCount() >= 5; }, 5000));
            EXPECT_FALSE(p.boardLost());
            quietFrom = SimBoard::nowNs();
            if (c.way == Way::Silent)
                board_->setSilent(true);
            else
                board_->stop();
        }

        ASSERT_TRUE(waitFor([&] { return p.boardLost(); }, 10000));
        EXPECT_EQ(events(), std::vector<std::string>{"lost"});
        EXPECT_GE(timeOf("lost") - quietFrom, int64_t(kLostAfterMs - 50) * 1000000)
                << "not told before the board was quiet that long";
        EXPECT_EQ(log.count("IO board lost: no answer on " + link_), 1);

        // Outputs published while the board is lost wait for its return.
        p.IOSetOut(OutClamp, 1);
        p.IOSetOut(OutAlarm, 1);
        p.IOFlashOut();

        // The port is reopened on the same path, again and again.
        const int reopened = p.ioThread->reopenCount();
        ASSERT_TRUE(waitFor([&] { return p.ioThread->reopenCount() >= reopened + 2; }, 10000));
        EXPECT_TRUE(p.boardLost());
        if (c.way == Way::Silent)
            EXPECT_TRUE(board_->outputWords().empty()) << "nothing is sent to a board that does not answer";
        else
            EXPECT_EQ(log.count("does not open"), c.way == Way::NeverThere ? 2 : 1)
                    << "one line for the failing reopens, not one a second\n"
                    << log.lines().join("\n").toStdString();

        // Back, with input 0 on meanwhile.
        if (c.way == Way::Silent) {
            board_->setInputs(0x001);
            board_->setSilent(false);
        } else {
            board_ = std::make_unique<SimBoard>();
            board_->setInputs(0x001);
            ASSERT_TRUE(board_->start(link_.toStdString())) << board_->error();
        }
        ASSERT_TRUE(waitFor([&] { return !p.boardLost() && board_->outputs() == 0x005; }, 10000))
                << std::hex << board_->outputs();
        EXPECT_EQ(board_->outputWords().size(), 1u) << "the wanted outputs, sent once";
        EXPECT_EQ(events(), (std::vector<std::string>{"lost", "back", "inputs"}))
                << "the return is told before the inputs of its answer";
        EXPECT_EQ(dataIn(), 0x001);
        EXPECT_EQ(log.count("IO board: answers again on " + link_), 1);

        // Talking as before: polls answered, nothing more sent or told.
        const size_t polled = board_->requestCount();
        ASSERT_TRUE(waitFor([&] { return board_->requestCount() >= polled + 20; }, 5000));
        EXPECT_EQ(board_->outputWords().size(), 1u);
        EXPECT_EQ(events().size(), 3u);
        port_.reset();
        board_->stop();
    }
}

TEST_F(BoardLossTest, ABoardBackWithTheWantedOutputsStillGetsThemOnce)
{
    // Its echo already agrees with the wanted outputs: they are sent once
    // all the same (the board may show what it latched, not what it drives).
    ASSERT_TRUE(startBoard());
    ControlPort& p = startLink();
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_->outputs() == 0x001; }, 5000));
    board_->setSilent(true);
    ASSERT_TRUE(waitFor([&] { return p.boardLost(); }, 10000));
    const size_t before = board_->outputWords().size();
    board_->setSilent(false);
    ASSERT_TRUE(waitFor([&] { return !p.boardLost() && board_->outputWords().size() > before; }, 10000));
    const size_t polled = board_->requestCount();
    ASSERT_TRUE(waitFor([&] { return board_->requestCount() >= polled + 20; }, 5000));
    const auto words = board_->outputWords();
    ASSERT_EQ(words.size(), before + 1);
    EXPECT_EQ(words.back().word, 0x001);
}

TEST_F(BoardLossTest, APulseFromBeforeTheLossStartsNothingAfterTheReturn)
{
    ASSERT_TRUE(startBoard());
    ControlPort& p = startLink();
    auto dataIn = [] {
        QMutexLocker lock(pMutexIO);
        return gDataIn;
    };
    ASSERT_TRUE(waitFor([&] { return board_->requestCount() >= 5; }, 5000));
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
    // Mold open came and went, and the board went quiet before the poller
    // looked: the poller reads nothing of a lost board.
    board_->setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return dataIn() == 0x001; }, 5000));
    board_->setInput(InMoldOpen, false);
    ASSERT_TRUE(waitFor([&] { return dataIn() == 0x000; }, 5000));
    board_->setSilent(true);
    ASSERT_TRUE(waitFor([&] { return p.boardLost(); }, 10000));
    board_->setSilent(false);
    ASSERT_TRUE(waitFor([&] { return !p.boardLost(); }, 10000));
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0) << "no cycle from before the loss";
    board_->setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return dataIn() == 0x001; }, 5000));
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 1);
}

TEST_F(BoardLossTest, AStalledMainThreadIsNoLostBoard)
{
    // The thread asks nothing while the heartbeat is stale; that silence is
    // not the board's.
    ASSERT_TRUE(startBoard());
    MessageCapture log;
    ControlPort& p = startLink();
    ASSERT_TRUE(waitFor([&] { return board_->requestCount() >= 5; }, 5000));
    p.ioThread->heartbeat = IOThread::heartbeatNow() - 20;
    ASSERT_TRUE(waitFor([&] { return log.count("main_thread > 10s") >= 3; }, 8000))
            << "a stall of two seconds or more, longer than the silence of a lost board";
    p.updateThreadProtectTiming();
    const size_t resumed = board_->requestCount();
    ASSERT_TRUE(waitFor([&] { return board_->requestCount() >= resumed + 100; }, 5000));
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(p.boardLost());
    EXPECT_EQ(p.ioThread->reopenCount(), 0);
}

} // namespace

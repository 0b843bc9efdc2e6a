// The IO board lost in the Standard machine: the clamp is cut, the warning
// shows, machine inputs start nothing while the board is lost, "info"
// records tell of the loss and the return, the board gets the outputs again
// and the next cycle runs normally. A detection already counting down when
// the board goes ends with its verdict, which the board gets on its return.
// A board that answers but keeps its old outputs is told, and so is its
// return to applying them, once it is seen obeying (a board frozen at idle
// is not back because each cycle's release asks for the idle word); a board
// back before the GUI thread heard of its
// loss keeps the inputs it reported after its return.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/window/IOStatusWidget.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "records/OperationRecords.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

#include "Wait.h"

namespace cycletest {
namespace {

using Board = CycleTest;

int dataOut()
{
    QMutexLocker lock(pMutexIO);
    return gDataOut;
}

TEST_F(Board, LostBoardStartsNoCycleAndComesBackWithItsOutputs)
{
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false, 1000)) << "detection start releases the clamp";
    board_.setSilent(true);
    ASSERT_TRUE(waitFor([] { return gpControlIO->boardLost(); }, 10000));
    EXPECT_TRUE(dataOut() & (1 << OutClamp)) << "the clamp is cut for the board's return";
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1520)});
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1520))).size(), 1);

    // Whatever the input word says while the board is lost, no cycle starts:
    // the last levels the board sent (here made up) are not the machine's.
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0x001;
    }
    w->Run();
    EXPECT_EQ(events.periodStart, 0);
    EXPECT_FALSE(w->countdownTimers[0]->isActive());
    // The operator's confirm does not end the warning while the board is lost.
    ASSERT_NE(toolkit::Notices::top(), nullptr);
    toolkit::Notices::top()->accept();
    ASSERT_TRUE(waitFor([] { return toolkit::Notices::texts() == QStringList{LanText(1520)}; }, 3000));

    board_.setSilent(false);
    ASSERT_TRUE(waitFor([] { return !gpControlIO->boardLost(); }, 10000));
    ASSERT_TRUE(waitOut(OutClamp, true)) << "the board gets the outputs wanted now";
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1521)}) << "the loss's warning ends with it";
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1521))).size(), 1);
    const int passes = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 3; }, 3000));
    EXPECT_EQ(events.periodStart, 0) << "the return itself starts nothing";

    // The next cycle cuts and releases as usual.
    const int64_t edge = pulse(InMoldOpen, 60);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }, 4000));
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_GT(firstWord(edge, OutThimble, true), 0) << "the ejector was cut by the cycle";
    EXPECT_EQ(countList("list_allcyclenum").value(0), 1);
}

TEST_F(Board, DetectionRunningWhenTheBoardGoesEndsWithItsVerdict)
{
    configure([](WizardPara& p) { p.trigInDelay[1] = 25; });
    ZaZoDadada* w = start();
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[1]->isActive(); }, 2000));
    board_.setSilent(true);
    ASSERT_TRUE(waitFor([] { return gpControlIO->boardLost(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }, 6000)) << "the mold check ran";
    // A lost board's pass after the verdict (it shows the warning again).
    ASSERT_NE(toolkit::Notices::top(), nullptr);
    toolkit::Notices::top()->accept();
    ASSERT_TRUE(waitFor([] { return toolkit::Notices::texts() == QStringList{LanText(1520)}; }, 3000));
    EXPECT_FALSE(dataOut() & (1 << OutClamp)) << "the mold OK released the clamp; no pass cut it again";
    board_.setSilent(false);
    ASSERT_TRUE(waitFor([] { return !gpControlIO->boardLost(); }, 10000));
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(countList("list_allcyclenum").value(0), 1);
}

TEST_F(Board, OutputsTheBoardDoesNotApplyAreToldAndSoIsTheirReturn)
{
    start();
    ASSERT_TRUE(waitOut(OutClamp, false, 1000)) << "detection start releases the clamp";
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true)) << "the cycle cut the clamp";
    // The board keeps its outputs (and its echo) as they are now: the
    // verdicts' release never takes effect.
    const int64_t frozen = iosim::SimBoard::nowNs();
    board_.setApplyOutputs(false);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }));
    ASSERT_TRUE(waitFor([] { return gpControlIO->outputsNotApplied(); }));
    const int64_t told = iosim::SimBoard::nowNs();
    EXPECT_TRUE(out(OutClamp));
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1660)});
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1660))).size(), 1);
    // The first word the board did not apply (the product verdict's).
    int64_t unapplied = -1;
    for (const iosim::OutputWord& word : board_.outputWords())
        if (word.ns >= frozen && unapplied < 0)
            unapplied = word.ns;
    ASSERT_GT(unapplied, 0);
    EXPECT_GE(ms(unapplied, told), 150.0) << "not before the time a board is given to show a word";
    std::printf("a word not applied; told %.0f ms later\n", ms(unapplied, told));

    // The word goes on being sent; once the board takes it, it is told.
    const size_t sent = board_.outputWords().size();
    ASSERT_TRUE(waitFor([&] { return board_.outputWords().size() >= sent + 10; }));
    board_.setApplyOutputs(true);
    ASSERT_TRUE(waitOut(OutClamp, false));
    ASSERT_TRUE(waitFor([] { return !gpControlIO->outputsNotApplied(); }));
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1661)}) << "the refusal's warning went";
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1661))).size(), 1);
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1660))).size(), 1);
    EXPECT_EQ(countList("list_allcyclenum").value(0), 1);
}

// A board frozen at idle: each cycle's cut is not applied, and its release
// asks for the very word the board keeps showing. That agreement is no
// return: no "applies again" record or box after the cycles, and the strip
// frames the outputs it cannot vouch for. Once it obeys a cut, it is told.
TEST_F(Board, ABoardFrozenAtIdleIsNotBackWhenTheCycleFreesTheClamp)
{
    // A mold delay long enough for the cut's echoes to differ for over a
    // second in every cycle.
    configure([](WizardPara& p) { p.trigInDelay[1] = 15; });
    start();
    ASSERT_TRUE(waitOut(OutClamp, false, 1000)) << "detection start releases the clamp";
    const int idle = board_.outputs();
    board_.setApplyOutputs(false);
    auto recordsOf = [this](int entry) {
        return recordsOfType("info").filter(OperationRecords::oneLine(LanText(entry))).size();
    };
    using Frame = IOStatusWidget::Frame;
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        setInput(InMoldOpen, true);
        ASSERT_TRUE(waitFor([&] { return events.periodFinish == cycle; }, 6000));
        ASSERT_TRUE(waitFor([] { return !(dataOut() & (1 << OutClamp)); })) << "the verdict frees the clamp";
        // The board answers many polls with the idle word, now the one wanted.
        const size_t asked = board_.requestCount();
        ASSERT_TRUE(waitFor([&] { return board_.requestCount() >= asked + 30; }));
        EXPECT_EQ(board_.outputs(), idle) << "frozen";
        EXPECT_TRUE(gpControlIO->ioThread->outputsNotApplied());
        EXPECT_TRUE(gpControlIO->outputsNotApplied());
        EXPECT_EQ(recordsOf(1660), 1);
        EXPECT_EQ(recordsOf(1661), 0) << "an echo that only equals the idle word is no return";
        EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1660)}) << "the box left on screen tells the refusal";
        EXPECT_EQ(IOStatusWidget::outputFrame(OutClamp), Frame::Unknown) << "the strip cannot vouch for the clamp";
        setInput(InMoldOpen, false);
    }

    // It obeys again: the next cut shows, and that is its return.
    board_.setApplyOutputs(true);
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true));
    ASSERT_TRUE(waitFor([] { return !gpControlIO->outputsNotApplied(); }));
    EXPECT_EQ(recordsOf(1661), 1);
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1661)});
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 3; }, 6000));
    ASSERT_TRUE(waitOut(OutClamp, false));
    ASSERT_TRUE(waitFor([] { return IOStatusWidget::outputFrame(OutClamp) == Frame::None; }));
    EXPECT_EQ(recordsOf(1660), 1);
    EXPECT_EQ(recordsOf(1661), 1);
    EXPECT_EQ(countList("list_allcyclenum").value(0), 3);
}

// One output stuck while the others obey: the ejector's driver is dead
// (stuck at 0) through three cycles. Each cut shows the clamp but not the
// ejector; each release asks the ejector for the 0 it keeps, which proves
// nothing: the refusal is told once, never told back, and the strip frames
// the ejector alone. Repaired, the next cut shows it: told back once.
TEST_F(Board, AStuckEjectorIsToldOnceAndFramedAloneUntilItFollows)
{
    // Delays long enough for the cut to hold the ejector for over a second.
    configure([](WizardPara& p) {
        p.trigInDelay[0] = 15;
        p.trigInDelay[1] = 15;
    });
    start();
    ASSERT_TRUE(waitOut(OutClamp, false, 1000)) << "detection start releases the clamp";
    const int idle = dataOut();
    board_.setStuck(OutThimble, 0);
    auto recordsOf = [this](int entry) {
        return recordsOfType("info").filter(OperationRecords::oneLine(LanText(entry))).size();
    };
    using Frame = IOStatusWidget::Frame;
    auto cycle = [&](int n) {
        setInput(InMoldOpen, true);
        EXPECT_TRUE(waitFor([&] { return events.periodFinish == n; }, 8000));
        EXPECT_TRUE(waitFor([&] { return dataOut() == idle; })) << "released";
        setInput(InMoldOpen, false);
        const size_t asked = board_.requestCount();
        EXPECT_TRUE(waitFor([&] { return board_.requestCount() >= asked + 30; }));
    };
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        cycle(n);
        EXPECT_EQ(recordsOf(1660), 1);
        EXPECT_EQ(recordsOf(1661), 0) << "a release that asks for the 0 it keeps is no return";
        EXPECT_EQ(gpControlIO->refusingOutputs(), 1 << OutThimble) << "the clamp obeys";
        EXPECT_EQ(IOStatusWidget::outputFrame(OutThimble), Frame::Unknown) << "framed while it only agrees";
        EXPECT_EQ(IOStatusWidget::outputFrame(OutClamp), Frame::None);
        EXPECT_EQ(IOStatusWidget::outputFrame(OutAlarm), Frame::None);
    }

    board_.setStuck(OutThimble, -1);
    cycle(4);
    ASSERT_TRUE(waitFor([] { return !gpControlIO->outputsNotApplied(); }));
    EXPECT_EQ(recordsOf(1660), 1);
    EXPECT_EQ(recordsOf(1661), 1);
    EXPECT_EQ(toolkit::Notices::texts(), QStringList{LanText(1661)});
    EXPECT_EQ(IOStatusWidget::outputFrame(OutThimble), Frame::None);
    EXPECT_EQ(countList("list_allcyclenum").value(0), 4);
}

TEST_F(Board, APulseAfterAQuickReturnStartsACycleWhileTheGuiThreadWasBusy)
{
    start();
    ASSERT_TRUE(waitOut(OutClamp, false, 1000));
    // The board goes and comes back, and a 100 ms mold-open pulse follows,
    // all while the GUI thread is held (here: waiting for the thread that
    // drives the board); it hears of the loss and the return only after.
    IOThread* io = gpControlIO->ioThread;
    std::atomic<int> steps{0};
    std::thread driver([&] {
        board_.setSilent(true);
        if (!moldtest::waitFor([&] { return io->boardLost(); }))
            return;
        ++steps;
        board_.setSilent(false);
        if (!moldtest::waitFor([&] { return !io->boardLost(); }))
            return;
        ++steps;
        board_.pulseInput(InMoldOpen, 100);
        // Until the IO thread has seen it rise and fall.
        if (moldtest::waitFor([&] {
                QMutexLocker lock(pMutexIO);
                return board_.inputs() == 0 && (gDataInRose & 1) && !(gDataIn & 1);
            }))
            ++steps;
    });
    driver.join();
    ASSERT_EQ(steps.load(), 3);

    ASSERT_TRUE(waitFor([&] { return events.periodStart == 1; })) << "the pulse after the return starts a cycle";
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1520))).size(), 1);
    EXPECT_EQ(recordsOfType("info").filter(OperationRecords::oneLine(LanText(1521))).size(), 1);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1; }));
    ASSERT_TRUE(waitOut(OutClamp, false));
    EXPECT_EQ(countList("list_allcyclenum").value(0), 1);
}

} // namespace
} // namespace cycletest

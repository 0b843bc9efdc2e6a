// The IO thread and a board that answers but does not apply the outputs:
// told once when the word was not shown within the time a board is given,
// the word sent again after every answer meanwhile, and told again when its
// echo moves to the word (a word held for a few seconds and taken at last;
// an echo the wanted word comes round to is no return); a slow line whose
// late replies show the old word is no such board. A single stuck output
// keeps its refusal while the others obey. The resends keep one a pass
// after a burst of unanswered polls.

#include "BoardEvents.h"
#include "IoTestSupport.h"

#include "iosim/SimBoard.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Wait.h"

using iosim::SimBoard;
using iotest::BoardEvents;
using iotest::IoTest;
using iotest::MessageCapture;

namespace {

// The time an output is given to show a level asked (the program's).
constexpr int kNotAppliedMs = 150;

class BoardOutputsTest : public IoTest {
protected:
    void SetUp() override
    {
        IoTest::SetUp();
        // Silences made on purpose here are no lost board.
        IOThread::setLossTiming(60000, 1000);
        IOThread::setNotAppliedTiming(kNotAppliedMs);
        ASSERT_TRUE(board_.start()) << board_.error();
        qputenv("MOLD_SERIAL_DEVICE", QByteArray::fromStdString(board_.devicePath()));
    }
    void TearDown() override
    {
        port_.reset();
        board_.stop();
        IoTest::TearDown();
    }

    // The thread's reports as it makes them, with their times.
    ControlPort& startLink()
    {
        port_ = std::make_unique<ControlPort>();
        port_->InitIOThread(nullptr);
        IOThread* t = port_->ioThread;
        auto note = [this](const char* what) { reports_.note(what); };
        QObject::connect(t, &IOThread::sigOutputsNotApplied, t, [note] { note("not applied"); },
                         Qt::DirectConnection);
        QObject::connect(t, &IOThread::sigOutputsApplied, t, [note] { note("applied"); },
                         Qt::DirectConnection);
        QObject::connect(t, &IOThread::sigBoardLost, t, [note] { note("lost"); }, Qt::DirectConnection);
        return *port_;
    }
    std::vector<std::string> events() const { return reports_.events(); }
    int64_t timeOf(const std::string& what) const { return reports_.timeOf(what); }

    static void publish(ControlPort& p, int word)
    {
        for (int ch = 0; ch < kIOOutCount; ++ch)
            p.IOSetOut(ch, (word >> ch) & 1);
        p.IOFlashOut();
    }
    bool waitRequests(size_t n)
    {
        return moldtest::waitFor([&] { return board_.requestCount() >= n; });
    }
    bool waitPolls(size_t more)
    {
        const size_t n = count(2) + more;
        return moldtest::waitFor([&] { return count(2) >= n; });
    }
    size_t count(int cmd) const
    {
        const auto r = board_.requests();
        return size_t(std::count_if(r.begin(), r.end(), [cmd](const iosim::Request& q) { return q.cmd == cmd; }));
    }
    int64_t firstWord(int word) const
    {
        for (const iosim::OutputWord& w : board_.outputWords())
            if (w.word == word)
                return w.ns;
        return -1;
    }

    SimBoard board_;
    BoardEvents reports_;
};

TEST_F(BoardOutputsTest, ABoardThatKeepsTheOldOutputsIsToldAndSoIsItsReturn)
{
    MessageCapture log;
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(10));

    // No such board: one that takes each word at once, and a slow line
    // whose every reply answers the poll before (the first reply after a
    // change shows the old word), for a second and a half of words.
    for (bool slow : {false, true}) {
        board_.setReplyLag(slow);
        const int64_t from = SimBoard::nowNs();
        int word = 0;
        while (SimBoard::nowNs() - from < int64_t(1500) * 1000000) {
            word = word == 0x001 ? 0x004 : 0x001;
            publish(p, word);
            ASSERT_TRUE(moldtest::waitFor([&] { return board_.outputs() == word; })) << slow;
            ASSERT_TRUE(waitRequests(board_.requestCount() + 3));
        }
    }
    board_.setReplyLag(false);
    ASSERT_TRUE(waitRequests(board_.requestCount() + 3));
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(p.outputsNotApplied());

    // The board answers but keeps its outputs.
    const int before = board_.outputs();
    board_.setApplyOutputs(false);
    publish(p, 0x105);
    ASSERT_TRUE(moldtest::waitFor([&] { return p.outputsNotApplied(); })) << "told, relayed in this thread";
    EXPECT_EQ(events(), std::vector<std::string>{"not applied"});
    EXPECT_GE(timeOf("not applied") - firstWord(0x105), int64_t(kNotAppliedMs) * 1000000)
            << "not before the time it is given";
    std::printf("told %.0f ms after the word went out\n", double(timeOf("not applied") - firstWord(0x105)) / 1e6);
    EXPECT_EQ(log.count("IO board answers but does not apply the outputs: sent 0x105, it shows "
                        + QString::asprintf("0x%03X", unsigned(before))),
              1);

    // The word goes on being sent after every answer; nothing more is told.
    const size_t sent = board_.outputWords().size();
    ASSERT_TRUE(waitPolls(20));
    EXPECT_GE(board_.outputWords().size(), sent + 15);
    EXPECT_EQ(events().size(), 1u);

    // It takes the word at last (held for a few seconds by then).
    board_.setApplyOutputs(true);
    ASSERT_TRUE(moldtest::waitFor([&] { return !p.outputsNotApplied(); }));
    EXPECT_EQ(board_.outputs(), 0x105);
    EXPECT_EQ(events(), (std::vector<std::string>{"not applied", "applied"}));
    EXPECT_EQ(log.count("IO board: applies the outputs again, it shows 0x105"), 1);
    const size_t settled = board_.outputWords().size();
    ASSERT_TRUE(waitPolls(20));
    EXPECT_LE(board_.outputWords().size(), settled + 1) << "no more resends once the echo agrees";
    EXPECT_EQ(events().size(), 2u);
}

// A board frozen at idle through two cycles: the cut is not applied, and
// the release asks for the idle word the board keeps showing. That echo
// proves nothing: the refusal stands and nothing more is told. The return is told when the board shows a cut it obeyed,
// not while the idle word it would show anyway is wanted.
TEST_F(BoardOutputsTest, AFrozenEchoTheWantedWordComesRoundToIsNoReturn)
{
    ControlPort& p = startLink();
    IOThread* t = p.ioThread;
    ASSERT_TRUE(waitRequests(10));
    const int idle = 0x004;
    const int cut = 0x007;
    publish(p, idle);
    ASSERT_TRUE(moldtest::waitFor([&] { return board_.outputs() == idle; }));
    board_.setApplyOutputs(false);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        const size_t sent = board_.outputWords().size();
        publish(p, cut);
        ASSERT_TRUE(moldtest::waitFor([&] { return t->outputsNotApplied(); }));
        ASSERT_TRUE(moldtest::waitFor([&] { return board_.outputWords().size() >= sent + 5; }))
                << "the cut is sent again after the echoes that differ";
        publish(p, idle);
        ASSERT_TRUE(waitPolls(30));
        EXPECT_TRUE(t->outputsNotApplied()) << "the idle echo only equals the word wanted";
        EXPECT_EQ(events(), std::vector<std::string>{"not applied"});
    }
    // It would obey now, but the idle word it shows cannot tell.
    board_.setApplyOutputs(true);
    ASSERT_TRUE(waitPolls(30));
    EXPECT_TRUE(t->outputsNotApplied());
    publish(p, cut);
    ASSERT_TRUE(moldtest::waitFor([&] { return !t->outputsNotApplied(); }));
    EXPECT_EQ(board_.outputs(), cut);
    EXPECT_EQ(events(), (std::vector<std::string>{"not applied", "applied"}));
    ASSERT_TRUE(moldtest::waitFor([&] { return !p.outputsNotApplied(); })) << "relayed in this thread";
}

// One output that no longer follows while the others obey: an ejector
// whose driver is dead (stuck at 0) and a clamp whose relay is welded (stuck
// at 1), each through three cycles. The refusal is told once and stands
// through the words that only come round to the level the output keeps (the
// release for the ejector, the cut for the clamp); the return is told once,
// when the output follows again.
TEST_F(BoardOutputsTest, AStuckOutputRefusesThroughTheCyclesAndReturnsOnce)
{
    IOThread::setNotAppliedTiming(300);
    // Each stuck output is an episode of its own, told: the second comes
    // too soon after the first to be told at its begin otherwise.
    IOThread::setRefusalFoldTiming(OutputJudge::Timing().heldMs, 1);
    ControlPort& p = startLink();
    IOThread* t = p.ioThread;
    ASSERT_TRUE(waitRequests(10));
    constexpr int idle = 0x0F0;
    constexpr int cut = idle | (1 << OutClamp) | (1 << OutThimble);
    // Each word is held for 100 polls: at least 500 ms, longer than the
    // time an output is given. The test runs longer than the IO thread
    // waits for a sign of the GUI thread's cycle: each word renews it.
    auto hold = [&](int word, int stuckBit) {
        p.updateThreadProtectTiming();
        publish(p, word);
        return moldtest::waitFor([&] { return (board_.outputs() & ~stuckBit) == (word & ~stuckBit); })
               && waitPolls(100);
    };
    struct Stuck {
        const char* name;
        int ch;
        int level;
    };
    for (const Stuck s : {Stuck{"the ejector at 0", OutThimble, 0}, Stuck{"the clamp at 1", OutClamp, 1}}) {
        SCOPED_TRACE(s.name);
        const int bit = 1 << s.ch;
        ASSERT_TRUE(hold(idle, 0));
        reports_.clear();
        board_.setStuck(s.ch, s.level);
        ASSERT_TRUE(hold(idle, bit));
        for (int cycle = 1; cycle <= 3; ++cycle) {
            SCOPED_TRACE(cycle);
            ASSERT_TRUE(hold(cut, bit));
            EXPECT_EQ(events(), std::vector<std::string>{"not applied"});
            ASSERT_TRUE(hold(idle, bit));
            EXPECT_EQ(events(), std::vector<std::string>{"not applied"});
            EXPECT_EQ(t->refusingOutputs(), bit) << "the others obey";
        }
        ASSERT_TRUE(moldtest::waitFor([&] { return p.refusingOutputs() == bit; })) << "relayed in this thread";

        // Repaired: it follows the next word that asks for the other level.
        board_.setStuck(s.ch, -1);
        ASSERT_TRUE(hold(cut, 0));
        ASSERT_TRUE(hold(idle, 0));
        EXPECT_EQ(events(), (std::vector<std::string>{"not applied", "applied"}));
        EXPECT_EQ(t->refusingOutputs(), 0);
        ASSERT_TRUE(hold(cut, 0));
        ASSERT_TRUE(hold(idle, 0));
        EXPECT_EQ(events(), (std::vector<std::string>{"not applied", "applied"}));
        ASSERT_TRUE(moldtest::waitFor([&] { return !p.outputsNotApplied(); }));
    }
}

TEST_F(BoardOutputsTest, ALossEndsItWithoutTellingItApplied)
{
    IOThread::setLossTiming(1500, 1000);
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(10));
    board_.setApplyOutputs(false);
    publish(p, 0x001);
    ASSERT_TRUE(moldtest::waitFor([&] { return p.outputsNotApplied(); }));
    board_.setSilent(true);
    ASSERT_TRUE(moldtest::waitFor([&] { return p.boardLost(); }));
    EXPECT_FALSE(p.outputsNotApplied()) << "the loss is told instead";
    // Back, still keeping its outputs: told again, as a new episode.
    board_.setSilent(false);
    ASSERT_TRUE(moldtest::waitFor([&] { return !p.boardLost() && p.outputsNotApplied(); }));
    EXPECT_EQ(events(), (std::vector<std::string>{"not applied", "lost", "not applied"}));
}

// Owed replies decay: a burst of unanswered polls, too short for a lost
// board, must not make the answers after it look late for good. Passes of
// 40 ms with 30 ms for the reply: each answered poll of a board that keeps
// its outputs is followed by the word, whatever the machine's load.
TEST_F(BoardOutputsTest, ResendsKeepOneAPassAfterABurstOfSilence)
{
    IOThread::setTiming(40, 30);
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(5));
    board_.setApplyOutputs(false);
    publish(p, 0x001);
    ASSERT_TRUE(moldtest::waitFor([&] { return board_.outputWords().size() >= 5; }));

    for (int burst : {3, 8}) {
        SCOPED_TRACE(burst);
        board_.setSilent(true);
        ASSERT_TRUE(waitRequests(board_.requestCount() + size_t(burst)));
        board_.setSilent(false);
        // A few passes to find the line again, then one word per poll.
        ASSERT_TRUE(waitRequests(board_.requestCount() + 4));
        const size_t polls = count(2);
        const size_t words = count(1);
        ASSERT_TRUE(moldtest::waitFor([&] { return count(2) >= polls + 12; }));
        const size_t newPolls = count(2) - polls;
        const size_t newWords = count(1) - words;
        EXPECT_GE(newWords + 1, newPolls) << newWords << " words for " << newPolls << " answered polls";
    }
}

} // namespace

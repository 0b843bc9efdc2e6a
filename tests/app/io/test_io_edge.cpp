// The cut at an input edge on the real IO thread against the simulated
// board: applied in the pass that reads the rise, held until the cycle
// answers it, every input behind a channel answered, a kept rise held until
// it is released or the board is lost.

#include "IoLinkFixture.h"

#include <QMutex>
#include <QMutexLocker>

#include <vector>

using iosim::SimBoard;
using iotest::IoLinkTest;

namespace {

// The cut at the input edge: the IO thread applies what the GUI thread
// published for a rising input in the pass that reads the rise, through
// the contact types and the spare synchronisations, without the GUI thread.
// The cut holds until the cycle has acted on the rise and answered it; then
// the published word holds, whether it cut the same outputs (no gap) or
// not (the cycle started nothing).
TEST_F(IoLinkTest, ARiseCutsWhatWasPublishedUntilTheCycleAnswersIt)
{
    struct Case {
        const char* name;
        int ejectorContact;
        int spareOutSync;
        int spareInSync;
        int inputs;    // the inputs that rise together (bits)
        int cutFor;    // outputs (requested on) a rise of channel cutCh cuts
        int seenBy;    // the poller's channel that sees the rise
        int cutWord;   // the board's word after the rise (-1: unchanged)
        bool cycleCuts; // the cycle cuts clamp and ejector itself
        int lastWord;  // after the answer
        int cutCh = InMoldOpen;
    };
    constexpr int in0 = 1 << InMoldOpen, in1 = 1 << InSafetyDoor, in2 = 1 << InThimbleBack, in3 = 1 << InSpare;
    const Case cases[] = {
        {"clamp and ejector, the cycle starts", 0, 0, 0, in0, 0x003, 0, 0x003, true, 0x003},
        {"clamp and ejector, the cycle starts nothing", 0, 0, 0, in0, 0x003, 0, 0x003, false, 0x000},
        {"clamp only", 0, 0, 0, in0, 0x001, 0, 0x001, false, 0x000},
        {"inverted ejector contact", 1, 0, 0, in0, 0x003, 0, 0x001, true, 0x001},
        {"spare output follows the clamp", 0, 1, 0, in0, 0x003, 0, 0x00B, true, 0x00B},
        {"spare input stands in for input 0", 0, 0, 1, in3, 0x003, 0, 0x003, true, 0x003},
        {"an input that cuts nothing", 0, 0, 0, in1, 0x003, InSafetyDoor, -1, false, 0x000},
        // Each input behind the channel is answered, however they rose.
        {"input 0 and the spare standing in for it, together", 0, 0, 1, in0 | in3, 0x003, 0, 0x003, false, 0x000},
        {"input 2 and the spare standing in for it, together", 0, 0, 3, in2 | in3, 0x001, 2, 0x001, false, 0x000,
         InThimbleBack},
        {"input 0 with the spare standing in for input 2", 0, 0, 3, in0 | in3, 0x003, 0, 0x003, true, 0x003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.reset();
        ControlPort::resetSharedState();
        IOThread::setLossTiming(60000, 1000);
        board_.setInputs(0);
        para_->outContact[OutThimble] = c.ejectorContact;
        para_->spareOutSync = c.spareOutSync;
        para_->spareInSync = c.spareInSync;
        ControlPort& p = startLink();
        p.setRiseCycleSource([&] {
            RiseCycle cycle;
            cycle.cuts[size_t(c.cutCh)] = c.cutFor;
            return cycle;
        });
        p.IOFlashOut();
        const int idle = dataOut();
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == idle; }, 2000));

        const int64_t rise = SimBoard::nowNs();
        board_.setInputs(c.inputs);
        ASSERT_TRUE(waitDataIn(c.inputs));
        if (c.cutWord >= 0) {
            EXPECT_TRUE(waitFor([&] { return board_.outputs() == c.cutWord; }, 2000))
                    << std::hex << "board shows 0x" << board_.outputs();
        } else {
            const size_t polled = board_.requestCount();
            ASSERT_TRUE(waitRequests(polled + 10));
            EXPECT_EQ(board_.outputs(), idle);
        }
        EXPECT_EQ(dataOut(), idle) << "the published word is the GUI thread's alone";

        // The cycle's pass looks at every channel and acts on the rise.
        int seen = c.inputs | 1 << c.seenBy;
        if (c.spareInSync >= 1 && (c.inputs & in3))
            seen |= 1 << (c.spareInSync - 1);
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_EQ(p.IOInTrigger(ch), seen >> ch & 1) << "channel " << ch;
        if (c.cycleCuts) {
            p.IOSetOut(OutClamp, 1);
            p.IOSetOut(OutThimble, 1);
        }
        p.IOFlashOut();
        p.answerRises();
        EXPECT_TRUE(waitFor([&] { return board_.outputs() == c.lastWord; }, 2000))
                << std::hex << "board shows 0x" << board_.outputs();
        std::vector<int> words;
        for (const auto& w : board_.outputWords())
            if (w.ns >= rise && (words.empty() || words.back() != w.word))
                words.push_back(w.word);
        if (c.cutWord >= 0 && c.cycleCuts) {
            EXPECT_EQ(words, std::vector<int>{c.cutWord}) << "no gap between the edge's cut and the cycle's";
        }
    }
}

// A rise the cycle keeps (the running cycle waits for it) keeps its cut
// through an answer of other rises until it is released; a lost board drops
// the cut with the rise.
TEST_F(IoLinkTest, AKeptRiseKeepsItsCutUntilReleasedOrTheBoardIsLost)
{
    ControlPort& p = startLink();
    p.setRiseCycleSource([] {
        RiseCycle cycle;
        cycle.cuts[InMoldOpen] = 0x003;
        return cycle;
    });
    p.IOFlashOut();
    for (bool lose : {false, true}) {
        SCOPED_TRACE(lose ? "lost" : "released");
        board_.setInputs(0);
        ASSERT_TRUE(waitDataIn(0));
        p.IOInTrigger(InMoldOpen);
        p.IOInTrigger(InSafetyDoor);
        p.answerRises();
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x000; }, 2000));
        board_.setInput(InMoldOpen, true);
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x003; }, 2000));
        EXPECT_EQ(p.IOInTrigger(InMoldOpen), 1);
        p.keepRise(InMoldOpen);
        board_.setInput(InSafetyDoor, true);
        ASSERT_TRUE(waitDataIn(0x003));
        EXPECT_EQ(p.IOInTrigger(InSafetyDoor), 1);
        p.IOFlashOut();
        p.answerRises();
        const size_t polled = board_.requestCount();
        ASSERT_TRUE(waitRequests(polled + 10));
        EXPECT_EQ(board_.outputs(), 0x003) << "the kept rise keeps its cut";
        if (!lose) {
            p.releaseRise(InMoldOpen);
            p.answerRises();
            EXPECT_TRUE(waitFor([&] { return board_.outputs() == 0x000; }, 2000))
                    << "released, the board gets the published word";
            continue;
        }
        IOThread::setLossTiming(100, 1000);
        board_.setSilent(true);
        ASSERT_TRUE(waitFor([&] { return p.ioThread->boardLost(); }, 5000));
        board_.setSilent(false);
        ASSERT_TRUE(waitFor([&] { return !p.ioThread->boardLost(); }, 5000));
        EXPECT_TRUE(waitFor([&] { return board_.outputs() == 0x000; }, 2000))
                << "back, the board gets the published word: the rise went with the loss";
    }
}

} // namespace

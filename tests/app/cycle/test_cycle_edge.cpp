// The cut at the mold-open edge: it reaches the board while the GUI thread
// is held by other work (the IO thread applies it). A rise that comes while
// the cycle's countdowns run belongs to that cycle and starts nothing, unless
// the cycle waits for it; every cut is answered; a countdown ends at its
// time.

#include "CycleFixture.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "app/window/ZaZoDadada.h"
#include "params/WizardPara.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>

#include "Wait.h"

namespace cycletest {
namespace {

// Whether the board shows output ch requested on, through its contact type.
bool shownOn(int word, int ch, int contact) { return ((word >> ch & 1) != 0) != (contact != 0); }

// The clamp, as the board showed it from `words` on: cut without a gap from
// the first word that cut it until its one release (the last change).
::testing::AssertionResult cutUntilOneRelease(const std::vector<int>& words, int contact)
{
    std::string seen;
    int releases = 0;
    bool cut = false;
    for (int w : words) {
        const bool on = shownOn(w, OutClamp, contact);
        seen += on ? 'C' : 'f';
        if (cut && !on)
            ++releases;
        if (!cut && on && releases > 0)
            return ::testing::AssertionFailure() << "cut again after a release: " << seen;
        cut = on;
    }
    if (releases != 1 || cut)
        return ::testing::AssertionFailure() << "clamp words (C cut, f free): " << seen;
    return ::testing::AssertionSuccess();
}

struct HeldCase {
    const char* name;
    std::function<void(WizardPara&)> edit;
    bool stopped;         // detection stopped before the edge
    bool cutsClamp;       // what the edge cuts
    bool cutsEjector;
};

class EdgeHeld : public CycleTest, public ::testing::WithParamInterface<HeldCase> {};

// While the GUI thread is held in a long slot (as by a screen grab, a
// detection or a slow paint), the board gets the cut of the mold-open edge
// all the same; when the thread is free again, the cycle runs and its
// verdict frees the clamp once. A stopped detection cuts nothing.
TEST_P(EdgeHeld, TheCutReachesTheBoardWhileTheGuiThreadIsBusy)
{
    const HeldCase& c = GetParam();
    configure(c.edit);
    ZaZoDadada* w = start();
    const int clampContact = gpWPara->outContact[OutClamp];
    const int ejectorContact = gpWPara->outContact[OutThimble];
    ASSERT_TRUE(waitFor([&] { return !shownOn(board_.outputs(), OutClamp, clampContact); }))
            << "detection start releases the clamp";
    if (c.stopped) {
        w->StopDetect();
        ASSERT_TRUE(waitFor([&] { return w->runState == 3 && !shownOn(board_.outputs(), OutClamp, clampContact); }));
    }
    const int before = board_.outputs();

    int64_t edge = 0;
    bool clampCut = false;
    bool ejectorCut = false;
    bool held = false;
    QTimer::singleShot(0, w, [&] {
        // The GUI thread is held here until the board shows the cut, or
        // (nothing to cut) until the IO thread has polled a few times after
        // it read the rise: the cut goes out in the pass that reads it.
        edge = iosim::SimBoard::nowNs();
        board_.setInput(InMoldOpen, true);
        const bool expectCut = c.cutsClamp || c.cutsEjector;
        iosim::SimBoard::waitFor(
            [&] {
                QMutexLocker lock(pMutexIO);
                return (gDataIn & 1) != 0;
            },
            moldtest::kWaitMs);
        const size_t polled = board_.requestCount();
        iosim::SimBoard::waitFor(
            [&] {
                const int out = board_.outputs();
                const bool done = (!c.cutsClamp || shownOn(out, OutClamp, clampContact))
                                  && (!c.cutsEjector || shownOn(out, OutThimble, ejectorContact));
                return expectCut ? done : board_.requestCount() >= polled + 10;
            },
            moldtest::kWaitMs);
        clampCut = shownOn(board_.outputs(), OutClamp, clampContact);
        ejectorCut = shownOn(board_.outputs(), OutThimble, ejectorContact);
        held = true;
    });
    ASSERT_TRUE(waitFor([&] { return held; }));
    EXPECT_EQ(clampCut, c.cutsClamp) << "the clamp while the GUI thread was held";
    EXPECT_EQ(ejectorCut, c.cutsEjector) << "the ejector while the GUI thread was held";

    if (c.stopped) {
        const int passes = w->passCount;
        ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 3; }));
        EXPECT_EQ(events.periodStart, 0);
        EXPECT_EQ(board_.outputs(), before) << "nothing cut while detection is stopped";
        return;
    }
    // The pass takes the rise and runs the cycle; its verdict frees the
    // clamp, once.
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 1 && !shownOn(board_.outputs(), OutClamp, clampContact); }));
    EXPECT_EQ(events.periodStart, 1);
    EXPECT_TRUE(cutUntilOneRelease(wordsSince(edge), clampContact));
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, EdgeHeld,
    ::testing::Values(HeldCase{"ClampAndEjector", [](WizardPara&) {}, false, true, true},
                      HeldCase{"EjectorNotCut", [](WizardPara& p) { p.isProductNoThimble = 1; }, false, true, false},
                      HeldCase{"InvertedContacts",
                               [](WizardPara& p) {
                                   p.outContact[OutClamp] = 1;
                                   p.outContact[OutThimble] = 1;
                               },
                               false, true, true},
                      HeldCase{"DetectionStopped", [](WizardPara&) {}, true, false, false}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

using Edge = CycleTest;

// Holds every running countdown until it is let go (its due time lies far
// ahead), so that inputs changed meanwhile are sure to come while it runs;
// let go, its next tick runs its check.
void holdCountdowns(ZaZoDadada* w)
{
    for (int d = 0; d < 8; ++d)
        if (w->countdownTimers[d] && w->countdownTimers[d]->isActive())
            w->countdownDueMs[d] = ZaZoDadada::monoMs() + 24 * 3600 * 1000;
}
void letCountdownsGo(ZaZoDadada* w)
{
    for (int d = 0; d < 8; ++d)
        if (w->countdownTimers[d] && w->countdownTimers[d]->isActive())
            w->countdownDueMs[d] = ZaZoDadada::monoMs();
}

// One opening is one cycle: rises that come while the cycle's countdowns run
// belong to that cycle (a contact that drops while the mold is open, a
// second ejector stroke, the door closing, the spare input standing in for
// the same signal) and start nothing; a rise the running cycle waits for
// (the mold check's trigger during the product countdown) starts that
// check. Either way: one cycle, the clamp cut from the edge until its one
// release, nothing held after it.
struct Step {
    enum Kind { Input, HoldWhen, LetGo } kind;
    int ch;      // Input: the channel; HoldWhen: the countdown to wait for
    bool on = true;
};
struct BelongsCase {
    const char* name;
    std::function<void(WizardPara&)> edit;
    std::vector<Step> steps;
};
Step in(int ch, bool on = true) { return {Step::Input, ch, on}; }
Step holdWhen(int d) { return {Step::HoldWhen, d}; }
Step letGo() { return {Step::LetGo, -1}; }

void PrintTo(const BelongsCase& c, std::ostream* os) { *os << c.name; }

class EdgeBelongs : public CycleTest, public ::testing::WithParamInterface<BelongsCase> {};

TEST_P(EdgeBelongs, OneOpeningIsOneCycle)
{
    const BelongsCase& c = GetParam();
    configure(c.edit);
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false));
    int64_t edge = -1;
    for (const Step& s : c.steps) {
        switch (s.kind) {
        case Step::Input: {
            const int64_t t = setInput(s.ch, s.on);
            if (edge < 0)
                edge = t;
            // A pass has looked at it.
            const int passes = w->passCount;
            ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 2; }));
            break;
        }
        case Step::HoldWhen:
            ASSERT_TRUE(waitFor([&] { return w->countdownTimers[s.ch]->isActive(); }))
                    << "countdown " << s.ch << " runs";
            holdCountdowns(w);
            break;
        case Step::LetGo:
            letCountdownsGo(w);
            break;
        }
    }
    ASSERT_TRUE(waitFor([&] { return events.periodFinish >= 1 && !w->countdownRunning(); }, 5000))
            << "the cycle's verdict";
    const int passes = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 3 && !w->countdownRunning(); }));
    EXPECT_EQ(events.periodStart, 1) << "one opening, one cycle";
    EXPECT_EQ(events.periodFinish, 1);
    EXPECT_EQ(countList("list_allcyclenum").value(0), 1);
    EXPECT_TRUE(waitFor([&] { return everyCutAnswered() && !out(OutClamp) && !out(OutThimble); }))
            << std::hex << "board shows 0x" << board_.outputs();
    EXPECT_TRUE(cutUntilOneRelease(wordsSince(edge), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, EdgeBelongs,
    ::testing::Values(
            BelongsCase{"DropWhileTheMoldIsOpen", [](WizardPara&) {},
                        {in(InMoldOpen), holdWhen(0), in(InMoldOpen, false), in(InMoldOpen), letGo()}},
            BelongsCase{"DropWhileTheMoldIsOpenThroughTheFilter", [](WizardPara& p) { p.debounceTime = 1; },
                        {in(InMoldOpen), holdWhen(0), in(InMoldOpen, false), in(InMoldOpen), letGo()}},
            BelongsCase{"SecondEjectorStrokeSemiAutomatic", [](WizardPara& p) { p.isSemiAuto = 1; },
                        {in(InMoldOpen), holdWhen(0), in(InThimbleBack), in(InThimbleBack, false), letGo(),
                         holdWhen(1), in(InThimbleBack), in(InThimbleBack, false), letGo()}},
            BelongsCase{"DoorClosingDuringTheCountdown", [](WizardPara& p) { p.isDoorTrigger = 1; },
                        {in(InMoldOpen), holdWhen(0), in(InSafetyDoor), letGo()}},
            BelongsCase{"SpareInputForTheMoldOpenApart", [](WizardPara& p) { p.spareInSync = 1; },
                        {in(InMoldOpen), holdWhen(0), in(InSpare), letGo()}},
            BelongsCase{"SpareInputForTheEjectorBackApart",
                        [](WizardPara& p) {
                            p.isSemiAuto = 1;
                            p.spareInSync = 3;
                        },
                        {in(InMoldOpen), holdWhen(0), in(InThimbleBack), letGo(), holdWhen(1), in(InSpare),
                         letGo()}},
            BelongsCase{"TwoColourTwoStrokes", [](WizardPara& p) { p.sysFunCfg = SysFunTwoColor; },
                        {in(InMoldOpen), holdWhen(0), in(InThimbleBack), in(InThimbleBack, false), letGo(),
                         holdWhen(1), in(InThimbleBack), letGo()}}),
    [](const ::testing::TestParamInfo<BelongsCase>& info) { return std::string(info.param.name); });

// A rise the running cycle waits for, kept through the product countdown,
// still starts the mold check when that countdown ends in an alarm? No: it
// came before the alarm showed and answers nothing on the alarm panel (here
// the ejector's back end, which re-arms the mold check after a product
// alarm), and the alarm's cuts stay.
TEST_F(Edge, AKeptRiseWhoseCountdownEndsInAnAlarmAnswersNothing)
{
    configure([](WizardPara& p) { p.isSemiAuto = 1; });
    ZaZoDadada* w = start();
    setVerdict(-1, 0, false);
    ASSERT_TRUE(waitOut(OutClamp, false));
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[0]->isActive(); }));
    holdCountdowns(w);
    setInput(InThimbleBack, true);
    ASSERT_TRUE(waitFor([&] { return gpControlIO->riseKept(InThimbleBack); })) << "kept for the countdown";
    letCountdownsGo(w);
    ASSERT_TRUE(waitFor([&] { return w->uiState == 2; })) << "the product alarm";
    const int later = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= later + 3; }));
    EXPECT_FALSE(gpControlIO->riseKept(InThimbleBack));
    EXPECT_EQ(w->retriggerInput, -1) << "the mold check is not asked for by it";
    EXPECT_EQ(w->uiState, 2);
    EXPECT_TRUE(waitOut(OutClamp, true) && waitOut(OutThimble, true)) << "the alarm's cuts";
    EXPECT_TRUE(waitFor([&] { return everyCutAnswered(); }));
}

// Stopping detection while a rise waits for a countdown: the stop's word
// reaches the board (the clamp freed), and after the start the next opening
// is cut, checked, released and counted.
TEST_F(Edge, AStopWhileARiseIsKeptFreesTheClamp)
{
    configure([](WizardPara& p) { p.isSemiAuto = 1; });
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false));
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[0]->isActive(); }));
    holdCountdowns(w);
    setInput(InThimbleBack, true);
    ASSERT_TRUE(waitFor([&] { return gpControlIO->riseKept(InThimbleBack); }));
    ASSERT_TRUE(waitOut(OutClamp, true));
    w->StopDetect();
    EXPECT_TRUE(waitFor([&] { return everyCutAnswered() && !out(OutClamp); }))
            << std::hex << "board shows 0x" << board_.outputs();
    setInput(InMoldOpen, false);
    setInput(InThimbleBack, false);
    w->StartDetect();
    const int finished = events.periodFinish;
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitOut(OutClamp, true)) << "the next opening is cut";
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[0]->isActive() || events.periodFinish > finished; }));
    setInput(InThimbleBack, true);
    EXPECT_TRUE(waitFor([&] { return events.periodFinish == finished + 1 && !out(OutClamp); }, 5000))
            << "checked, released and counted";
    EXPECT_TRUE(waitFor([&] { return everyCutAnswered(); }));
}

// A countdown ends at its time however late its ticks come: a GUI thread
// held past the due time of the product check (as by a long paint or a
// detection) runs the check at the countdown's next tick, not that many
// ticks later.
TEST_F(Edge, ACountdownEndsAtItsTimeOnABusyPanel)
{
    configure([](WizardPara& p) {
        p.trigInDelay[0] = 10;
        p.trigInDelay[1] = 10;
    });
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false));
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[0]->isActive(); }));
    // Ticks after the hold (this connection runs after the window's slot).
    bool held = false;
    int ticks = 0;
    bool runAtFirstTick = false;
    QObject probe;
    QObject::connect(w->countdownTimers[0], &QTimer::timeout, &probe, [&] {
        if (held && ++ticks == 1)
            runAtFirstTick = !w->countdownTimers[0]->isActive();
    });
    // Held until the product check is due.
    const qint64 due = w->countdownDueMs[0];
    QTimer::singleShot(0, w, [&] {
        while (ZaZoDadada::monoMs() <= due) {
        }
        held = true;
    });
    ASSERT_TRUE(waitFor([&] { return held && ticks >= 1; }));
    EXPECT_TRUE(runAtFirstTick) << "the product check waited for more ticks";
    EXPECT_TRUE(waitOut(OutThimble, false)) << "the product check frees the ejector";
}

} // namespace
} // namespace cycletest

// The cut at the mold-open edge: it reaches the board while the GUI thread
// is held by other work (the IO thread applies it), and a rise that comes
// while the cycle before still counts down is neither lost nor released by
// that cycle's verdict: the next cycle starts when the countdown ends, cut
// from its edge on (unless that countdown ended in an alarm). The same for
// a rise that passes the input filter.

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

// Makes the running mold countdown last until it is let go (the rise of the
// next cycle is then sure to come while it runs), and lets it go: its next
// tick runs the mold check.
void holdMoldCountdown(ZaZoDadada* w) { w->detectCountdown[1] = 10000.0f; }
void letMoldCountdownGo(ZaZoDadada* w) { w->detectCountdown[1] = 0.1f; }

// On a busy panel the mold countdown of one cycle can outlast the machine's
// next mold opening (its ticks come late, the product check runs between
// them). That rise used to be dropped: the new cycle was never cut nor
// checked, and the old cycle's mold verdict freed the clamp for it. Now the
// IO thread cuts at the rise, the cut holds through the old verdict, and the
// next cycle starts when the countdown ends.
TEST_F(Edge, ARiseWhileTheCountdownRunsIsCutAndStartsTheNextCycle)
{
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false));
    const int64_t first = setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[1]->isActive(); }));
    holdMoldCountdown(w);
    // The product check freed the ejector; the mold still counts down.
    ASSERT_TRUE(waitFor([&] { return firstWord(first, OutThimble, false) > 0; }));
    setInput(InMoldOpen, false);

    const int64_t second = setInput(InMoldOpen, true);
    ASSERT_TRUE(w->countdownTimers[1]->isActive());
    EXPECT_TRUE(waitOut(OutThimble, true)) << "the second edge cuts the ejector again";
    const int passes = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 2; })) << "a pass took the rise";
    EXPECT_EQ(events.periodStart, 1) << "nothing starts while the countdown runs";

    letMoldCountdownGo(w);
    ASSERT_TRUE(waitFor([&] { return events.periodFinish >= 1; })) << "the first cycle's mold verdict";
    // The second cycle starts after it and ends with its own verdict.
    ASSERT_TRUE(waitFor([&] { return events.periodStart == 2; }, 5000)) << "the second cycle starts";
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2 && !out(OutClamp); }));
    EXPECT_EQ(countList("list_allcyclenum").value(0), 2);
    EXPECT_TRUE(cutUntilOneRelease(wordsSince(second), 0))
            << "from the second edge the clamp stays cut until the second cycle's verdict";
}

// A rise that waited for a countdown ending in an alarm came before the
// alarm showed: it answers nothing on the alarm panel (here, where the
// mold opening re-detects a product alarm), and the alarm's cuts stay.
TEST_F(Edge, ARiseThatWaitedForAnAlarmAnswersNothing)
{
    configure([](WizardPara& p) { p.isInputResetReCheck = 1; });
    ZaZoDadada* w = start();
    setVerdict(-1, 0, false);
    ASSERT_TRUE(waitOut(OutClamp, false));
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[0]->isActive(); }));
    w->detectCountdown[0] = 10000.0f;
    setInput(InMoldOpen, false);
    setInput(InMoldOpen, true);
    const int passes = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 2; })) << "a pass took the rise";
    w->detectCountdown[0] = 0.1f;
    ASSERT_TRUE(waitFor([&] { return w->uiState == 2; })) << "the product alarm";
    const int later = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= later + 3; }));
    EXPECT_EQ(events.reDetect, 0);
    EXPECT_EQ(w->uiState, 2);
    EXPECT_TRUE(waitOut(OutClamp, true) && waitOut(OutThimble, true)) << "the alarm's cuts";
}

// With an input filter the edge waits for the filter time and then for the
// pass after it. A filter that passed while a countdown ran is kept for the
// pass after the countdown, and a rise that came during a countdown goes
// through the filter once the countdown ended.
TEST_F(Edge, AFilteredRiseIsKeptWhileACountdownRuns)
{
    configure([](WizardPara& p) { p.debounceTime = 1; });
    ZaZoDadada* w = start();
    ASSERT_TRUE(waitOut(OutClamp, false));

    // A countdown that ticks not at all holds the passes up meanwhile.
    setInput(InMoldOpen, true);
    ASSERT_TRUE(waitFor([&] { return w->inputFilterTimers[0]->isActive(); })) << "the filter runs";
    w->countdownTimers[1]->start(24 * 3600 * 1000);
    ASSERT_TRUE(waitFor([&] { return !w->inputFilterTimers[0]->isActive(); })) << "the filter time passed";
    const int passes = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= passes + 2; }));
    EXPECT_EQ(events.periodStart, 0) << "nothing starts while the countdown runs";
    w->countdownTimers[1]->stop();
    ASSERT_TRUE(waitFor([&] { return events.periodStart == 1; }, 5000)) << "the filtered rise starts the cycle";

    // The next rise during this cycle's mold countdown.
    ASSERT_TRUE(waitFor([&] { return w->countdownTimers[1]->isActive(); }));
    holdMoldCountdown(w);
    setInput(InMoldOpen, false);
    setInput(InMoldOpen, true);
    const int later = w->passCount;
    ASSERT_TRUE(waitFor([&] { return w->passCount >= later + 2; }));
    letMoldCountdownGo(w);
    ASSERT_TRUE(waitFor([&] { return events.periodStart == 2; }, 5000)) << "the second cycle starts after the filter";
    ASSERT_TRUE(waitFor([&] { return events.periodFinish == 2 && !out(OutClamp); }));
}

} // namespace
} // namespace cycletest

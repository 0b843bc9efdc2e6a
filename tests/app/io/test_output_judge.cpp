// The judge of the board's outputs, alone: each case is a run of echoes
// against the word wanted, with the verdict and the refusing outputs
// expected after each one. Outputs: bit 0 the clamp, bit 1 the ejector; the
// idle word has outputs 4..7 on (closed contacts), a cut adds the clamp and
// the ejector.

#include "app/io/OutputJudge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Verdict = OutputJudge::Verdict;

constexpr int kAfter = 1000; // ms an output must differ before it refuses
constexpr int kIdle = 0x0F0;
constexpr int kCut = 0x0F3;
constexpr int kClamp = 0x001;
constexpr int kEjector = 0x002;
// A step that is not an echo.
constexpr int kLoss = -1;  // the board is lost
constexpr int kStall = -2; // the thread stalled

struct Step {
    qint64 t;
    int wanted; // or kLoss, kStall
    int echo;
    Verdict verdict;
    int refusing; // expected after the step
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

const char* name(Verdict v)
{
    switch (v) {
    case Verdict::None:
        return "None";
    case Verdict::Refused:
        return "Refused";
    case Verdict::Changed:
        return "Changed";
    case Verdict::Applied:
        return "Applied";
    }
    return "?";
}

// Three cycles of `cut` then idle, 2 s each, from t0, with the echo that
// `stuck` makes of each word (mask, level): the verdict after the first
// second of the first differing stretch is Refused, nothing else after.
std::vector<Step> threeCycles(qint64 t0, int stuckMask, int stuckLevel, int firstRefusedAt)
{
    std::vector<Step> steps;
    const auto echoOf = [&](int word) { return (word & ~stuckMask) | (stuckLevel & stuckMask); };
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int word : {kCut, kIdle}) {
            const qint64 from = t0 + (cycle * 2 + (word == kIdle ? 1 : 0)) * 2000;
            for (qint64 t = from; t < from + 2000; t += 500) {
                const bool first = t == firstRefusedAt;
                steps.push_back({t, word, echoOf(word), first ? Verdict::Refused : Verdict::None,
                                 t >= firstRefusedAt ? stuckMask : 0});
            }
        }
    }
    return steps;
}

std::vector<Step> concat(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"a board that takes every word at once", {
            {0, kIdle, kIdle, Verdict::None, 0},
            {500, kCut, kCut, Verdict::None, 0},
            {5000, kIdle, kIdle, Verdict::None, 0},
        }},
        {"a board slow by less than the time it is given: the clock starts again", {
            {0, kCut, kIdle, Verdict::None, 0},
            {999, kCut, kIdle, Verdict::None, 0},
            {1000, kCut, kCut, Verdict::None, 0},
            {1100, kIdle, kCut, Verdict::None, 0},
            {2099, kIdle, kCut, Verdict::None, 0},
            {2100, kIdle, kIdle, Verdict::None, 0},
        }},
        // The ejector's driver is dead: each cut shows the clamp only. Its
        // refusal stands through the releases (its level agrees only because
        // the idle word asks for the 0 it keeps), and it returns only when
        // a cut shows it.
        {"the ejector stuck at 0 for three cycles, then following a cut",
         concat(threeCycles(0, kEjector, 0, 1000), {
            {12000, kCut, kCut, Verdict::Applied, 0},
            {12500, kIdle, kIdle, Verdict::None, 0},
        })},
        // The clamp's relay is welded: the idle word differs, each cut only
        // agrees; it returns when idle shows it off.
        {"the clamp stuck at 1 for three cycles, then following the idle word",
         concat(threeCycles(0, kClamp, kClamp, 3000), {
            {12000, kCut, kCut, Verdict::None, kClamp},
            {14000, kIdle, kIdle, Verdict::Applied, 0},
        })},
        // Two outputs refuse in one episode: the second joins it, the first
        // that follows leaves it, the episode ends with the last.
        {"one episode for two refusing outputs", {
            {0, kCut, kCut & ~kEjector, Verdict::None, 0},
            {1000, kCut, kCut & ~kEjector, Verdict::Refused, kEjector},
            {2000, kIdle, kIdle | kClamp, Verdict::None, kEjector},
            {3000, kIdle, kIdle | kClamp, Verdict::Changed, kEjector | kClamp},
            {4000, kCut, kCut & ~kEjector, Verdict::None, kEjector | kClamp},
            {6000, kIdle, kIdle, Verdict::Changed, kEjector},
            {8000, kIdle, kIdle, Verdict::None, kEjector},
            {9000, kCut, kCut, Verdict::Applied, 0},
        }},
        // A board frozen at idle: the cut refused on both outputs; the idle
        // word that comes round is no return; a cut it obeys is.
        {"a whole board frozen at idle", {
            {0, kCut, kIdle, Verdict::None, 0},
            {1000, kCut, kIdle, Verdict::Refused, kClamp | kEjector},
            {2000, kIdle, kIdle, Verdict::None, kClamp | kEjector},
            {3000, kCut, kCut & ~kEjector, Verdict::Changed, kEjector},
            {4000, kCut, kCut, Verdict::Applied, 0},
        }},
        // What a refusing output shows on its own is the level it keeps: a
        // wanted level that comes round to that is no return either.
        {"the level kept follows what the refusing output shows", {
            {0, kCut, kIdle, Verdict::None, 0},
            {1000, kCut, kIdle, Verdict::Refused, kClamp | kEjector},
            {1500, kIdle, kIdle | kEjector, Verdict::None, kClamp | kEjector},
            {2000, kIdle | kEjector, kIdle | kEjector, Verdict::None, kClamp | kEjector},
            {2500, kIdle, kIdle, Verdict::Changed, kClamp},
        }},
        // A loss ends the episode without a return; the next refusal after
        // it is a new episode, judged from its own start.
        {"a loss forgets the refusal and the time counted", {
            {0, kCut, kIdle, Verdict::None, 0},
            {1000, kCut, kIdle, Verdict::Refused, kClamp | kEjector},
            {1100, kLoss, 0, Verdict::None, 0},
            {5000, kCut, kIdle, Verdict::None, 0},
            {5999, kCut, kIdle, Verdict::None, 0},
            {6000, kCut, kIdle, Verdict::Refused, kClamp | kEjector},
        }},
        // A stall of the thread is no time the board refused in; the
        // refusals already judged stay.
        {"a stall restarts the clock and keeps the refusals", {
            {0, kCut, kCut & ~kEjector, Verdict::None, 0},
            {1000, kCut, kCut & ~kEjector, Verdict::Refused, kEjector},
            {1100, kIdle, kIdle | kClamp, Verdict::None, kEjector},
            {1900, kStall, 0, Verdict::None, kEjector},
            {2000, kIdle, kIdle | kClamp, Verdict::None, kEjector},
            {2999, kIdle, kIdle | kClamp, Verdict::None, kEjector},
            {3000, kIdle, kIdle | kClamp, Verdict::Changed, kEjector | kClamp},
        }},
        // Bits above the nine outputs are not outputs.
        {"bit 9 is no output", {
            {0, kIdle, kIdle | 0x200, Verdict::None, 0},
            {5000, kIdle, kIdle | 0x200, Verdict::None, 0},
        }},
    };
    return all;
}

TEST(OutputJudge, RefusalIsJudgedPerOutputAndToldOncePerEpisode)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        OutputJudge judge;
        for (const Step& s : c.steps) {
            SCOPED_TRACE("t=" + std::to_string(s.t));
            Verdict got = Verdict::None;
            if (s.wanted == kLoss)
                judge.forget();
            else if (s.wanted == kStall)
                judge.restartTiming();
            else
                got = judge.judge(s.echo, s.wanted, s.t, kAfter);
            EXPECT_STREQ(name(got), name(s.verdict));
            EXPECT_EQ(judge.refusing(), s.refusing);
        }
    }
}

} // namespace

// The judge of the board's outputs, alone. Outputs: bit 0 the clamp, bit 1
// the ejector; the idle word has outputs 4..7 on (closed contacts), a cut
// adds the clamp and the ejector.
//
// First its rules step by step: each case is a run of echoes half a second
// apart against the word wanted, with the verdict and the refusing outputs
// expected after each one (a second to answer). Then the machine's cycles
// played out with the program's timing, an echo every 5 ms: a board whose
// outputs stick, come free or follow late, and what is told, when.

#include "app/io/OutputJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Verdict = OutputJudge::Verdict;

// A second for an output to show a level asked, two echoes at least: the
// rules at the pace of echoes half a second apart.
OutputJudge::Timing slowTiming()
{
    OutputJudge::Timing t;
    t.answerMs = 1000;
    t.answerEchoes = 2;
    return t;
}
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
    case Verdict::Counted:
        return "Counted";
    case Verdict::Lapsed:
        return "Lapsed";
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
        judge.setTiming(slowTiming());
        for (const Step& s : c.steps) {
            SCOPED_TRACE("t=" + std::to_string(s.t));
            Verdict got = Verdict::None;
            if (s.wanted == kLoss)
                judge.forget();
            else if (s.wanted == kStall)
                judge.restartTiming();
            else
                got = judge.judge(s.echo, s.wanted, s.t);
            EXPECT_STREQ(name(got), name(s.verdict));
            EXPECT_EQ(judge.refusing(), s.refusing);
        }
    }
}

// ---- The cycles played out, an echo every 5 ms ----

constexpr int kEchoMs = 5;

// What happens at a time: the word wanted changes, an output sticks at a
// level, comes free (follows at once), follows `b` ms late, the board is
// lost (and back at once), the IO thread stalled.
struct At {
    enum Kind { Word, Stick, Free, Lag, Loss, Stall };
    qint64 t;
    Kind kind;
    int a = 0; // the word, or the output's bit
    int b = 0; // the level stuck at, or the lag
};

// `n` Standard cycles from `from`: the cut for `cutMs`, then idle.
std::vector<At> cycles(qint64 from, int n, int cutMs, int idleMs)
{
    std::vector<At> out;
    for (int i = 0; i < n; ++i) {
        const qint64 t = from + qint64(i) * (cutMs + idleMs);
        out.push_back({t, At::Word, kCut});
        out.push_back({t + cutMs, At::Word, kIdle});
    }
    return out;
}

// Output `bit` stuck at 0 during the cycles given (1 = the first) of cycles
// that start at `from`, `periodMs` apart, and free in the others: it sticks
// and comes free 400 ms before a cut.
std::vector<At> stuckInCycles(int bit, qint64 from, int periodMs, std::vector<int> stuck, int n)
{
    std::vector<At> out;
    bool was = false;
    for (int c = 1; c <= n; ++c) {
        const bool is = std::find(stuck.begin(), stuck.end(), c) != stuck.end();
        if (is != was)
            out.push_back({from + qint64(c - 1) * periodMs - 400, is ? At::Stick : At::Free, bit, 0});
        was = is;
    }
    return out;
}

std::vector<At> script(std::initializer_list<std::vector<At>> parts)
{
    std::vector<At> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    std::stable_sort(all.begin(), all.end(), [](const At& x, const At& y) { return x.t < y.t; });
    return all;
}

std::string told(qint64 t, const char* verdict, int refusing)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld %s 0x%03x", static_cast<long long>(t), verdict, unsigned(refusing));
    return buf;
}

std::string repeats(qint64 t, int n)
{
    return std::to_string(t) + " repeats " + std::to_string(n);
}

// Plays `events` to `end` against a judge with the program's timing: the
// verdicts other than None ("t Verdict refusing") and the counts told
// ("t repeats n").
std::vector<std::string> play(const std::vector<At>& events, qint64 end)
{
    OutputJudge judge;
    std::vector<std::pair<qint64, int>> words = {{0, kIdle}};
    auto wantedAt = [&](qint64 t) {
        int w = words.front().second;
        for (const auto& p : words)
            if (p.first <= t)
                w = p.second;
        return w;
    };
    int stuckMask = 0;
    int stuckLevels = 0;
    int lagMs[OutputJudge::kOutputs] = {};
    std::vector<std::string> out;
    size_t next = 0;
    for (qint64 t = 0; t <= end; t += kEchoMs) {
        for (; next < events.size() && events[next].t <= t; ++next) {
            const At& e = events[next];
            switch (e.kind) {
            case At::Word:
                words.push_back({e.t, e.a});
                break;
            case At::Stick:
                stuckMask |= e.a;
                stuckLevels = e.b ? (stuckLevels | e.a) : (stuckLevels & ~e.a);
                break;
            case At::Free:
                stuckMask &= ~e.a;
                break;
            case At::Lag:
                for (int k = 0; k < OutputJudge::kOutputs; ++k)
                    if (e.a & (1 << k))
                        lagMs[k] = e.b;
                break;
            case At::Loss:
                judge.forget();
                break;
            case At::Stall:
                judge.restartTiming();
                break;
            }
        }
        const int wanted = wantedAt(t);
        int echo = wanted;
        for (int k = 0; k < OutputJudge::kOutputs; ++k)
            if (lagMs[k] > 0)
                echo = (echo & ~(1 << k)) | (wantedAt(t - lagMs[k]) & (1 << k));
        echo = (echo & ~stuckMask) | (stuckLevels & stuckMask);
        if (const int n = judge.repeatsDue(t))
            out.push_back(repeats(t, n));
        const Verdict v = judge.judge(echo, wanted, t);
        if (v != Verdict::None)
            out.push_back(told(t, name(v), judge.refusing()));
    }
    return out;
}

struct Played {
    const char* name;
    std::vector<At> events;
    qint64 end;
    std::vector<std::string> told;
};

// Cycles of the staged delays of 0.5 s: a cut of 500 ms every 2 s, the
// first at 1 s. Five minutes after a telling: 300 000 ms.
const std::vector<Played>& played()
{
    static const std::vector<Played> all = {
        // The board needs a few polls to show a level: 150 ms and three
        // echoes. A dead driver is told in the first short cut, and back at
        // the first cut it shows at once.
        {"the ejector stuck at 0, told at the first 0.5 s cut",
         script({{{0, At::Stick, kEjector, 0}, {8600, At::Free, kEjector}}, cycles(1000, 5, 500, 1500)}), 10500,
         {"1150 Refused 0x002", "9000 Applied 0x000"}},
        {"the clamp stuck at 0, told at the first 0.5 s cut",
         script({{{0, At::Stick, kClamp, 0}, {8600, At::Free, kClamp}}, cycles(1000, 5, 500, 1500)}), 10500,
         {"1150 Refused 0x001", "9000 Applied 0x000"}},
        // Welded during the first cut: the release is refused; freed at
        // idle, the idle it shows then is late; the next release shows it.
        {"the clamp stuck at 1, told at the first release",
         script({{{1200, At::Stick, kClamp, 1}, {8600, At::Free, kClamp}}, cycles(1000, 5, 500, 1500)}), 10500,
         {"1650 Refused 0x001", "9500 Applied 0x000"}},
        // An NG holds the cut: the level stays asked and is never shown.
        // Freed, the clamp takes the cut held for 11 s: back.
        {"an NG holding the cut on a clamp stuck at 0",
         {{0, At::Stick, kClamp, 0}, {1000, At::Word, kCut}, {12000, At::Free, kClamp}, {15000, At::Word, kIdle}},
         16000, {"1150 Refused 0x001", "12000 Applied 0x000"}},
        {"a clamp that drops out of a held cut",
         {{1000, At::Word, kCut}, {3000, At::Stick, kClamp, 0}}, 4000, {"3150 Refused 0x001"}},
        // The echo follows 1.3 s late in cycles that come one after the
        // other: no cut is shown in time, and the late echoes prove
        // nothing. One episode, told once, never back.
        {"the ejector's echo 1.3 s late, cycles back to back: one episode",
         script({{{0, At::Lag, kEjector, 1300}}, cycles(1000, 5, 800, 1000)}), 11000, {"1150 Refused 0x002"}},
        // With pauses of 8 s the release has been asked for the hold time
        // when the late echo shows it: back; each cut begins an episode,
        // counted, and the count is told 5 minutes after the first.
        {"the ejector's echo 1.3 s late, long pauses: episodes counted",
         script({{{0, At::Lag, kEjector, 1300}}, cycles(1000, 4, 800, 8000)}), 301200,
         {"1150 Refused 0x002", "6800 Applied 0x000", "9950 Counted 0x002", "15600 Lapsed 0x000",
          "18750 Counted 0x002", "24400 Lapsed 0x000", "27550 Counted 0x002", "33200 Lapsed 0x000",
          "301150 repeats 3"}},
        // Stuck in every other cycle: the first episode is told, the next
        // ones are counted and told with their count once 5 minutes have
        // passed since the warning; one after that count is counted again.
        {"an ejector that fails every other cut: folded, told with its count",
         script({stuckInCycles(kEjector, 1000, 2000, {1, 3, 5}, 6), cycles(1000, 6, 500, 1500),
                 {{301600, At::Stick, kEjector, 0}, {302000, At::Word, kCut}, {302500, At::Word, kIdle},
                  {302600, At::Free, kEjector}, {304000, At::Word, kCut}, {304500, At::Word, kIdle}}}),
         305000,
         {"1150 Refused 0x002", "3000 Applied 0x000", "5150 Counted 0x002", "7000 Lapsed 0x000",
          "9150 Counted 0x002", "11000 Lapsed 0x000", "301150 repeats 2", "302150 Counted 0x002",
          "304000 Lapsed 0x000"}},
        // A fault that stays is never hushed: counted at its first cut, it
        // is told at the second, and its end is told.
        {"a counted episode that lasts is told at its second stuck cut",
         script({stuckInCycles(kEjector, 1000, 2000, {1, 3, 4}, 5), cycles(1000, 5, 500, 1500)}), 10000,
         {"1150 Refused 0x002", "3000 Applied 0x000", "5150 Counted 0x002", "7150 Refused 0x002",
          "9000 Applied 0x000"}},
        {"a counted held cut is told once held for the hold time",
         script({{{0, At::Stick, kClamp, 0}, {2000, At::Free, kClamp}, {4000, At::Stick, kClamp, 0},
                  {5000, At::Word, kCut}, {12000, At::Free, kClamp}},
                 cycles(1000, 2, 500, 1500)}),
         13000, {"1150 Refused 0x001", "3000 Applied 0x000", "5150 Counted 0x001", "10000 Refused 0x001",
                 "12000 Applied 0x000"}},
        // The loss is told instead; a refusal after the board's return is
        // news, told.
        {"after a loss of the board the first refusal is told",
         script({stuckInCycles(kEjector, 1000, 2000, {1, 3}, 3), cycles(1000, 3, 500, 1500),
                 {{3800, At::Loss, 0}}}),
         6000, {"1150 Refused 0x002", "3000 Applied 0x000", "5150 Refused 0x002"}},
        // The count told while a counted episode is open tells it: its end
        // is told.
        {"the count told while an episode is open: its end is told",
         script({stuckInCycles(kEjector, 1000, 2000, {1, 3}, 3), cycles(1000, 3, 500, 1500),
                 {{301600, At::Free, kEjector}, {302000, At::Word, kCut}, {302500, At::Word, kIdle}}}),
         303000,
         {"1150 Refused 0x002", "3000 Applied 0x000", "5150 Counted 0x002", "301150 repeats 1",
          "302000 Applied 0x000"}},
        // A stall of the IO thread is no time the board was given.
        {"a stall in the middle of an ask restarts its clock",
         {{0, At::Stick, kEjector, 0}, {1000, At::Word, kCut}, {1100, At::Stall, 0}}, 1500,
         {"1250 Refused 0x002"}},
    };
    return all;
}

TEST(OutputJudge, CyclesOfAStuckOrLateOutputAreToldOnceAndFolded)
{
    for (const Played& c : played()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.events, c.end), c.told);
    }
}

} // namespace

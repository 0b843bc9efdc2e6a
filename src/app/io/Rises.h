#pragma once
// A rise of a machine input: which rise counts, what it cuts, and when its
// cut ends. The one place that says it; the poller (ZaZoDadada::Run), the
// digital IO object (ControlPort) and the IO thread (IOThread) all go by it.
//
// The poller looks at inputs 0..7 ("channels"). Input 3 may stand in for
// input 0, 1 or 2 (WizardPara::spareInSync): its rise is then a rise of that
// channel as well as of its own.
//
// 1. Which rise counts. A rise is judged by the cycle it finds (RiseCycle,
//    filled by the poller from its own state, ZaZoDadada::riseCycle):
//    a. The board is lost: its inputs are not read at all.
//    b. A countdown of the cycle runs: the rise belongs to the cycle already
//       running and starts nothing (Drop): a contact that bounces at the
//       rise or drops for a moment while the mold is open, a second ejector
//       stroke, the door closing, the spare input rising with the input it
//       stands in for. The machine cannot open the mold again while the
//       cycle holds its clamp cut, so such a rise is never a new opening.
//       The exception is a rise the running cycle waits for (Keep): one that
//       starts a detection of this cycle that has neither started nor been
//       evaluated (the mold check's re-arm input during the product
//       countdown, the door trigger of a mold check not started yet). It is
//       kept until the countdowns end and is then taken as if it rose then;
//       further rises of the channel meanwhile are the same rise. When the
//       countdowns end in an alarm it came before the alarm and answers
//       nothing on the alarm panel: it is dropped.
//    c. No countdown runs: the rise is taken (Take). It is pending for the
//       pass's trigger scan at once or, with an input filter, once the
//       filter time has passed with the input still active. What the pass
//       then makes of it (a cycle start, an answer to a shown alarm, nothing
//       while detection is stopped, ...) is the poller's.
//    An ejector stroke within the operator's shield (shieldThimble) is
//    counted and skipped by the poller as before.
//
// 2. What it cuts. The IO thread cuts at the edge itself, in the pass that
//    reads the rise, before the GUI thread has heard of it: it applies what
//    the poller published for that input (gEdgeCut, IOThread.h). That is
//    what the trigger scan would cut when it takes the rise now: the cycle
//    start's cuts for a channel that starts a cycle, the clamp for one that
//    re-arms the mold check (RiseCycle::cuts). It is nothing when the scan
//    would not start anything with it: an input filter set (the pass cuts
//    once the filter passed), cameras missing, an alarm shown, a
//    re-detection due, detection stopped, a manual trigger due, the
//    production count reached, a stroke within the shield, and a rise that
//    finds a countdown and is not waited for. A rise the cycle waits for
//    cuts what its start will cut.
//
// 3. When its cut ends. The IO thread holds the cut of each input's latest
//    rise (EdgeHolds) until the GUI thread answers it. The poller answers
//    every rise it took at the end of the pass that took it, whatever it
//    made of it (RiseLedger::answer): from then on the word the cycle
//    published holds, which cuts the same outputs when the pass started a
//    cycle and frees them when it started nothing. A kept rise's cut holds
//    until the end of the pass that takes it or drops it. A rise the pass
//    has not looked at yet (it came while the pass ran) is answered by the
//    pass that looks at it. Stopping detection and a lost board drop kept
//    rises and end their cuts at once. Cuts are counted per physical input,
//    so inputs that rise together (input 1 and input 4 standing in for it)
//    are each answered.

#include <QtGlobal>

#include <array>

// The cycle as a rise finds it (the poller's state, bits per channel 0..7).
struct RiseCycle {
    static constexpr int kChannels = 8;
    // A countdown of the cycle runs.
    bool busy = false;
    // The pass would reach its trigger scan with a rise taken now: no
    // camera missing, no alarm shown, no re-detection or manual trigger
    // due, detection running, production count not reached.
    bool scanRuns = true;
    // An input filter time is set: a rise waits for it before it counts.
    bool filtered = false;
    // Channels whose rise starts a detection of the running cycle that has
    // neither started nor been evaluated.
    int waited = 0;
    // Channels whose next rise is a stroke within the shield.
    int shielded = 0;
    // Per channel: the outputs the trigger scan cuts when it takes a rise
    // of it (bit k: output k, requested on).
    std::array<int, kChannels> cuts{};
};

enum class RiseFate {
    Take, // counts now (pending, or through the input filter)
    Keep, // the running cycle waits for it: counts when the countdowns end
    Drop, // belongs to the cycle already running: starts nothing
};

namespace riserule {
// What becomes of a rise of channel `ch` (rule 1).
RiseFate fate(const RiseCycle& cycle, int ch);
// The outputs a rise of channel `ch` cuts at its edge (rule 2).
int cut(const RiseCycle& cycle, int ch);
} // namespace riserule

// The GUI thread's account of the rises it took (rule 3), kept by
// ControlPort. Counts are the IO thread's cut counts per physical input
// (gEdgeCuts); answering a count ends the hold of every earlier cut of that
// input too.
class RiseLedger {
public:
    static constexpr int kInputs = 10;
    // Takes the rises the IO thread latched (`rose`, bit k: input k) with
    // their cut counts; `spareFor` is the channel input 3 stands in for (-1:
    // none). A channel's rise is not looked at yet until look().
    void take(int rose, const quint64 counts[kInputs], int spareFor);
    // The poller looked at channel `ch` and saw a rise: from now on its
    // counts are the pass's to answer (or to keep).
    void look(int ch);
    // The rise just looked at on `ch` waits for the countdowns: its inputs'
    // cuts hold until release(ch).
    void keep(int ch);
    bool kept(int ch) const { return ch >= 0 && ch < kInputs && keptInputs_[ch] != 0; }
    // The kept rise of `ch` is taken or dropped: its cuts may end.
    void release(int ch);
    // Drops every kept rise and what was taken and not looked at (a lost
    // board: the IO thread dropped the cuts).
    void clear();
    // The counts to answer now, per physical input: every rise looked at
    // whose input no kept rise holds. True when some count rose since the
    // last answer (written into `answered`, which only grows).
    bool answer(quint64 answered[kInputs]);

private:
    // Per channel: the inputs behind its rise not looked at yet and their
    // latest counts (the channel's own input, and input 3 standing in).
    int takenInputs_[kInputs] = {};
    quint64 takenCount_[kInputs][2] = {};
    // Per physical input: the latest count looked at.
    quint64 looked_[kInputs] = {};
    // Per channel: the inputs behind the rise looked at last.
    int lastLooked_[kInputs] = {};
    // Per channel: the inputs its kept rise holds (0: none kept).
    int keptInputs_[kInputs] = {};
};

// The IO thread's side of rule 3: per input, the cut of its latest rise,
// held until the GUI thread's answer reaches its count. Every call under
// pMutexIO, from the IO thread.
class EdgeHolds {
public:
    static constexpr int kInputs = 10;
    // Inputs `rose` (bit k: input k) just rose: the cut published for each
    // (gEdgeCut) is held and counted (gEdgeCuts). True when one holds a cut.
    bool hold(int rose);
    // `word` with every cut not answered yet (gEdgeAnswered) forced on;
    // answered cuts are forgotten.
    int apply(int word);
    // Forgets every cut (a lost board).
    void drop();

private:
    int mask_[kInputs] = {};
    int level_[kInputs] = {};
    quint64 upTo_[kInputs] = {};
};

#pragma once
// Judges, output by output, whether the IO board applies the outputs it is
// sent, and decides what of it is told. The one place that decides "the
// board does not apply the outputs" (the refusal), "it applies them again"
// (the return) and which episodes of refusal the operator hears of; the IO
// thread feeds it every echo that answers a poll sent after the latest word
// went out, and tells what it decides. No thread of its own, no clock of its
// own: the caller passes the time (monotonic ms).
//
// A refusal belongs to one output, not to the whole word: a welded relay
// stuck at 1 or a dead driver stuck at 0 keeps its refusal while the other
// outputs obey.
//
// The ask. Every change of an output's wanted level asks the board for the
// new level; the ask's clock starts with the first echo judged under it. An
// ask is answered when an echo shows the level before it is judged refused;
// it is refused by an echo that does not show it once the answer time has
// passed (150 ms in the program, a few polls of 5 ms) and at least the
// answer echoes (3) were judged under it, none of them showing the level. A
// level asked for a shorter time than that (flipped back at once) is not
// judged.
//
// Per output k (bits 0..8):
// - refusing: an ask of it was refused; or, once it had shown the level
//   asked, its echo left that level and has differed from it in every
//   judged echo for the answer time and echoes (the word is sent again
//   after every differing echo, so the board was asked again and again).
//   The level it keeps instead is remembered (the latest differing bit).
// - following again, while refusing, when its bit shows the wanted level
//   and that level differs from the one it kept, AND either
//     * promptly: the level was newly asked and one of the first answer
//       echoes (3) judged under the ask showed it (a board that applies
//       what it is sent shows it in the first echo that answers a poll
//       sent after the word; the answer time is for judging a refusal, not
//       for proving obedience: an output a cycle late would pass it now and
//       then), or
//     * held: the level has been asked, unchanged, for the hold time (5 s
//       in the program) when the echo shows it: a board that takes a word
//       held that long at last (an output held on for hours, a board that
//       applied nothing for a while).
//   An echo that comes round to the wanted level late (an output whose echo
//   follows the words a second late) is no return: its next ask shows it
//   refusing again. A bit that agrees only because the wanted level came
//   round to the level it keeps (the ejector stuck at 0 while the cycle
//   releases it, the clamp stuck at 1 while the cycle cuts it) proves
//   nothing either: the refusal stands. Limit: an output whose echo lags by
//   the machine's cycle time to within a poll or two looks as if it follows.
//
// The episode: it begins when the first output refuses, other outputs may
// join it or leave it (Changed: not told again), and it ends only when
// every refusing output has followed. A refusing output keeps the episode
// open however long the others obey, and however often the cycle comes
// round.
//
// What is told (the fold, as for the disk's faults):
// - An episode is told when it begins (Refused), and its end is told
//   (Applied), unless it begins within the fold interval (5 minutes in the
//   program) after the latest telling: then it is counted, not told
//   (Counted), and neither is its end (Lapsed).
// - A counted episode that lasts is told while it lasts (Refused, and its
//   end is told as Applied): an output of it refuses a further ask (a
//   stuck output at the next cut: at the second stuck cycle at the latest),
//   or a refused level stays asked for the hold time (an NG holding the
//   clamp cut on a clamp that does not cut). A fault that stays is never
//   hushed; one that comes and goes quickly is.
// - Once the fold interval has passed since the latest telling, the
//   episodes counted and not told meanwhile are told once with their
//   number (repeatsDue); an episode open then is told by that, and its end
//   is told.
// - The latest telling is the begin of a told episode, a counted one told
//   while it lasts, or the telling of a count; a return is no telling.
//
// forget() drops everything without an end, the fold's count and clock
// too (a lost board: the loss is told instead, and a refusal after the
// board's return is news); restartTiming() drops the time counted so far
// but keeps the refusals (the thread stalled: the board's silence was
// ours).

#include <QtGlobal>

class OutputJudge {
public:
    static constexpr int kOutputs = 9;
    static constexpr int kMask = (1 << kOutputs) - 1;

    struct Timing {
        int answerMs = 150;     // the time an ask is given to be shown
        int answerEchoes = 3;   // and the judged echoes it is given at least
        int heldMs = 5000;      // a level asked this long: see the rules above
        int foldMs = 5 * 60000; // an episode this soon after a telling is counted
    };

    enum class Verdict {
        None,    // nothing new
        Refused, // an episode is told: it begins, or a counted one lasts
        Changed, // an output joined or left; others still refuse
        Applied, // every output that refused follows: a told episode ends
        Counted, // an episode begins within the fold interval: counted, not told
        Lapsed,  // a counted episode ends, untold
    };

    void setTiming(const Timing& timing) { timing_ = timing; }
    const Timing& timing() const { return timing_; }

    // One echo against the word wanted, at monotonic time `nowMs`.
    Verdict judge(int echo, int wanted, qint64 nowMs);

    // The number of episodes counted and not told since the latest telling,
    // once the fold interval has passed since it (0 otherwise); what it
    // returns counts as told. The caller asks before each judge().
    int repeatsDue(qint64 nowMs);

    // Bit k set while output k refuses.
    int refusing() const { return refusing_; }
    // The levels the refusing outputs keep (bit k valid where refusing).
    int kept() const { return kept_ & refusing_; }
    // How long the output that refused latest had not shown the level asked
    // when it refused (for the log line).
    qint64 differedMs() const { return differedMs_; }
    // Whether the open episode has been told (false outside an episode).
    bool told() const { return refusing_ != 0 && told_; }
    // Episodes counted since the latest telling and not told.
    int untold() const { return untold_; }

    void forget();
    void restartTiming();

private:
    enum class Ask { Open, Shown, Refused };
    struct Line {
        int asked = -1;         // the level asked (-1: none judged yet)
        qint64 askAt = -1;      // first echo judged under the ask (-1: next echo)
        int askEchoes = 0;      // echoes judged under it
        Ask ask = Ask::Open;
        // First of the echoes in a row that did not show the level asked,
        // since the ask (-1 while it shows it).
        qint64 differAt = -1;
        int differEchoes = 0;
    };
    Line lines_[kOutputs];
    Timing timing_;
    int refusing_ = 0;
    int kept_ = 0;
    qint64 differedMs_ = 0;
    // The fold.
    bool told_ = false;       // the open episode was told
    qint64 toldAt_ = -1;      // the latest telling (-1: none)
    int untold_ = 0;
};

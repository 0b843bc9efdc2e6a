#pragma once
// Judges, output by output, whether the IO board applies the outputs it is
// sent. The one place that decides "the board does not apply the outputs"
// (the refusal) and "it applies them again" (the return); the IO thread
// feeds it every echo that answers a poll sent after the latest word went
// out, and tells what it decides. No thread of its own, no clock of its
// own: the caller passes the time (monotonic ms).
//
// A refusal belongs to one output, not to the whole word: a welded relay
// stuck at 1 or a dead driver stuck at 0 keeps its refusal while the other
// outputs obey.
//
// Per output k (bits 0..8):
// - refusing: its echoed bit has differed from the wanted bit in every
//   judged echo for at least the refusal time (1 s in the program). The
//   level the board kept instead is remembered (the latest differing bit).
// - following again: while refusing, an echo in which its bit equals the
//   wanted bit AND differs from the level it kept. A bit that agrees only
//   because the wanted level came round to the level it keeps (the ejector
//   stuck at 0 while the cycle releases it, the clamp stuck at 1 while the
//   cycle cuts it) proves nothing: the refusal stands.
//
// The episode: it begins when the first output refuses (Refused: told
// once), other outputs may join it or leave it (Changed: not told again),
// and it ends only when every refusing output has followed (Applied: told
// once). A refusing output keeps the episode open however long the others
// obey, and however often the cycle comes round.
//
// forget() drops everything without an end (a lost board: the loss is told
// instead); restartTiming() drops the time counted so far but keeps the
// refusals (the thread stalled: the board's silence was ours).

#include <QtGlobal>

class OutputJudge {
public:
    static constexpr int kOutputs = 9;
    static constexpr int kMask = (1 << kOutputs) - 1;

    enum class Verdict {
        None,    // nothing new
        Refused, // the episode begins: refusing() is the first set
        Changed, // an output joined or left; others still refuse
        Applied, // every output that refused follows: the episode ends
    };

    // One echo against the word wanted, at monotonic time `nowMs`; an output
    // refuses once it has differed for `refuseAfterMs`.
    Verdict judge(int echo, int wanted, qint64 nowMs, int refuseAfterMs);

    // Bit k set while output k refuses.
    int refusing() const { return refusing_; }
    // The levels the refusing outputs keep (bit k valid where refusing).
    int kept() const { return kept_ & refusing_; }
    // How long the output that refused first had differed when the episode
    // began (for the log line); 0 outside an episode.
    qint64 differedMs() const { return differedMs_; }

    void forget();
    void restartTiming();

private:
    // Monotonic ms of the first of the judged echoes in a row in which
    // output k differed from the wanted bit; -1 while it agrees.
    qint64 since_[kOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int refusing_ = 0;
    int kept_ = 0;
    qint64 differedMs_ = 0;
};

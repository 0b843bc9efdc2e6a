#pragma once
// The IO board link: the serial line to the board that carries the machine's
// signals, and the thread that polls it for the whole run.
//
// The board has ten digital inputs and nine digital outputs. The line runs at
// 115200 baud, 8 data bits, no parity, one stop bit, no flow control. Every
// exchange is a 6-byte request from us and 8-byte replies from the board:
//
//   request  5F cmd lo hi sum F5          sum = 8-bit sum of the 4 bytes before
//   reply    5F type b2 b3 b4 b5 sum F5   sum = 8-bit sum of the 6 bytes before
//
// Commands: 1 set outputs (value = output bits), 2 poll, 3 and 4 ask for the
// first and second temperature group. A status reply (type 2) carries the
// input bits (b2, bits 0-1 of b3 as inputs 8-9) and the board's current
// outputs (b4, bits 0-1 of b5); temperature replies (types 3, 4) a 32-bit
// value, little-endian in b2..b5.
//
// Device: "/dev/ttyS<gisCOM>". The environment variable MOLD_SERIAL_DEVICE,
// when set and not empty, replaces it with a full path (the simulated board's
// pseudo-terminal in tests and the demo, e.g. MOLD_SERIAL_DEVICE=./ttyIO).
//
// A lost board: when the board has not answered for 1.5 s (and at least ten
// polls in a row went unanswered), or its port did not open at all, the
// thread counts it lost: it logs it once, drops the input edges latched so
// far (gDataInRose, gDataInFell: old news by the time the board answers
// again; dropped here, under pMutexIO, so that nothing latched after its
// return is lost), emits sigBoardLost() and from then on closes and reopens
// the port on the same path every second. The first status reply after that
// ends the loss: sigBoardBack() is emitted (before the inputs of that reply
// are signalled) and the outputs wanted now (gDataOut) are sent at once,
// whatever the board echoed. Input bits keep their last value while the
// board is lost; the main window reads none of them then (see
// ZaZoDadada::Run).
//
// A board that answers but does not apply the outputs: judged output by
// output (OutputJudge.h, the one place that decides it and what of it is
// told). Each change of an output's wanted level asks the board for it; an
// output whose echo has not shown the level asked for the answer time (150
// ms and at least three judged echoes) refuses, and so does one that left
// the level asked for as long. The first refusing output begins the
// episode, which the thread logs and tells once (sigOutputsNotApplied);
// outputs that join or leave it meanwhile are only relayed
// (sigRefusingChanged), so the IO strip frames each one that refuses. The
// episode ends (sigOutputsApplied) only when every refusing output is seen
// to follow: its bit shows a newly asked level promptly, or a level held for
// a few seconds, other than the level it kept. An echo that follows late or
// that the wanted word only comes round to (the ejector stuck at 0 when the
// cycle releases it, the clamp stuck at 1 when it cuts it) proves nothing.
// An episode that begins within the fold interval (5 minutes) after the
// latest telling is counted, not told (sigRefusingChanged only, for the
// strip, at its begin and at its end), unless it lasts; once the interval
// has passed the counted ones are told with their number
// (sigOutputsRefusedAgain). Meanwhile the word is sent again after every
// differing echo. A loss of the board ends the episode too, without a signal
// (the loss is told instead).
//
// What the board shows: every status reply echoes the outputs the board has
// applied; when that word changes (or is the first since the start or a
// loss) sigOutputsShown() carries it, whether or not it is the word wanted.
//
// Where the reports go: ControlPort::InitIOThread relays them in the GUI
// thread (ControlPort::sigBoardLost and the others), and the main window
// tells the operator (ZaZoDadadaHealth.cpp).
//
// Sharing: gDataIn is written only by the IO thread, gDataOut only by
// ControlPort::IOFlashOut in the GUI thread; both are read and written under
// pMutexIO, held only for the copy, and so are gDataInRose, gDataInFell
// (set by the IO thread, cleared by the GUI thread when it takes them, and
// by the IO thread at a loss), gBoardLosses and the cut at the input edge
// (gEdgeCut and gEdgeAnswered written by the GUI thread, gEdgeCuts by the
// IO thread; see below).

#include "app/io/OutputJudge.h"
#include "app/io/Rises.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QMutex;
class Posix_QextSerialPort;

// Input bits as last reported by the board (bit k = input k, 0..9).
extern int gDataIn;
// Inputs that rose (0 to 1) and that fell (1 to 0) in the board's reports
// since the GUI thread last took them (ControlPort::IOInTrigger). A pulse
// that came and went while the GUI thread was busy is still seen once.
extern int gDataInRose;
extern int gDataInFell;
// Losses of the board declared so far. The IO thread counts one when it
// drops the latched edges at a loss; ControlPort drops the edges it had
// taken before it when it sees the count change.
extern int gBoardLosses;
// Output bits the board must show (bit k = output k, 0..8, physical levels).
extern int gDataOut;

// The cut at the input edge. The machine must not clamp (nor eject) from the
// moment the mold-open input rises until the cycle's checks pass; that
// moment must not wait for the GUI thread, which may be painting, grabbing
// the screen for the companion or running a detection when the edge comes.
// So the GUI thread publishes, with every output word, what a rise of each
// input would cut now (gEdgeCut), and the IO thread applies it itself in the
// pass that reads the rise and holds it until the GUI thread answers that
// rise (gEdgeAnswered). Which rise counts, what it cuts and when its cut
// ends: Rises.h, the one place that says it.
struct EdgeCut {
    static constexpr int kInputs = 10;
    // Per input: the outputs a rise forces (bit k = output k; 0: the rise
    // cuts nothing) and their physical levels.
    int mask[kInputs] = {};
    int level[kInputs] = {};
};
// Published by the GUI thread (ControlPort::IOFlashOut), under pMutexIO.
extern EdgeCut gEdgeCut;
// Per input: the rises the IO thread cut for (counted under pMutexIO when
// the rise is latched in gDataInRose; the GUI thread takes the count with
// the rise), and the count the GUI thread's cycle has answered (written by
// ControlPort::answerRises, under pMutexIO).
extern quint64 gEdgeCuts[EdgeCut::kInputs];
extern quint64 gEdgeAnswered[EdgeCut::kInputs];
// Guards gDataIn and gDataOut. Created by main before the main window; the
// ControlPort constructor creates it when nobody has.
extern QMutex* pMutexIO;
// The IO board's port, made by ComInit.
extern Posix_QextSerialPort* gpCom;
// Number n of the serial device /dev/ttyS<n> (from WizardPara::comPort).
extern int gisCOM;
// Port ready: set to 1 by the ControlPort constructor; while 0 the IO thread
// exchanges nothing with the board.
extern int gIOID;
// Temperatures reported by the board, raw 32-bit values, one per slot.
// Touched by the IO thread only.
constexpr int kTempSlots = 16;
extern quint32 gFTemp[kTempSlots];

// 8-bit sum of `len` bytes (0 for none).
unsigned char calcLRC(unsigned char* data, unsigned short len);

// The device ComInit opens: MOLD_SERIAL_DEVICE, or "/dev/ttyS<gisCOM>".
QString ComDevicePath();

// Opens the board's port in polling mode for reading and writing and sets
// 115200 8N1, no flow control, 1 ms time-out (in this order). A port that
// does not open is logged; the system goes on without inputs (and the IO
// thread reports the board lost). A port made by an earlier call is closed
// and replaced.
void ComInit();
// The same, without the log line; true when the port is open.
bool ComOpen(bool quiet);

// Writes one request frame: command `cmd`, the low 16 bits of `value`.
// Nothing is written while the port is not open. True when it was written.
bool ComSend(int cmd, int value);

// Polls the board every 5 ms for the life of the program (see run()).
//
// A pass starts at most every 5 ms (measured from the start of the pass
// before). It reads what is left on the line, sends the outputs when they
// are due (below), sends its request (poll, or a temperature request at
// passes 200 and 210), and then waits up to 3 ms for the poll's status
// reply, so that an input change is stored and signalled in the pass that
// asked for it. For the rest of the pass it sleeps; when the GUI thread
// publishes a changed output word (wakeForOutputs) it wakes at once. A wake
// never sends a poll: polls keep their cadence.
//
// Outputs. The word the board should have is wantedWord(), the one place
// that says it: gDataOut (the GUI thread owns it) with the cut of a rise
// not answered yet forced on (gEdgeCut above). The thread keeps what the
// board shows as far as it knows (boardOut_,
// known only while the board answered its latest poll). sendOutputsIfDue()
// is the one place a set-outputs request goes out: to a board that answered
// its latest poll, when one of its echoes differed from the wanted word, it
// has just come back, or the wanted word differs from what it shows (a
// change the GUI thread publishes goes out on the wake it causes: one
// request per change). A published word that the board is known to show
// already is not sent: an output stuck at the level a verdict now asks for
// (the clamp's driver dead when the mold's verdict frees it) may get no
// request for it, depending on which echo came last. At most one request
// goes out per pass besides those of wakes, and the cut of a rise goes out
// right after the reply that brought the rise. A board that did not answer
// the latest poll is sent nothing until it answers again.
//
// Owed replies: a reply that comes after the outputs went out may answer a
// poll sent before them; its echo shows the old word and is no reason to
// send again. A poll is owed its reply for two passes after its own (a
// slow line answers one poll late); a reply that never came stops counting
// then, so a burst of unanswered polls does not make later echoes look
// late. A word sent again because the board showed another one is sent
// again after every echo that differs (late or not): resends keep their
// cadence.
class IOThread : public QThread {
    Q_OBJECT
public:
    explicit IOThread(QObject* parent = nullptr);

    // The thread's nice value where raising it is allowed (root): it runs
    // ahead of everything else busy on the panel's cores.
    static constexpr int kRaisedNice = -10;

    // Called by the GUI thread after it changed gDataOut: ends the loop's
    // sleep so that the new outputs go out without waiting for the next
    // pass. Safe from any thread.
    void wakeForOutputs();

    // ---- Test seam ----
    // Pass period and the longest wait for a poll's reply, in ms (5 and 3 in
    // the program). Tests stretch them to tell "in this pass" from "in the
    // next pass" by wide margins. Read at the start of every pass.
    static void setTiming(int passMs, int replyWaitMs);

    // Seconds on the monotonic clock of the last renewal by the GUI thread's
    // cycle; set at start and by ControlPort::updateThreadProtectTiming.
    // When it is more than 10 s old the thread stops polling, logging
    // "controlport_thread - main_thread > 10s will timeout exit" once a
    // second, and resumes by itself within 50 ms of the next renewal. The monotonic
    // clock keeps clock changes (the system sets the wall clock) from
    // stopping or hiding a stall.
    std::atomic<int> heartbeat{0};

    static int heartbeatNow();
    static bool heartbeatStale(int now, int beat) { return now - beat > 10; }

    // ---- Lost board (test seam) ----
    // Silence after which the board counts as lost, and the interval of the
    // reopen attempts while it is, in ms (1500 and 1000 in the program).
    static void setLossTiming(int lostAfterMs, int reopenMs);
    // True while the board is lost. Any thread.
    bool boardLost() const { return lost_.load(); }
    // Reopen attempts since the thread started (tests).
    int reopenCount() const { return reopens_.load(); }

    // ---- Outputs not applied (test seam) ----
    // The time an output is given to show a level asked before it refuses,
    // in ms (150 in the program; OutputJudge::Timing::answerMs).
    static void setNotAppliedTiming(int ms);
    // The hold time and the fold interval of OutputJudge::Timing, in ms
    // (5000 and 300000 in the program).
    static void setRefusalFoldTiming(int heldMs, int foldMs);
    // True while the board is told not to apply the outputs. Any thread.
    bool outputsNotApplied() const { return refusing_.load() != 0; }
    // The outputs that refuse (bit k: output k). Any thread.
    int refusingOutputs() const { return refusing_.load(); }

signals:
    // Emitted from the IO thread after gDataIn changed; delivered queued to
    // receivers in the GUI thread.
    void sigIOChange();
    // The board stopped answering (or its port does not open); once per loss.
    void sigBoardLost();
    // The board answers again; emitted before that answer's input change.
    void sigBoardBack();
    // The board answers, but some output did not show the level asked
    // (OutputJudge.h): an episode is told, once, at its begin or, when it
    // was counted, while it lasts. `refusing`: the outputs that refuse (bit
    // k: output k).
    void sigOutputsNotApplied(int refusing);
    // The set of refusing outputs changed without a telling: within an
    // episode, or a counted episode began or ended (0: none refuses now).
    void sigRefusingChanged(int refusing);
    // Every output that refused follows the word again: a told episode ends.
    void sigOutputsApplied();
    // The fold interval has passed since the latest telling: `times`
    // episodes came and went meanwhile untold.
    void sigOutputsRefusedAgain(int times);
    // The outputs the board echoes changed (bits 0..8, physical levels); the
    // first echo after the start or a loss too.
    void sigOutputsShown(int word);

protected:
    // The loop. It ends only when interruption is requested (the owner's
    // stopIOThread, at the program's end, or its destructor).
    void run() override;

private:
    // Reads what is waiting and parses the complete frames. Returns the
    // number of status frames parsed; an echo other than `wantedOut` makes
    // the outputs due.
    int readAndParse(int wantedOut);
    // Waits up to the reply time for a status frame (the answer to the poll
    // just sent), parsing whatever arrives. True when one came.
    bool awaitStatus(int wantedOut, int waitMs);
    // Sleeps until `end` or a wake; true on a wake.
    bool sleepUntil(const QDeadlineTimer& end);
    // The word the board should have now (see the class comment). Drops the
    // cut of rises the GUI thread has answered.
    int wantedWord();
    // The one place a set-outputs request goes out (see the class comment).
    // True when it sent `wanted`.
    bool sendOutputsIfDue(int wanted);
    // An echo that answers a poll sent after the outputs went out: a
    // differing one makes the outputs due; judge_ decides the refusal and
    // the return, and this tells them.
    void judgeEcho(int echo, int wanted);
    // The loss rule (see the file's head), checked once a pass.
    void watchBoard();
    void reopenPort();

    // Owed replies, oldest first.
    void oweReply();
    // Drops the owed replies whose time has passed.
    void expireOwed();
    // A status reply came: it answers the oldest reply still owed. True
    // when that poll was sent before the latest set-outputs request.
    bool takeOwed();
    void forgetOwed() { owedCount_ = 0; }

    static std::atomic<int> passMs_;
    static std::atomic<int> replyWaitMs_;
    static std::atomic<int> lostAfterMs_;
    static std::atomic<int> reopenMs_;
    static std::atomic<int> notAppliedMs_;
    static std::atomic<int> refusalHeldMs_;
    static std::atomic<int> refusalFoldMs_;

    // Lost board: state of the IO thread, but lost_ and reopens_ are read
    // by others.
    std::atomic<bool> lost_{false};
    std::atomic<int> reopens_{0};
    qint64 lastAnswerMs_ = 0;   // monotonic ms of the last status reply
    int unanswered_ = 0;        // polls in a row without a status reply
    qint64 nextReopenMs_ = 0;
    bool reopenFailLogged_ = false;

    static constexpr int kBufSize = 1024;
    static constexpr int kFrameLen = 8;
    unsigned char collect_[kBufSize] = {};
    int fill_ = 0;      // bytes in collect_ not yet consumed
    int pass_ = 0;      // 1..210, then again
    int tempSlot_ = 0;  // next slot of gFTemp

    // ---- Outputs ----
    // What the board shows as far as we know: the echo of its last status
    // reply, or the word we sent after it. Valid only while the board
    // answered this pass's poll (or no poll went out since its answer).
    int boardOut_ = 0;
    bool boardOutKnown_ = false;
    // The wanted word must go out at the next chance: an echo differed from
    // it, or the board has just come back.
    bool outputsDue_ = false;
    // Polls whose reply has not come yet, oldest first; at most a few (a
    // board several passes behind is no longer waited for).
    static constexpr int kMaxOwed = 4;
    struct OwedReply {
        qint64 sentPass; // passSeq_ of the pass that sent the poll
        bool beforeOutputs; // sent before the latest set-outputs request
    };
    OwedReply owed_[kMaxOwed] = {};
    int owedCount_ = 0;
    qint64 passSeq_ = 0; // passes that talked to the board, ever
    // The word of the latest set-outputs request (-1: none yet), and
    // whether an echo newer than it came since.
    int lastSent_ = -1;
    bool judgedSinceSend_ = false;
    // Which outputs refuse (see OutputJudge.h); refusing_ mirrors
    // judge_.refusing() for other threads.
    OutputJudge judge_;
    std::atomic<int> refusing_{0};
    // The latest echo told with sigOutputsShown (-1: none since the start
    // or the latest loss).
    int shownTold_ = -1;

    // Per input, the cut held for its rises not answered yet (see
    // gEdgeCut and Rises.h). Under pMutexIO.
    EdgeHolds holds_;
    // A rise's cut is to go out in this pass.
    bool edgeCutDue_ = false;

    QMutex wakeMutex_;
    QWaitCondition wakeCond_;
    bool wakePending_ = false; // under wakeMutex_
};
